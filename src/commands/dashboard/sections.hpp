#pragma once
// The seventeen sections of one project's dashboard, built from its figures
// and the source views they were read from.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/command.hpp"
#include "base/json.hpp"
#include "commands/projects/project_reads.hpp"
#include "domain/boq/records.hpp"
#include "domain/change/variation_records.hpp"
#include "domain/dashboard/figures.hpp"
#include "domain/schedule/earned_value.hpp"
#include "repo/change/ps_sums.hpp"
#include "repo/dashboard/view.hpp"
#include "repo/valuation/period_detail.hpp"

namespace kv::dash {

// What the figures were read from, kept for the sections.
struct DashboardSources {
  std::chrono::sys_days cutoff{};
  std::optional<std::chrono::sys_days> start, completion;
  Decimal retention_pct;
  Decimal other_deductions;  // line K of the latest certificate
  Decimal submitted_vos;
  std::vector<boq::BillRow> bills;
  std::size_t items = 0;  // of the BOQ, whose rounded values the certificate's bills add
  std::vector<change::VariationRow> variations;        // dated on or before the cut-off
  std::vector<PeriodSummary> periods;          // at the cut-off
  std::vector<PeriodBill> certificate_bills;   // of the latest certificate
  std::optional<Decimal> certificate_gross;    // its gross value to date (line D)
  std::vector<EvMonth> ev_rows;
  std::optional<std::string> spi;              // of the cut-off month's row
  std::vector<change::SumRow> sums;
  Json subcontracts = Json::array();
  ValueRows early_warnings, anticipated, concerns, remarks, other;
  // Section key -> the text that says why its source could not be read ("Not
  // available to this profile." for an access refusal, else with the read's
  // own message); such a section says so instead of showing figures it does not have.
  std::map<std::string, std::string> unread;
};

// `reads` are the build's shared reads of the project (the CVR comes from them).
std::vector<DashSection> project_sections(Call& call, ProjectReads& reads, const ProjectFigures& f,
                                          const DashboardSources& s);

}  // namespace kv::dash
