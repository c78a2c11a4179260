/*
 * Lays out the earned value, cash flow and health check reports from JSON views. The small readers
 * text, whole and list return an empty value when a key is missing or holds another kind, so an
 * incomplete view gives empty cells instead of an error. rows_of turns an array of records into
 * table rows, one cell for each key. Its key lists must follow the order of the column
 * specifications, since nothing else ties a key to its heading.
 */
#include "domain/reports/schedule.hpp"

#include <string>

namespace kv {

namespace {

using K = ReportColKind;

const ReportColumnSpec kEvColumns{{"Month", K::Text}, {"PV", K::Money},    {"EV", K::Money}, {"AC", K::Money},
                                  {"Paid", K::Money}, {"SPI", K::Number}, {"CPI", K::Number}};

// layout_cash_flow clears the two cumulative columns by their positions, 8 and 9, so inserting or
// moving a column here means changing those indexes too.
const ReportColumnSpec kCashColumns{{"Month", K::Text},      {"Gross", K::Money},     {"Retention", K::Money},
                                    {"Recovery", K::Money},  {"Net", K::Money},       {"VAT", K::Money},
                                    {"Advance", K::Money},   {"Receipts", K::Money},  {"Cum. gross", K::Money},
                                    {"Cum. receipts", K::Money}};

const ReportColumnSpec kHealthColumns{{"Check", K::Text},   {"Found", K::Number},  {"Of", K::Number},
                                      {"Value", K::Number}, {"Target", K::Text},   {"Result", K::Text}};

// The text under `key`; empty for a missing key, null or a value of another kind.
std::string text(const Json& record, const char* key) {
  auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Takes JSON integers only: 12 gives "12", while 12.5 or the string "12" gives the empty text.
std::string whole(const Json& record, const char* key) {
  auto it = record.find(key);
  return it != record.end() && it->is_number_integer() ? std::to_string(it->get<long long>()) : std::string();
}

// Returns a reference, not a copy. The fallback is static so that it outlives the call; otherwise
// the result is valid only as long as the record.
const Json& list(const Json& record, const char* key) {
  static const Json kEmpty = Json::array();
  auto it = record.find(key);
  return it != record.end() && it->is_array() ? *it : kEmpty;
}

std::vector<ReportRow> rows_of(const Json& items, std::initializer_list<const char*> keys) {
  std::vector<ReportRow> rows;
  rows.reserve(items.size());
  for (const Json& item : items) {
    ReportRow row;
    for (const char* key : keys) row.push_back(text(item, key));
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

void layout_earned_value(ReportDoc& doc, const Json& view) {
  doc.blocks.push_back(ReportFields{{{"BAC", text(view, "bac")},
                                     {"EAC", text(view, "eac")},
                                     {"VAC", text(view, "vac")},
                                     {"TCPI", text(view, "tcpi")},
                                     {"SPI", text(view, "spi")},
                                     {"CPI", text(view, "cpi")}}});
  doc.blocks.push_back(
      make_table(kEvColumns, rows_of(list(view, "rows"), {"month", "pv", "ev", "ac", "paid", "spi", "cpi"})));
}

void layout_cash_flow(ReportDoc& doc, const Json& view) {
  ReportTable table = make_table_with_total(
      kCashColumns, rows_of(list(view, "rows"), {"month", "gross", "retention", "recovery", "net", "vat", "advance",
                                                 "receipts", "cumGross", "cumReceipts"}));
  // Without months there is no total row to clear. The cumulative columns are already running
  // sums: months of 100 and 150 run 100, 250, and adding those would show 350 for a gross of 250.
  if (table.total) {
    (*table.total)[8].clear();
    (*table.total)[9].clear();
  }
  doc.blocks.push_back(std::move(table));
}

void layout_health_check(ReportDoc& doc, const Json& view) {
  // Without a schedule object the subtitle keeps whatever the caller set.
  if (auto schedule = view.find("schedule"); schedule != view.end() && schedule->is_object()) {
    doc.subtitle = text(*schedule, "sourceFile") + " · data date " + text(*schedule, "dataDate");
  }
  std::vector<ReportRow> rows;
  for (const Json& check : list(view, "checks")) {
    const std::string threshold = text(check, "threshold");
    // A check that has no "pass" entry counts as not passed.
    const bool pass = check.value("pass", false);
    // The "info" threshold is tested first, so such a check is shown as "info" whatever its pass
    // flag says.
    rows.push_back({text(check, "name"), whole(check, "count"), whole(check, "base"), text(check, "value"), threshold,
                    threshold == "info" ? "info" : pass ? "pass" : "fail"});
  }
  doc.blocks.push_back(make_table(kHealthColumns, std::move(rows)));
  std::string bills;
  for (const Json& name : list(view, "billsWithoutCurves")) {
    if (!name.is_string()) continue;
    // The separator goes before each name but the first, so "A" and "B" give "A, B" and an empty
    // list gives an empty text.
    bills += (bills.empty() ? "" : ", ") + name.get<std::string>();
  }
  // Field values have no column kind to tell the viewer they are money, so the amounts are grouped
  // here: "1234567.5" becomes "1,234,567.50". A missing amount stays empty.
  doc.blocks.push_back(
      ReportFields{{{"BOQ items not linked to activities", whole(view, "itemsNotLinked") + " of " + whole(view, "itemsTotal")},
                    {"Cost loaded in the schedule", group_thousands(text(view, "costLoaded"), true)},
                    {"BOQ total (revised)", group_thousands(text(view, "boqTotal"), true)},
                    {"Bills without curves", bills}}});
}

}  // namespace kv
