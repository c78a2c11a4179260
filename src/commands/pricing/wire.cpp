/*
 * Turns pricing records into the JSON the client receives, and reads analysis lines and
 * productivity rows back from command arguments. The registered record types list the same keys as
 * the encoders write, so a renamed or added key has to change in both, and in the decoder where
 * there is one. Ids and versions travel as numbers, but quantities, rates and amounts travel as
 * text: stored scaled integers through scaled_text_from_s, computed figures through
 * decimal_text_2dp or decimal_text. Larger records are built from smaller ones, a detail from its
 * row and lines and a tender view from its bills. The decoders leave figures as unparsed text for
 * their callers.
 */
#include "commands/pricing/wire.hpp"

#include "base/opt_json.hpp"
#include "base/type_desc.hpp"
#include "repo/json_record.hpp"
#include "commands/wire_record.hpp"

namespace kv::pricing {

namespace {

using wire::throw_if_bad;

// Sent back, a line may leave out its id (a new line) and the figures the detail works out.
const TypeRegistration kAnalysisLineType{
    record_type("repo::pricing::AnalysisLine", {{"id", "i32?", true},
                                                {"kind", "string"},
                                                {"description", "string", false, "Resource"},
                                                {"unit", "string"},
                                                {"qty", "string"},
                                                {"rate", "string"},
                                                {"productivity", "string?", true},
                                                {"wastePct", "string?", true},
                                                {"perUnit", "string", true, {}, " Read-only."},
                                                {"cost", "string", true}})};
// Serves both as a record of its own and as the "row" inside AnalysisDetail, so a change here
// shows in both places.
const TypeRegistration kAnalysisRowType{record_type("repo::pricing::AnalysisRow", {{"id", "i32"},
                                                                                   {"itemId", "i32"},
                                                                                   {"itemRef", "string"},
                                                                                   {"itemDescription", "string"},
                                                                                   {"unit", "string"},
                                                                                   {"version", "i32"},
                                                                                   {"title", "string"},
                                                                                   {"rate", "string"},
                                                                                   {"boqRate", "string"},
                                                                                   {"adoptedAt", "string?"}})};
// "row" and "lines" refer to the two types above by name. "markupPct" is the percentage and
// "markup" the amount it gives; "rate" here comes from the totals, next to the one inside "row".
const TypeRegistration kAnalysisDetailType{
    record_type("repo::pricing::AnalysisDetail", {{"row", "AnalysisRow"},
                                                  {"markupPct", "string"},
                                                  {"notes", "string"},
                                                  {"lines", "list<AnalysisLine>"},
                                                  {"labour", "string"},
                                                  {"plant", "string"},
                                                  {"material", "string"},
                                                  {"subcontract", "string"},
                                                  {"direct", "string"},
                                                  {"markup", "string"},
                                                  {"rate", "string"}})};
// One shape for a bill and for the total line, which is why billId and the three percentages may
// be null.
const TypeRegistration kTenderBillType{record_type("repo::pricing::TenderBill", {{"billId", "i32?"},
                                                                                 {"label", "string"},
                                                                                 {"direct", "string"},
                                                                                 {"overheadsPct", "string?"},
                                                                                 {"riskPct", "string?"},
                                                                                 {"profitPct", "string?"},
                                                                                 {"overheads", "string"},
                                                                                 {"risk", "string"},
                                                                                 {"profit", "string"},
                                                                                 {"total", "string"},
                                                                                 {"marginPct", "string"},
                                                                                 {"factor", "string"}})};
const TypeRegistration kTenderViewType{record_type("repo::pricing::TenderView", {{"overheadsPct", "string"},
                                                                                 {"riskPct", "string"},
                                                                                 {"profitPct", "string"},
                                                                                 {"notes", "string"},
                                                                                 {"bills", "list<TenderBill>"},
                                                                                 {"total", "TenderBill"}})};
// The id is optional because the same record is sent back by the client, where a new entry has
// none yet.
const TypeRegistration kProductivityType{
    record_type("repo::pricing::Productivity", {{"id", "i32?", true},
                                                {"activity", "string"},
                                                {"unit", "string", false, "Unit / per"},
                                                {"resource", "string", false, "Resource / crew"},
                                                {"output", "string"},
                                                {"per", "string"},
                                                {"notes", "string"}})};

// The percentages are the bill's own overrides, not the ones in effect. A bill that follows the
// tender-wide risk has a null "riskPct" and still shows its amount under "risk".
Json tender_bill_json(const TenderBill& bill) {
  Json j = Json::object();
  j["billId"] = opt_json(bill.bill_id);
  j["label"] = bill.label;
  j["direct"] = decimal_text_2dp(bill.figures.direct);
  // Index 0 is overheads, 1 risk and 2 profit, the order in which save_tender_markup fills the
  // array. An empty entry becomes null, while a stored zero stays a number text, so the two remain
  // distinct.
  j["overheadsPct"] = opt_json(bill.own[0], scaled_text_from_s);
  j["riskPct"] = opt_json(bill.own[1], scaled_text_from_s);
  j["profitPct"] = opt_json(bill.own[2], scaled_text_from_s);
  j["overheads"] = decimal_text_2dp(bill.figures.overheads);
  j["risk"] = decimal_text_2dp(bill.figures.risk);
  j["profit"] = decimal_text_2dp(bill.figures.profit);
  j["total"] = decimal_text_2dp(bill.figures.total);
  // The margin and factor are ratios, not amounts, so they are not cut to two places: a factor of
  // 1.155 would lose its last digit.
  j["marginPct"] = decimal_text(bill.figures.margin_pct);
  j["factor"] = decimal_text(bill.figures.factor);
  return j;
}

}  // namespace

// The cost input is made once from the stored line and feeds both derived figures, so "perUnit"
// and "cost" rest on the same values.
Json analysis_line_json(const AnalysisLineRow& line) {
  const LineCostInput in = cost_input(line);
  Json j = Json::object();
  j["id"] = line.id;
  j["kind"] = line.kind;
  j["description"] = line.description;
  j["unit"] = line.unit;
  j["qty"] = scaled_text_from_s(line.qty_s);
  j["rate"] = scaled_text_from_s(line.rate_s);
  // Productivity and waste may be unset; they then go out as null, which the client can tell from
  // a zero.
  j["productivity"] = opt_json(line.productivity_s, scaled_text_from_s);
  j["wastePct"] = opt_json(line.waste_pct_s, scaled_text_from_s);
  // Lines were costed when the analysis was; these cannot fail here.
  j["perUnit"] = decimal_text(analysis_line_per_unit(in).value_or(Decimal()));
  // Rounded for display as an amount, unlike "perUnit" above, where a small quantity such as 0.125
  // needs its third decimal.
  j["cost"] = decimal_text_2dp(analysis_line_cost(in).value_or(Decimal()));
  return j;
}

// Flattens the stored header and the computed rate into one object, so the client sees no trace of
// the nesting.
Json analysis_row_json(const AnalysisRow& row) {
  const AnalysisHeader& h = row.header;
  Json j = Json::object();
  j["id"] = h.id;
  j["itemId"] = h.item_id;
  j["itemRef"] = h.item_ref;
  j["itemDescription"] = h.item_description;
  j["unit"] = h.unit;
  j["version"] = h.version;
  j["title"] = h.title;
  j["rate"] = decimal_text_2dp(row.rate);
  // The BOQ's stored rate drops trailing zeros, while the analysis rate above has two decimals.
  // The same 12.5 reads "12.5" here and "12.50" there, so the two must be compared as numbers, not
  // as text.
  j["boqRate"] = scaled_text_from_s(h.boq_rate_s);
  // Null as long as the header holds no adoption time.
  j["adoptedAt"] = opt_json(h.adopted_at);
  return j;
}

// The header parts come from d.row, and the cost split comes from d.totals. Nothing is
// recalculated here, so both must already belong to the same state of the analysis.
Json analysis_detail_json(const AnalysisDetail& d) {
  Json j = Json::object();
  j["row"] = analysis_row_json(d.row);
  j["markupPct"] = scaled_text_from_s(d.row.header.markup_pct_s);
  j["notes"] = d.notes;
  Json lines = Json::array();
  // Lines keep the order they have in the detail; an analysis without lines gives an empty array,
  // not null.
  for (const AnalysisLineRow& line : d.lines) lines.push_back(analysis_line_json(line));
  j["lines"] = std::move(lines);
  j["labour"] = decimal_text_2dp(d.totals.labour);
  j["plant"] = decimal_text_2dp(d.totals.plant);
  j["material"] = decimal_text_2dp(d.totals.material);
  j["subcontract"] = decimal_text_2dp(d.totals.subcontract);
  j["direct"] = decimal_text_2dp(d.totals.direct);
  j["markup"] = decimal_text_2dp(d.totals.markup);
  j["rate"] = decimal_text_2dp(d.totals.rate);
  return j;
}

// The percentages at this level are the tender-wide ones. A null percentage in one of the bills
// below means that the value given here applies to it.
Json tender_view_json(const TenderView& view) {
  Json j = Json::object();
  j["overheadsPct"] = scaled_text_from_s(view.settings.overheads_pct_s);
  j["riskPct"] = scaled_text_from_s(view.settings.risk_pct_s);
  j["profitPct"] = scaled_text_from_s(view.settings.profit_pct_s);
  j["notes"] = view.settings.notes;
  Json bills = Json::array();
  for (const TenderBill& bill : view.bills) bills.push_back(tender_bill_json(bill));
  j["bills"] = std::move(bills);
  // Goes through the bill encoder, so the total has the same keys as a bill. load_tender_view sets
  // only its label and figures, which leaves the percentages null.
  j["total"] = tender_bill_json(view.total);
  return j;
}

Json productivity_json(const ProductivityRow& row) {
  Json j = Json::object();
  j["id"] = opt_json(row.id);
  j["activity"] = row.activity;
  j["unit"] = row.unit;
  j["resource"] = row.resource;
  // The output goes out as decimal text, and decode_productivity hands the same field back as
  // text, not as a scaled integer.
  j["output"] = scaled_text_from_s(row.output_s);
  j["per"] = row.per;
  j["notes"] = row.notes;
  return j;
}

// Reads one line as the client sends it back. Quantity, rate, productivity and waste stay text, so
// this checks the shape of the record and not whether the figures parse.
AnalysisLineInput decode_analysis_line(const Args& args, std::string_view key) {
  JsonRecord r(args.value(key), "AnalysisLine");
  AnalysisLineInput line;
  // A missing id is allowed and marks a new line, so callers must handle the empty case.
  line.id = r.opt_int32("id");
  line.kind = r.text("kind");
  line.description = r.text("description");
  line.unit = r.text("unit");
  line.qty = r.text("qty");
  line.rate = r.text("rate");
  line.productivity = r.opt_text("productivity");
  line.waste_pct = r.opt_text("wastePct");
  // Read-only figures of the detail may come back with the line; they are not used.
  (void)r.opt_text("perUnit");
  (void)r.opt_text("cost");
  // Judges the record once, after all fields have been read. A bad record leaves by exception, not
  // by a Result, and the line must not be used before this point.
  throw_if_bad(r, key);
  return line;
}

// The output figure goes to *output_text, and the returned row's output_s is left unset; the
// caller has to parse the text and fill it in before using the row. The pointer is written without
// a check, so it must not be null.
ProductivityRow decode_productivity(const Args& args, std::string_view key, std::string* output_text) {
  JsonRecord r(args.value(key), "Productivity");
  ProductivityRow row;
  row.id = r.opt_int32("id");
  row.activity = r.text("activity");
  row.unit = r.text("unit");
  row.resource = r.text("resource");
  *output_text = r.text("output");
  row.per = r.text("per");
  row.notes = r.text("notes");
  // *output_text has already been written when this throws, so after a refusal its content means
  // nothing.
  throw_if_bad(r, key);
  return row;
}

}  // namespace kv::pricing
