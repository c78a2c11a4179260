#pragma once
// The eighteen checks of a commercial audit in five families, over plain
// records read to the audit cut-off. Texts that do not read as numbers count
// 0, missing values are empty; the checks raise no errors of their own.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/decimal.hpp"
#include "domain/audit/records.hpp"
#include "domain/registers/register_values.hpp"
#include "domain/reports/report_doc.hpp"

namespace kv::audit {

struct AuditApplication {
  std::int32_t no = 0;
  std::string status;
  bool hist_only = false;
  std::optional<std::string> gross_certified;
};

// An item line of the latest application to the cut-off (decimal texts).
struct AuditAppItem {
  std::int32_t item_id = 0;
  bool is_summary = false;
  std::string sub, sub_value;    // applied quantity and value to date
  std::string appr, appr_value;  // certified quantity and value to date
};

struct AuditRegisterRow {
  std::string ref;
  std::string status;
  RegisterValues values;
};

struct AuditSum {
  std::string ref;
  std::string kind;  // "ps" or "pc"
  std::int32_t item_id = 0;
  std::string allowance, instructed, certified, adjustment;
};

// A subcontract line paired by position with the line of the chosen certificate.
struct AuditScPair {
  std::optional<std::int32_t> boq_item_id;
  std::string line_qty_sc;  // the subcontract line's quantity
  std::string reference;    // the certificate line's
  std::string line_qty;     // the certificate line's subcontract quantity
  std::string rate;
  std::string qty_cum;
  bool over = false;
};

struct AuditSubcontract {
  std::string ref;
  std::string cert_no;
  std::vector<AuditScPair> pairs;
};

struct AuditInputs {
  std::unordered_map<std::int32_t, Decimal> boq_rate;  // item id -> rate
  std::unordered_map<std::int32_t, Decimal> boq_qty;   // item id -> quantity
  std::vector<AuditApplication> applications;          // to the cut-off, in order
  std::vector<AuditAppItem> latest_items;              // of the last of them
  std::unordered_map<std::int32_t, Decimal> measured;  // to the cut-off
  std::vector<std::pair<std::string, std::string>> unintegrated_variations;  // ref, title
  std::vector<AuditRegisterRow> dayworks, claims, contra;
  Decimal final_account_statement;
  std::vector<AuditSum> sums;
  std::vector<AuditSubcontract> subcontracts;
  std::unordered_map<std::int32_t, Decimal> spend;         // item id -> spend to the cut-off
  std::unordered_map<std::int32_t, Decimal> lowest_quote;  // item id -> lowest quotation total
};

// Every finding of the five families, in the order of evaluation (revenue,
// final account, subcontract, PS / PC, dayworks), amounts as push_finding keeps them.
std::vector<AuditFinding> audit_findings(const AuditInputs& in);

// The final account statement of its report: the second cell of the total row
// of the first table whose total row has at least two cells; 0 without one.
Decimal final_account_statement(const ReportDoc& doc);

// Money in sentences: two decimals (half away from zero) with thousands commas.
std::string money_words(const Decimal& value);

}  // namespace kv::audit
