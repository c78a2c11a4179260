#include "base/json_parse.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/command.hpp"
#include "base/json_reader.hpp"

namespace kv {

namespace {

// Builds the tree from the reader's events on a stack of its own. An object's
// members are gathered in a plain vector and moved into the object once it
// ends: the object type of Json is a vector of pairs with a const key, which
// copies its members (and so their whole trees) whenever it grows.
class ArgsBuilder {
 public:
  ArgsBuilder(std::size_t argument_level, ParsedArgs& out, const CommandSpec* declared)
      : argument_level_(argument_level), max_open_(argument_level - 1 + kMaxArgumentDepth), out_(out),
        declared_(declared) {
    open_.reserve(max_open_);  // the frames never move
  }

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return put(Json(v)); }
  bool string(std::string& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }

  bool start_object(std::size_t) { return start(true); }
  bool start_array(std::size_t) { return start(false); }
  bool end_object() { return end(); }
  bool end_array() { return end(); }

  bool key(std::string& key) {
    Frame& f = open_.back();
    if (objects_ == argument_level_) argument_ = key;
    if (objects_ < argument_level_) outer_ = key;
    auto [at, fresh] = f.index.try_emplace(key, f.count);
    if (fresh) {
      if (f.count == kMaxArgumentItems) {
        return past_limit(fmt::format("invalid length, expected a map of at most {} entries", kMaxArgumentItems));
      }
      ++f.count;
      if (!f.skipped) f.members.emplace_back(std::move(key), Json());
    } else if (!out_.repeated) {
      out_.repeated = RepeatedKey{objects_ <= argument_level_ ? key : argument_, key};
    }
    f.target = at->second;  // a key given again takes the later value in its first place
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    failed_ = true;
    return false;
  }

  // The tree read, with every frame still open closed (a value past a limit is left out).
  Json finish() {
    if (failed_) return Json(Json::value_t::discarded);
    while (!open_.empty()) end();
    return std::move(root_);
  }

 private:
  struct Frame {
    bool object = false;
    bool skipped = false;  // read through, not built
    std::size_t count = 0;  // elements or distinct keys read
    std::vector<Json> items;                            // a list's elements
    std::vector<std::pair<std::string, Json>> members;  // an object's, in order
    std::unordered_map<std::string, std::size_t> index;
    std::size_t target = 0;  // the member the next value fills
  };

  bool start(bool object) {
    if (open_.size() == max_open_) return past_limit("recursion limit exceeded");
    const bool skipped = !open_.empty() && (open_.back().skipped || undecodable(object));
    Frame& f = open_.emplace_back();
    f.object = object;
    f.skipped = skipped;
    if (object) ++objects_;
    return true;
  }

  // Whether a list or map that starts now is an argument's value that its
  // declared type cannot take.
  bool undecodable(bool object) const {
    if (!declared_ || open_.size() != argument_level_ || !open_.back().object || objects_ != argument_level_) {
      return false;
    }
    const auto& params = declared_->params;
    auto p = std::find_if(params.begin(), params.end(), [&](const Param& q) { return q.key == argument_; });
    if (p == params.end()) return true;
    switch (p->type) {
      // Decoded by the command itself (a record also as the list of its members).
      case ParamType::Any: return false;
      case ParamType::Array: return object;
      case ParamType::Object: return !object;
      default: return true;
    }
  }

  bool end() {
    Frame f = std::move(open_.back());
    open_.pop_back();
    Json value;
    if (f.skipped) {
      if (f.object) --objects_;
      if (!open_.empty() && open_.back().skipped) return true;
      return put(f.object ? Json::object() : Json::array());
    }
    if (f.object) {
      --objects_;
      value = Json::object();
      auto& members = static_cast<Json::object_t::Container&>(value.get_ref<Json::object_t&>());
      members.reserve(f.members.size());
      for (auto& [key, member] : f.members) members.emplace_back(std::move(key), std::move(member));
    } else {
      value = Json::array();
      value.get_ref<Json::array_t&>() = std::move(f.items);
    }
    return put(std::move(value));
  }

  bool put(Json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return true;
    }
    Frame& f = open_.back();
    if (f.object) {
      if (!f.skipped) f.members[f.target].second = std::move(value);
      return true;
    }
    if (f.count == kMaxArgumentItems) {
      return past_limit(fmt::format("invalid length, expected a sequence of at most {} elements", kMaxArgumentItems));
    }
    ++f.count;
    if (!f.skipped) f.items.push_back(std::move(value));
    return true;
  }

  bool past_limit(std::string reason) {
    if (!out_.past_limit) {
      out_.past_limit = ArgumentPastLimit{objects_ >= argument_level_ ? argument_ : outer_, std::move(reason)};
    }
    return false;
  }

  const std::size_t argument_level_;
  const std::size_t max_open_;
  ParsedArgs& out_;
  const CommandSpec* declared_;
  std::vector<Frame> open_;
  std::size_t objects_ = 0;  // open objects (lists not counted)
  std::string argument_;     // the latest key at the arguments' level
  std::string outer_;        // the latest key above it
  Json root_;
  bool failed_ = false;
};

}  // namespace

ParsedArgs parse_args_json(std::string_view text, std::size_t argument_level, const CommandSpec* declared) {
  ParsedArgs out;
  ArgsBuilder builder(argument_level, out, declared);
  Json::sax_parse(text.begin(), text.end(), &builder);
  out.value = builder.finish();
  return out;
}

std::optional<ArgsReadByText> read_args_by_text(std::string_view text, const CommandSpec& declared) {
  const auto& params = declared.params;
  if (std::none_of(params.begin(), params.end(), [](const Param& p) { return p.read_text != nullptr; })) {
    return std::nullopt;
  }
  ArgsReadByText out;
  auto& members = static_cast<Json::object_t::Container&>(out.object.get_ref<Json::object_t&>());
  JsonReader reader(text);
  if (!reader.begin_object()) return std::nullopt;
  std::string_view key;
  std::string text_value;
  for (std::size_t n = 0; reader.member(n, key); ++n) {
    for (const auto& [seen, value] : members) {
      if (seen == key) return std::nullopt;
    }
    for (const auto& [seen, value] : out.read) {
      if (seen == key) return std::nullopt;
    }
    auto p = std::find_if(params.begin(), params.end(), [&](const Param& q) { return q.key == key; });
    if (p != params.end() && p->read_text && reader.peek() == JsonReader::Kind::Object) {
      std::unique_ptr<TextArgument> value = p->read_text(reader);
      if (!value || reader.failed()) return std::nullopt;
      out.read.emplace_back(p->key, std::move(value));
      continue;
    }
    Json value;
    switch (reader.peek()) {
      case JsonReader::Kind::Null: reader.read_null(); break;
      case JsonReader::Kind::Bool: {
        bool flag = false;
        if (reader.read_bool(flag)) value = flag;
        break;
      }
      case JsonReader::Kind::Number: {
        // As the parse reads them: an integer without a sign is unsigned.
        std::int64_t number = 0;
        if (reader.read_integer(number)) value = number < 0 ? Json(number) : Json(std::uint64_t(number));
        break;
      }
      case JsonReader::Kind::String:
        if (reader.read_string(text_value)) value = std::move(text_value);
        break;
      default: return std::nullopt;
    }
    if (reader.failed()) return std::nullopt;
    members.emplace_back(std::string(key), std::move(value));
  }
  if (!reader.finish()) return std::nullopt;
  return out;
}

std::string repeated_key_reason(const RepeatedKey& repeated) { return "duplicate field `" + repeated.key + "`"; }

}  // namespace kv
