#include "commands/valuation/period_json.hpp"

#include "base/huge_pages.hpp"
#include "base/json_text.hpp"
#include "base/opt_json.hpp"
#include "base/ready_json.hpp"
#include "base/type_desc.hpp"

#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "commands/projects/project_json.hpp"
#include "repo/json_record.hpp"
#include "repo/valuation/hist_json.hpp"
#include "commands/wire_record.hpp"

namespace kv {

namespace {

using wire::throw_if_bad;

Json item_json(const PeriodItem& i) {
  return Json{{"itemId", i.item_id},     {"billId", i.bill_id},       {"parentId", opt_json(i.parent_id)},
              {"ref", i.reference},      {"description", i.description}, {"unit", i.unit},
              {"isSummary", i.is_summary}, {"isVo", i.is_vo},          {"isSum", i.is_sum},
              {"basis", i.basis},
              {"boqQty", i.boq_qty},     {"rate", i.rate},            {"boqAmount", i.boq_amount},
              {"prevSub", i.prev_sub},   {"sub", i.sub},              {"subValue", i.sub_value},
              {"prevAppr", i.prev_appr}, {"appr", i.appr},            {"apprValue", i.appr_value},
              {"subPct", opt_json(i.sub_pct)}, {"apprPct", opt_json(i.appr_pct)}, {"flag", opt_json(i.flag)}};
}

Json bill_json(const PeriodBill& b) {
  return Json{{"billId", b.bill_id}, {"no", b.no},           {"name", b.name},
              {"boq", b.boq},        {"applied", b.applied}, {"certified", b.certified}};
}

}  // namespace

Json to_json(const PeriodSummary& s) {
  return Json{{"id", s.id},
              {"no", s.no},
              {"cutoff", s.cutoff},
              {"status", s.status},
              {"histOnly", s.hist_only},
              {"ipcRef", s.ipc_ref},
              {"ipaDue", s.ipa_due},
              {"submittedAt", opt_json(s.submitted_at)},
              {"ipcDue", opt_json(s.ipc_due)},
              {"certifiedAt", opt_json(s.certified_at)},
              {"payDue", opt_json(s.pay_due)},
              {"paidAt", opt_json(s.paid_at)},
              {"applied", s.applied},
              {"certified", opt_json(s.certified)},
              {"grossApplied", s.gross_applied},
              {"grossCertified", opt_json(s.gross_certified)},
              {"paid", s.paid},
              {"outstanding", s.outstanding},
              {"overdue", s.overdue},
              {"daysToPay", opt_json(s.days_to_pay)}};
}

Json to_json(const PeriodsView& v) {
  Json periods = Json::array();
  for (const PeriodSummary& s : v.periods) periods.push_back(to_json(s));
  return Json{{"projectId", v.project_id}, {"version", v.version},          {"currency", v.currency},
              {"terms", terms_json(v.terms)}, {"originalSum", v.original_sum}, {"periods", std::move(periods)},
              {"nextCutoff", v.next_cutoff}};
}

Json to_json(const Lines& l) {
  return Json{{"a", l.a}, {"b", l.b}, {"c", l.c},   {"d", l.d}, {"e", l.e}, {"f", l.f},
              {"g", l.g}, {"hc", l.hc}, {"h", l.h}, {"i", l.i}, {"j", l.j}, {"k", l.k}};
}

namespace {

// The detail with `items` standing for its items.
Json detail_json(const PeriodDetail& d, Json items) {
  Json bills = Json::array();
  for (const PeriodBill& b : d.bills) bills.push_back(bill_json(b));
  // The items go in after: a value in the braces is copied, and they are the bulk of the reply.
  Json out{{"version", d.version},
           {"summary", to_json(d.summary)},
           {"previousId", opt_json(d.previous_id)},
           {"items", nullptr},
           {"applied", to_json(d.applied)},
           {"certified", to_json(d.certified)},
           {"mos", d.mos},
           {"mosAppr", opt_json(d.mos_appr)},
           {"ded", opt_json(d.ded)},
           {"notes", d.notes},
           {"hist", d.hist ? hist_json(*d.hist) : Json(nullptr)},
           {"originalSum", d.original_sum},
           {"terms", terms_json(d.terms)},
           {"bills", std::move(bills)}};
  out["items"] = std::move(items);
  return out;
}

// One item as item_json writes it.
void put_item_text(std::string& out, const PeriodItem& i) {
  out += "{\"itemId\":";
  put_json_int(out, i.item_id);
  put_json_key(out, "billId");
  put_json_int(out, i.bill_id);
  put_json_key(out, "parentId");
  put_json_opt_int(out, i.parent_id);
  put_json_key(out, "ref");
  put_json_string(out, i.reference);
  put_json_key(out, "description");
  put_json_string(out, i.description);
  put_json_key(out, "unit");
  put_json_string(out, i.unit);
  put_json_key(out, "isSummary");
  put_json_bool(out, i.is_summary);
  put_json_key(out, "isVo");
  put_json_bool(out, i.is_vo);
  put_json_key(out, "isSum");
  put_json_bool(out, i.is_sum);
  put_json_key(out, "basis");
  put_json_string(out, i.basis);
  put_json_key(out, "boqQty");
  put_json_string(out, i.boq_qty);
  put_json_key(out, "rate");
  put_json_string(out, i.rate);
  put_json_key(out, "boqAmount");
  put_json_string(out, i.boq_amount);
  put_json_key(out, "prevSub");
  put_json_string(out, i.prev_sub);
  put_json_key(out, "sub");
  put_json_string(out, i.sub);
  put_json_key(out, "subValue");
  put_json_string(out, i.sub_value);
  put_json_key(out, "prevAppr");
  put_json_string(out, i.prev_appr);
  put_json_key(out, "appr");
  put_json_string(out, i.appr);
  put_json_key(out, "apprValue");
  put_json_string(out, i.appr_value);
  put_json_key(out, "subPct");
  put_json_opt_string(out, i.sub_pct);
  put_json_key(out, "apprPct");
  put_json_opt_string(out, i.appr_pct);
  put_json_key(out, "flag");
  put_json_opt_string(out, i.flag);
  out += '}';
}

}  // namespace

Json to_json(const PeriodDetail& d) {
  Json items = Json::array();
  for (const PeriodItem& i : d.items) items.push_back(item_json(i));
  return detail_json(d, std::move(items));
}

Json period_detail_reply(const PeriodDetail& d) {
  PeriodItemsText items;
  items.expect(d.items.size());
  for (const PeriodItem& item : d.items) items.add(item);
  return items.reply(d);
}

void PeriodItemsText::expect(std::size_t count) {
  // Room beyond the texts of nearly every item: pages are taken only as they are written.
  static const std::size_t empty = [] {
    std::string text;
    put_item_text(text, PeriodItem{});
    return text.size();
  }();
  bytes_.reserve(2 + count * (empty + 512));
  prefer_huge_pages(bytes_.data(), bytes_.capacity());
}

void PeriodItemsText::add(const PeriodItem& item) {
  // Each item is written in one small buffer, then appended to the bytes moved in whole into the reply.
  bytes_.push_back(count_++ ? ',' : '[');
  one_.clear();
  put_item_text(one_, item);
  const auto* text = reinterpret_cast<const std::uint8_t*>(one_.data());
  bytes_.insert(bytes_.end(), text, text + one_.size());
}

Json PeriodItemsText::reply(const PeriodDetail& d) {
  if (count_ == 0) bytes_.push_back('[');
  bytes_.push_back(']');
  return detail_json(d, ready_json(std::move(bytes_)));
}

Json to_json(const Payment& p) {
  return Json{{"id", p.id}, {"periodId", p.period_id}, {"date", p.date}, {"amount", p.amount}, {"reference", p.reference}};
}

namespace {
const TypeRegistration kPeriodSummaryType{
    record_type("repo::periods::PeriodSummary",
                {{"id", "i32"},
                 {"no", "i32"},
                 {"cutoff", "string"},
                 {"status", "string"},
                 {"histOnly", "bool"},
                 {"ipcRef", "string"},
                 {"ipaDue", "string"},
                 {"submittedAt", "string?"},
                 {"ipcDue", "string?"},
                 {"certifiedAt", "string?"},
                 {"payDue", "string?"},
                 {"paidAt", "string?"},
                 {"applied", "string", false, {}, " J on the applied basis (amount applied for)."},
                 {"certified", "string?", false, {}, " J on the certified basis (amount due), only once submitted."},
                 {"grossApplied", "string"},
                 {"grossCertified", "string?"},
                 {"paid", "string"},
                 {"outstanding", "string"},
                 {"overdue", "list<string>", false, {}, " \"ipa\" | \"ipc\" | \"payment\" — what is overdue today."},
                 {"daysToPay", "i32?"}})};
const TypeRegistration kPeriodsViewType{
    record_type("repo::periods::PeriodsView",
                {{"projectId", "i32"},
                 {"version", "i32"},
                 {"currency", "string"},
                 {"terms", "Terms"},
                 {"originalSum", "string"},
                 {"periods", "list<PeriodSummary>"},
                 {"nextCutoff", "string", false, {}, " The cut-off the next application would get."}})};
const TypeRegistration kLinesType{record_type("domain::valuation::Lines", {{"a", "string"},
                                                                           {"b", "string"},
                                                                           {"c", "string"},
                                                                           {"d", "string"},
                                                                           {"e", "string"},
                                                                           {"f", "string"},
                                                                           {"g", "string"},
                                                                           {"hc", "string"},
                                                                           {"h", "string"},
                                                                           {"i", "string"},
                                                                           {"j", "string"},
                                                                           {"k", "string"}})};
const TypeRegistration kPeriodItemType{
    record_type("repo::periods::PeriodItem",
                {{"itemId", "i32"},
                 {"billId", "i32"},
                 {"parentId", "i32?"},
                 {"ref", "string"},
                 {"description", "string"},
                 {"unit", "string"},
                 {"isSummary", "bool"},
                 {"isVo", "bool"},
                 {"isSum", "bool"},
                 {"basis", "string"},
                 {"boqQty", "string"},
                 {"rate", "string"},
                 {"boqAmount", "string"},
                 {"prevSub", "string"},
                 {"sub", "string"},
                 {"subValue", "string"},
                 {"prevAppr", "string"},
                 {"appr", "string"},
                 {"apprValue", "string"},
                 {"subPct", "string?", false, {}, " % complete (applied / certified), for lump-sum items."},
                 {"apprPct", "string?"},
                 {"flag", "string?"}})};
const TypeRegistration kPeriodBillType{record_type("repo::periods::PeriodBill", {{"billId", "i32"},
                                                                                 {"no", "string"},
                                                                                 {"name", "string"},
                                                                                 {"boq", "string"},
                                                                                 {"applied", "string"},
                                                                                 {"certified", "string"}})};
const TypeRegistration kHistType{record_type("domain::valuation::Hist", {{"wd", "string"},
                                                                         {"vo", "string"},
                                                                         {"claims", "string"},
                                                                         {"mos", "string"},
                                                                         {"gross", "string"},
                                                                         {"ret", "string"},
                                                                         {"adv", "string"},
                                                                         {"ded", "string"},
                                                                         {"net", "string?", true},
                                                                         {"vat", "string?", true}})};
const TypeRegistration kPeriodDetailType{record_type("repo::periods::PeriodDetail", {{"version", "i32"},
                                                                                     {"summary", "PeriodSummary"},
                                                                                     {"previousId", "i32?"},
                                                                                     {"items", "list<PeriodItem>"},
                                                                                     {"applied", "Lines"},
                                                                                     {"certified", "Lines"},
                                                                                     {"mos", "string"},
                                                                                     {"mosAppr", "string?"},
                                                                                     {"ded", "string?"},
                                                                                     {"notes", "string"},
                                                                                     {"hist", "Hist?"},
                                                                                     {"originalSum", "string"},
                                                                                     {"terms", "Terms"},
                                                                                     {"bills", "list<PeriodBill>"}})};
const TypeRegistration kPaymentType{record_type(
    "repo::periods::Payment",
    {{"id", "i32"}, {"periodId", "i32"}, {"date", "string"}, {"amount", "string"}, {"reference", "string"}})};
const TypeRegistration kWhichType{documented_enum_type("domain::valuation::Which",
                                                     {{"sub", {}, {}, " Applied (IPA, the contractor's claim)."},
                                                      {"appr", {}, {}, " Certified (IPC)."}})};
const TypeRegistration kQtyEditType{
    record_type("repo::periods::QtyEdit",
                {{"itemId", "i32"},
                 {"which", "Which"},
                 {"qty", "string?", true, {}, " Cumulative quantity to date …"},
                 {"pct", "string?", true, {}, " … or % complete (lump-sum items): qty = % × BOQ quantity."},
                 {"thisPeriod", "string?", true, {}, " … or \"this period\" quantity: cumulative = previous + this."},
                 {"value", "string?", true}})};
const TypeRegistration kPeriodValuesType{record_type(
    "repo::periods::PeriodValues", {{"cutoff", "string?", true},
                                    {"mos", "string?", true},
                                    {"mosAppr", "string?", true},
                                    {"ded", "string?", true, {}, " Other deductions to date; empty = carry forward."},
                                    {"ipcRef", "string?", true, "IPC reference"},
                                    {"notes", "string?", true}})};
}  // namespace

std::vector<QtyEdit> read_qty_edits(const Args& args, std::string_view key) {
  const Json& list = args.value(key);
  std::vector<QtyEdit> edits;
  edits.reserve(list.size());
  for (const Json& value : list) {
    JsonRecord record(value, "QtyEdit");
    QtyEdit edit;
    edit.item_id = record.int32("itemId");
    std::string which = record.text("which");
    edit.qty = record.opt_text("qty");
    edit.pct = record.opt_text("pct");
    edit.this_period = record.opt_text("thisPeriod");
    edit.value = record.opt_text("value");
    throw_if_bad(record, key);
    if (which == "sub") {
      edit.which = Which::Sub;
    } else if (which == "appr") {
      edit.which = Which::Appr;
    } else {
      throw ArgumentError{std::string(key), fmt::format("unknown variant `{}`, expected `sub` or `appr`", which)};
    }
    edits.push_back(std::move(edit));
  }
  return edits;
}

PeriodValues read_period_values(const Args& args, std::string_view key) {
  JsonRecord record(args.value(key), "PeriodValues");
  PeriodValues values;
  values.cutoff = record.opt_text("cutoff");
  values.mos = record.opt_text("mos");
  values.mos_appr = record.opt_text("mosAppr");
  values.ded = record.opt_text("ded");
  values.ipc_ref = record.opt_text("ipcRef");
  values.notes = record.opt_text("notes");
  throw_if_bad(record, key);
  return values;
}

Hist read_hist_arg(const Args& args, std::string_view key) {
  JsonRecord record(args.value(key), "Hist");
  Hist hist;
  hist.wd = record.text("wd");
  hist.vo = record.text("vo");
  hist.claims = record.text("claims");
  hist.mos = record.text("mos");
  hist.gross = record.text("gross");
  hist.ret = record.text("ret");
  hist.adv = record.text("adv");
  hist.ded = record.text("ded");
  hist.net = record.opt_text("net");
  hist.vat = record.opt_text("vat");
  throw_if_bad(record, key);
  return hist;
}

}  // namespace kv
