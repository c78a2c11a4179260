// The wire forms of registers, notices and templates, and the decoders of their
// record arguments (which throw ArgumentError like every record decoder).
#include <fmt/format.h>

#include "base/json_text.hpp"
#include "base/opt_json.hpp"
#include "base/ready_json.hpp"
#include "base/type_desc.hpp"
#include "commands/registers/registers.hpp"
#include "repo/json_record.hpp"
#include "commands/wire_record.hpp"

namespace kv {

namespace {

const TypeRegistration kColKindType{enum_type(
    "domain::registers::ColKind", {"text", "long", "number", "money", "date", "int", "pct", "select", "bool"})};
const TypeRegistration kColDefType{record_type(
    "domain::registers::ColDef",
    {{"key", "string"}, {"label", "string"}, {"kind", "ColKind"}, {"computed", "bool"}, {"options", "list<string>"}})};
const TypeRegistration kRegisterDefType{record_type("domain::registers::RegisterDef", {{"key", "string"},
                                                                                       {"name", "string"},
                                                                                       {"refPrefix", "string"},
                                                                                       {"statuses", "list<string>"},
                                                                                       {"cols", "list<ColDef>"}})};
const TypeRegistration kRegisterRowViewType{
    record_type("repo::registers::RegisterRowView", {{"id", "i32"},
                                                     {"ref", "string"},
                                                     {"status", "string"},
                                                     {"values", "map<string, string>"},
                                                     {"flag", "string?"},
                                                     {"flagLevel", "string?"}})};
const TypeRegistration kRegisterViewType{
    record_type("repo::registers::RegisterView", {{"def", "RegisterDef"},
                                                  {"rows", "list<RegisterRowView>"},
                                                  {"totals", "map<string, string>"},
                                                  {"noticeDays", "i32"},
                                                  {"weights", "list<string> of fixed length 4?"},
                                                  {"registers", "list<(string, string, i32)>"}})};
const TypeRegistration kRegisterRowInputType{record_type(
    "repo::registers::RegisterRowInput",
    {{"id", "i32?", true},
     {"ref", "string", false, "Ref."},
     {"status", "string"},
     {"values", "map<string, string>", false, kOwnLengthRule}})};  // checked under the register's column labels
const TypeRegistration kTimeBarType{union_type(
    "domain::registers::TimeBar", "state",
    {{"inTime"}, {"late", {{"days", "i32"}}}, {"open", {{"days", "i32"}}}, {"barred", {{"days", "i32"}}}, {"noEvent"}},
    " Time-bar state of a notice / claim: notice given by the time-bar date, still open (days\n"
    " left), or time-barred.")};
const TypeRegistration kNoticeType{record_type(
    "repo::registers::Notice", {{"id", "i32?", true},
                                {"no", "string", false, "No."},
                                {"templateId", "i32?", true},
                                {"type", "string"},
                                {"clause", "string"},
                                {"date", "string?", true},
                                {"eventDate", "string?", true},
                                {"days", "i32"},
                                {"recipient", "string", false, "To"},
                                {"subject", "string"},
                                {"status", "string"},
                                {"body", "string", false, "Letter"},
                                {"claimId", "i32?", true},
                                {"timeBar", "string?", true, {}, " Read-only: the time-bar date and its state."},
                                {"timeBarState", "TimeBar?", true}})};
const TypeRegistration kNoticeTemplateType{
    record_type("repo::registers::NoticeTemplate", {{"id", "i32?", true},
                                                    {"form", "string", false, "Contract form"},
                                                    {"clause", "string"},
                                                    {"type", "string"},
                                                    {"title", "string"},
                                                    {"body", "string", false, "Letter"},
                                                    {"days", "i32"},
                                                    {"builtin", "bool"}})};

Json texts(const std::vector<std::string_view>& list) {
  Json out = Json::array();
  for (std::string_view s : list) out.push_back(s);
  return out;
}

Json values_json(const RegisterValues& values) {
  Json out = Json::object();
  for (const auto& [k, v] : values) out[k] = v;
  return out;
}

using wire::throw_if_bad;

// The text of one row.
void put_row_text(std::string& out, const RegisterRowView& r) {
  out += "{\"id\":";
  put_json_int(out, r.id);
  put_json_key(out, "ref");
  put_json_string(out, r.ref);
  put_json_key(out, "status");
  put_json_string(out, r.status);
  put_json_key(out, "values");
  out += '{';
  bool first = true;
  for (const auto& [key, value] : r.values) {
    if (!first) out += ',';
    first = false;
    put_json_string(out, key);
    out += ':';
    put_json_string(out, value);
  }
  out += '}';
  put_json_key(out, "flag");
  put_json_opt_string(out, r.flag);
  put_json_key(out, "flagLevel");
  put_json_opt_string(out, r.flag_level);
  out += '}';
}

// The rows as the JSON text of their tree: a register of 10,000 rows is
// written once, not built as a tree of 150,000 values and written again.
// Each row is written in one small buffer, then appended to the bytes the
// reply takes over whole.
std::vector<std::uint8_t> rows_bytes(const std::vector<RegisterRowView>& rows) {
  std::vector<std::uint8_t> out;
  out.reserve(rows.size() * 320 + 2);
  std::string one;
  out.push_back('[');
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out.push_back(',');
    one.clear();
    put_row_text(one, rows[i]);
    const auto* text = reinterpret_cast<const std::uint8_t*>(one.data());
    out.insert(out.end(), text, text + one.size());
  }
  out.push_back(']');
  return out;
}

}  // namespace

