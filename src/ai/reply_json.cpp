/*
 * Takes the JSON out of an assistant's free-form answer and turns it into typed records.
 * extract_reply_json finds and parses the span, and read_particulars accepts its result, including
 * the empty one, and converts element by element. particular_from_json shares the same element
 * reader but reports its reason, which read_particulars replaces with a fixed message. BOQ rows
 * take a more lenient path: json_field_text reduces a member to text, and boq_line_from_ai_row
 * fills in defaults where it can.
 */
#include "ai/reply_json.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/command.hpp"
#include "base/json_parse.hpp"
#include "base/type_desc.hpp"

namespace kv::ai {

namespace {

constexpr std::string_view kNoList = "The AI assistant did not return a list of particulars.";
constexpr std::string_view kBadList = "The AI assistant's list could not be read.";

// The particular of one element; the reason it does not read otherwise.
std::optional<AiParticular> read_particular(const Json& e, std::string& why) {
  AiParticular p;
  // Stores the page in p, or sets the reason and returns false; null leaves the page unset.
  // Unsigned values are compared as unsigned first, since a large one would not fit the signed
  // read. 3000000000 is above 2147483647 and is refused, as is 2.5.
  auto page_of = [&](const Json& page) -> bool {
    if (page.is_null()) return true;
    if (page.is_number_unsigned() && page.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int32_t>::max())) {
      p.page = std::int32_t(page.get<std::uint64_t>());
      return true;
    }
    if (page.is_number_integer() && !page.is_number_unsigned()) {
      auto n = page.get<std::int64_t>();
      if (n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max()) {
        p.page = std::int32_t(n);
        return true;
      }
    }
    why = "`page` is not a whole number";
    return false;
  };
  if (e.is_array()) {
    if (e.size() != 4) {
      why = "expected an array of 4 values";
      return std::nullopt;
    }
    if (!e[0].is_string() || !e[1].is_string() || !e[2].is_string()) {
      why = "expected text for key, label and value";
      return std::nullopt;
    }
    p.key = e[0].get<std::string>();
    p.label = e[1].get<std::string>();
    p.value = e[2].get<std::string>();
    if (!page_of(e[3])) return std::nullopt;
    return p;
  }
  if (!e.is_object()) {
    why = "expected an object";
    return std::nullopt;
  }
  // Members are checked in this order, so the first one missing or not text supplies the reason.
  // After the loop the three reads below cannot fail.
  for (std::string_view member : {"key", "label", "value"}) {
    auto it = e.find(std::string(member));
    if (it == e.end()) {
      why = "missing field `" + std::string(member) + "`";
      return std::nullopt;
    }
    if (!it->is_string()) {
      why = "`" + std::string(member) + "` is not text";
      return std::nullopt;
    }
  }
  p.key = e.at("key").get<std::string>();
  p.label = e.at("label").get<std::string>();
  p.value = e.at("value").get<std::string>();
  if (auto page = e.find("page"); page != e.end() && !page_of(*page)) return std::nullopt;
  return p;
}

}  // namespace

std::optional<ReplyJson> extract_reply_json(std::string_view reply) {
  std::size_t open = reply.find_first_of("[{");
  if (open == std::string_view::npos) return std::nullopt;
  // The opener decides the closer: in "Here: [{...}] done" the first bracket is "[", so the span
  // runs to the last "]" and the inner braces stay inside it.
  char closer = reply[open] == '[' ? ']' : '}';
  std::size_t close = reply.rfind(closer);
  if (close == std::string_view::npos || close <= open) return std::nullopt;
  ParsedArgs parsed = parse_args_json(reply.substr(open, close - open + 1), 1);
  if (parsed.value.is_discarded() || parsed.past_limit) return std::nullopt;
  // A repeated member is passed on as a flag, not refused here; read_particulars is where it
  // becomes an error.
  return ReplyJson{std::move(parsed.value), parsed.repeated.has_value()};
}

Result<std::vector<AiParticular>> read_particulars(const std::optional<ReplyJson>& reply) {
  if (!reply) return fail(CommandError::invalid(kNoList));
  if (!reply->value.is_array() || reply->repeated_member) return fail(CommandError::invalid(kBadList));
  std::vector<AiParticular> out;
  std::string why;
  // One unreadable element refuses the whole list, so a caller does not get a partial one; an
  // empty array succeeds with no particulars.
  for (const auto& element : reply->value) {
    auto p = read_particular(element, why);
    if (!p) return fail(CommandError::invalid(kBadList));
    out.push_back(std::move(*p));
  }
  return out;
}

AiParticular particular_from_json(const Json& value, std::string_view arg) {
  std::string why;
  auto p = read_particular(value, why);
  if (!p) throw ArgumentError{std::string(arg), why};
  return *p;
}

namespace {
const TypeRegistration kAiParticularType{described_type<AiParticular>()};
}  // namespace

std::string json_field_text(const Json& row, std::string_view member) {
  std::string text;
  if (row.is_object()) {
    auto it = row.find(std::string(member));
    if (it != row.end()) text = it->is_string() ? it->get<std::string>() : it->dump();
  }
  // Commas go first so that a trailing one cannot shield a quote from the trim: "5", with its
  // quotes and comma becomes 5. Likewise 1,250.00 becomes 1250.00.
  std::erase(text, ',');
  std::size_t first = text.find_first_not_of('"');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of('"') - first + 1);
}

std::optional<import::PdfBoqLine> boq_line_from_ai_row(const Json& row) {
  std::string ref = json_field_text(row, "ref");
  // An element that is no object yields an empty ref and leaves here, so the find calls further
  // down run on objects alone.
  if (ref.empty()) return std::nullopt;
  auto optional_text = [&](std::string_view member) -> std::optional<std::string> {
    std::string t = json_field_text(row, member);
    if (t.empty() || t == "null") return std::nullopt;
    return t;
  };
  auto number_text = [&](std::string_view member) {
    std::string t = json_field_text(row, member);
    // The search resumes at the erased position because the rest has moved up, so "nullnull" ends
    // empty.
    for (std::size_t at = t.find("null"); at != std::string::npos; at = t.find("null", at)) t.erase(at, 4);
    return t;
  };
  import::PdfBoqLine line;
  line.ref = std::move(ref);
  line.description = json_field_text(row, "description");
  line.unit = json_field_text(row, "unit");
  line.qty = number_text("qty");
  line.rate = number_text("rate");
  line.amount = number_text("amount");
  line.bill_no = optional_text("bill_no");
  line.bill_name = optional_text("bill_name");
  auto heading = row.find("heading");
  line.heading = heading != row.end() && heading->is_boolean() && heading->get<bool>();
  auto page = row.find("page");
  // This default stands when the page is missing, fractional or negative. Zero is kept, and a
  // number too large is clamped, so 5000000000 becomes 4294967295.
  line.page = 1;
  if (page != row.end() && page->is_number_integer()) {
    if (page->is_number_unsigned()) {
      line.page = std::uint32_t(std::min<std::uint64_t>(page->get<std::uint64_t>(), UINT32_MAX));
    } else if (page->get<std::int64_t>() >= 0) {
      line.page = std::uint32_t(std::min<std::int64_t>(page->get<std::int64_t>(), UINT32_MAX));
    }
  }
  return line;
}

}  // namespace kv::ai
