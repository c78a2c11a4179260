// The wire forms of registers and notices that their descriptions leave to
// code: a row's values, the register rows' text, the time-bar union, and the
// weights argument with its own texts.
#include <fmt/format.h>

#include "base/json_text.hpp"
#include "base/list_text.hpp"
#include "base/ready_json.hpp"
#include "base/type_desc.hpp"
#include "commands/registers/registers.hpp"
#include "repo/registers/notice_store.hpp"

namespace kv {

namespace {

// A long register's rows are written a part a thread, from this many on.
constexpr std::size_t kRowsTextPerPart = 2048;

const TypeRegistration kColKindType{enum_type_of("domain::registers::ColKind", kColKindTexts)};
const TypeRegistration kColDefType{described_type<ColDef>()};
const TypeRegistration kRegisterDefType{described_type<RegisterDef>()};
const TypeRegistration kRegisterRowViewType{described_type<RegisterRowView>()};
const TypeRegistration kRegisterViewType{described_type<RegisterView>()};
const TypeRegistration kRegisterRowInputType{described_type<RegisterRowInput>()};
const TypeRegistration kTimeBarType{union_type(
    "domain::registers::TimeBar", "state",
    {{"inTime"}, {"late", {{"days", "i32"}}}, {"open", {{"days", "i32"}}}, {"barred", {{"days", "i32"}}}, {"noEvent"}},
    " Time-bar state of a notice / claim: notice given by the time-bar date, still open (days\n"
    " left), or time-barred.")};
const TypeRegistration kNoticeType{described_type<Notice>()};
const TypeRegistration kNoticeTemplateType{described_type<NoticeTemplate>()};

}  // namespace

Json CodecOps<RegisterValuesJson>::encode(const RegisterValues& values) {
  Json out = Json::object();
  for (const auto& [k, v] : values) out[k] = v;
  return out;
}

void CodecOps<RegisterValuesJson>::put(std::string& out, const RegisterValues& values) {
  out += '{';
  bool first = true;
  for (const auto& [key, value] : values) {
    if (!first) out += ',';
    first = false;
    put_json_string(out, key);
    out += ':';
    put_json_string(out, value);
  }
  out += '}';
}

bool CodecOps<RegisterValuesJson>::decode(const Json& value, RegisterValues& out, std::string& reason) {
  std::map<std::string, std::string> texts;
  if (!record_detail::decode_value(value, texts, reason)) return false;
  out = RegisterValues(texts.begin(), texts.end());
  return true;
}

Json CodecOps<RegisterDefJson>::encode(const RegisterDef* def) { return record_json(*def); }

// The rows as the JSON text of their tree: a register of 10,000 rows is
// written once, not built as a tree of 150,000 values and written again; a
// long register's a part a thread, joined into the bytes the reply takes
// over whole.
Json CodecOps<RegisterRowsText>::encode(const std::vector<RegisterRowView>& rows) {
  return ready_json(list_bytes_in_parts(
      PartPath::RegisterRowsText, "", rows.size(), kRowsTextPerPart,
      [&rows](std::string& out, std::size_t i) { put_record_text(out, rows[i]); },
      [](std::size_t from, std::size_t to) { return (to - from) * 320; }, ""));
}

std::array<std::string, 4> read_weights_arg(const Args& args, std::string_view key) {
  const Json& v = args.value(key);
  if (!v.is_array() || v.size() != 4) {
    std::string what = v.is_array() ? fmt::format("invalid length {}", v.size())
                                    : fmt::format("invalid type: {}", json_value_description(v));
    throw ArgumentError{std::string(key), fmt::format("{}, expected an array of length 4", what)};
  }
  std::array<std::string, 4> out;
  for (int i = 0; i < 4; ++i) {
    if (!v[i].is_string()) {
      throw ArgumentError{std::string(key),
                          fmt::format("invalid type: {}, expected a string", json_value_description(v[i]))};
    }
    out[i] = v[i].get<std::string>();
  }
  return out;
}

}  // namespace kv
