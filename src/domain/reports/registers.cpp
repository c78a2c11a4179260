/*
 * Lays out a register, the notices and the issues as one table each, appended to the document. The
 * notice and issue tables have fixed columns, while a register's columns come from its definition:
 * register_report_columns picks them and register_report_kind maps their kinds. The same picked
 * list then drives the header, the rows and the total row, which keeps the three aligned.
 */
#include "domain/reports/registers.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "domain/status_labels.hpp"

namespace kv {

namespace {

using K = ReportColKind;

// Matched against the column's key, not its label. Long columns under other keys are left out of
// the report.
constexpr std::array<std::string_view, 5> kKeptLongTexts{"work", "event", "reason", "subject", "description"};

const ReportColumnSpec kNoticeColumns{{"No.", K::Text},   {"Subject", K::Text},  {"Clause", K::Text},
                                      {"To", K::Text},    {"Event", K::Date},    {"Time-bar", K::Date},
                                      {"Sent", K::Date},  {"Status", K::Text}};

const ReportColumnSpec kIssueColumns{{"Level", K::Text},  {"Issue", K::Text},       {"Detail", K::Text},
                                     {"Status", K::Text}, {"Assigned to", K::Text}, {"Raised", K::Date}};

}  // namespace

// The pointers refer into def.cols, so the definition must outlive the returned list and its
// columns must not be changed meanwhile.
std::vector<const ColDef*> register_report_columns(const RegisterDef& def) {
  std::vector<const ColDef*> kept;
  for (const ColDef& col : def.cols) {
    if (col.kind == ColKind::Long &&
        std::find(kKeptLongTexts.begin(), kKeptLongTexts.end(), col.key) == kKeptLongTexts.end()) {
      continue;
    }
    kept.push_back(&col);
  }
  return kept;
}

// Number and Int share one report kind. Kinds not named here, the long texts among them, are shown
// as text.
ReportColKind register_report_kind(ColKind kind) {
  switch (kind) {
    case ColKind::Number:
    case ColKind::Int: return K::Number;
    case ColKind::Money: return K::Money;
    case ColKind::Date: return K::Date;
    case ColKind::Pct: return K::Pct;
    default: return K::Text;
  }
}

void layout_register(ReportDoc& doc, const RegisterView& view) {
  // view.def is dereferenced unchecked, so the view must carry its definition.
  const std::vector<const ColDef*> kept = register_report_columns(*view.def);
  ReportTable table;
  table.columns.push_back({"Ref.", K::Text});
  for (const ColDef* col : kept) table.columns.push_back({std::string(col->label), register_report_kind(col->kind)});
  table.columns.push_back({"Status", K::Text});
  // A key missing from the values gives an empty cell rather than a shorter row, so the later
  // cells stay under their headings.
  auto value = [](const RegisterValues& values, std::string_view key) {
    auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
  };
  for (const RegisterRowView& row : view.rows) {
    ReportRow cells{row.ref};
    for (const ColDef* col : kept) cells.push_back(value(row.values, col->key));
    cells.push_back(row.status);
    table.rows.push_back(std::move(cells));
  }
  const bool has_money = std::any_of(kept.begin(), kept.end(), [](const ColDef* c) { return c->kind == ColKind::Money; });
  if (!table.rows.empty() && has_money) {
    ReportRow total{"Total"};
    // Totals are taken from the view, not added up from the cells. A money column the view has no
    // total for stays empty.
    for (const ColDef* col : kept) total.push_back(col->kind == ColKind::Money ? value(view.totals, col->key) : "");
    // The empty cell under "Status" brings the total row to the same length as the others.
    total.emplace_back();
    table.total = std::move(total);
  }
  doc.blocks.push_back(std::move(table));
}

void layout_notices(ReportDoc& doc, const std::vector<Notice>& notices) {
  std::vector<ReportRow> rows;
  rows.reserve(notices.size());
  for (const Notice& n : notices) {
    // A draft may already carry a date, which is held back here because the notice has not been
    // sent.
    const std::string sent = n.status == "draft" ? std::string() : n.date.value_or(std::string());
    rows.push_back({n.no, n.subject, n.clause, n.recipient, n.event_date.value_or(std::string()),
                    n.time_bar.value_or(std::string()), sent, status_label(StatusKind::Notice, n.status)});
  }
  doc.blocks.push_back(make_table(kNoticeColumns, std::move(rows)));
}

void layout_issues(ReportDoc& doc, const std::vector<control::IssueRow>& issues) {
  std::vector<ReportRow> rows;
  for (const control::IssueRow& i : issues) {
    // Compared with the raw status, before status_label turns it into the text shown.
    if (i.status == "resolved" || i.status == "closed") continue;
    rows.push_back({i.level, i.title, i.detail, status_label(StatusKind::Issue, i.status), i.assignee.value_or(std::string()),
                    i.created_at.substr(0, 10)});
  }
  doc.blocks.push_back(make_table(kIssueColumns, std::move(rows)));
}

}  // namespace kv