Json to_json(const RegisterDef& def) {
  Json cols = Json::array();
  for (const ColDef& c : def.cols) {
    cols.push_back(Json{{"key", c.key},
                        {"label", c.label},
                        {"kind", col_kind_name(c.kind)},
                        {"computed", c.computed},
                        {"options", texts(c.options)}});
  }
  return Json{{"key", def.key},
              {"name", def.name},
              {"refPrefix", def.ref_prefix},
              {"statuses", texts(def.statuses)},
              {"cols", std::move(cols)}};
}

Json to_json(const RegisterView& view) {
  Json rows = ready_json(rows_bytes(view.rows));
  Json registers = Json::array();
  for (const RegisterCount& c : view.registers) registers.push_back(Json::array({c.key, c.name, c.rows}));
  Json weights = nullptr;
  if (view.weights) weights = Json::array({(*view.weights)[0], (*view.weights)[1], (*view.weights)[2], (*view.weights)[3]});
  // Member by member into room for all six: a list in braces, or members
  // moved as the object grows, would copy the rows' text once more.
  Json out = Json::object();
  out.get_ref<Json::object_t&>().reserve(6);
  out["def"] = to_json(*view.def);
  out["rows"] = std::move(rows);
  out["totals"] = values_json(view.totals);
  out["noticeDays"] = view.notice_days;
  out["weights"] = std::move(weights);
  out["registers"] = std::move(registers);
  return out;
}

namespace {

constexpr std::string_view kStates[] = {"inTime", "late", "open", "barred", "noEvent"};

bool has_days(TimeBar::State s) {
  return s == TimeBar::State::Late || s == TimeBar::State::Open || s == TimeBar::State::Barred;
}

}  // namespace

Json to_json(const TimeBar& bar) {
  Json out{{"state", kStates[static_cast<int>(bar.state)]}};
  if (has_days(bar.state)) out["days"] = bar.days;
  return out;
}

Json to_json(const Notice& n) {
  return Json{{"id", opt_json(n.id)},
              {"no", n.no},
              {"templateId", opt_json(n.template_id)},
              {"type", n.kind},
              {"clause", n.clause},
              {"date", opt_json(n.date)},
              {"eventDate", opt_json(n.event_date)},
              {"days", n.days},
              {"recipient", n.recipient},
              {"subject", n.subject},
              {"status", n.status},
              {"body", n.body},
              {"claimId", opt_json(n.claim_id)},
              {"timeBar", opt_json(n.time_bar)},
              {"timeBarState", n.time_bar_state ? to_json(*n.time_bar_state) : Json(nullptr)}};
}

Json to_json(const NoticeTemplate& t) {
  return Json{{"id", opt_json(t.id)}, {"form", t.form},   {"clause", t.clause}, {"type", t.kind},
              {"title", t.title}, {"body", t.body}, {"days", t.days},     {"builtin", t.builtin}};
}

RegisterRowInput read_register_row_arg(const Args& args, std::string_view key) {
  JsonRecord r(args.value(key), "RegisterRowInput");
  RegisterRowInput in;
  in.id = r.opt_int32("id");
  in.ref = r.text("ref");
  in.status = r.text("status");
  const auto values = r.text_map("values");
  in.values = RegisterValues(values.begin(), values.end());
  throw_if_bad(r, key);
  return in;
}

Notice read_notice_arg(const Args& args, std::string_view key) {
  JsonRecord r(args.value(key), "Notice");
  Notice n;
  n.id = r.opt_int32("id");
  n.no = r.text("no");
  n.template_id = r.opt_int32("templateId");
  n.kind = r.text("type");
  n.clause = r.text("clause");
  n.date = r.opt_text("date");
  n.event_date = r.opt_text("eventDate");
  n.days = r.int32("days");
  n.recipient = r.text("recipient");
  n.subject = r.text("subject");
  n.status = r.text("status");
  n.body = r.text("body");
  n.claim_id = r.opt_int32("claimId");
  r.opt_text("timeBar");
  if (const Json* state = r.opt_value("timeBarState")) {
    // Read-only on the way back in, but it must still be a time-bar state.
    JsonRecord bar(*state, "TimeBar");
    std::string tag = bar.text("state");
    if (!bar.error()) {
      auto it = std::find(std::begin(kStates), std::end(kStates), tag);
      if (it == std::end(kStates)) {
        bar.refuse(fmt::format("unknown variant `{}`, expected one of `inTime`, `late`, `open`, `barred`, `noEvent`", tag));
      } else if (has_days(static_cast<TimeBar::State>(it - std::begin(kStates)))) {
        bar.int32("days");
      }
    }
    if (bar.error()) r.refuse(*bar.error());
  }
  throw_if_bad(r, key);
  return n;
}

NoticeTemplate read_notice_template_arg(const Args& args, std::string_view key) {
  JsonRecord r(args.value(key), "NoticeTemplate");
  NoticeTemplate t;
  t.id = r.opt_int32("id");
  t.form = r.text("form");
  t.clause = r.text("clause");
  t.kind = r.text("type");
  t.title = r.text("title");
  t.body = r.text("body");
  t.days = r.int32("days");
  t.builtin = r.boolean("builtin");
  throw_if_bad(r, key);
  return t;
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
