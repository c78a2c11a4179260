// The valuation basis summary and the time-related items of a draft.
#include <array>
#include "repo/record.hpp"
#include <unordered_map>

#include "auth/gate.hpp"

#include "base/type_desc.hpp"
#include "commands/families.hpp"
#include "commands/valuation/valuation.hpp"
#include "domain/boq/cells.hpp"
#include "domain/valuation/fields.hpp"
#include "domain/valuation/time_related.hpp"

namespace kv {

namespace {

// One sentence per basis, in the order of boq::kValuationBases.
constexpr std::array<std::string_view, 11> kExplanations = {
    "Executed quantity to date × BOQ rate. May exceed the BOQ quantity (flagged).",
    "Percentage complete × item quantity. Above 100 % is flagged and not payable.",
    "Nothing until the milestone is achieved and evidenced, then the full item.",
    "The full item once the stage date is on or before the cut-off.",
    "The full item once the linked schedule activity is complete.",
    "Item × elapsed months ÷ total months (time-related preliminaries).",
    "Value of instructions issued and expended against the provisional or prime cost sum.",
    "Actual cost to the cut-off plus the fee percentage.",
    "Ordered and measured quantities to the cut-off × scheduled rate.",
    "Attendance units × position rate (time charge).",
    "Stage progress from deliverables (submitted / approved).",
};

// The texts are views, not copies. They point into kValuationBases and kExplanations, which
// outlive every row; a view of a temporary string would dangle.
struct BasisRow {
  std::string_view key, explanation;
  std::int32_t items = 0;
  Decimal amount;
};

}  // namespace

// The amount goes out as decimal text with two places rather than as a JSON number, so no binary
// rounding creeps into money.
template <>
struct Describe<BasisRow> {
  static constexpr std::string_view path = "repo::periods::BasisRow";
  static constexpr auto fields =
      std::tuple{Field{"key", &BasisRow::key}, Field{"explanation", &BasisRow::explanation},
                 Field{"items", &BasisRow::items}, Field{"amount", &BasisRow::amount, {}, AsText<decimal_text_2dp>{}}};
};

namespace {

// Counts the project's items per basis and adds up their value in one pass, then lists the bases
// in the fixed order of boq::kValuationBases. The amount is the full quantity times rate, not the
// part executed so far.
Result<Json> basis_summary(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const ValuationData data = KV_TRY(load_valuation(call, project_id));
  struct Tally {
    std::int32_t items = 0;
    Decimal amount;
  };
  std::unordered_map<std::string, Tally> tallies;
  for (const ValuationItem& item : data.items) {
    // Summary lines are no priced items of their own; counting them would inflate both the number
    // and the amount.
    if (item.is_summary) continue;
    Tally& t = tallies[item.basis];
    ++t.items;
    // Each item is rounded before it is added, so the total equals the sum of the item amounts as
    // shown. Two items of 1.004 give 1.00 + 1.00 = 2.00, where rounding only the sum would give
    // 2.01.
    t.amount += round2(item.qty * item.rate);
  }
  Json rows = Json::array();
  // One index serves both arrays, so a basis added to kValuationBases needs its sentence at the
  // same place in kExplanations.
  for (std::size_t i = 0; i < boq::kValuationBases.size(); ++i) {
    // The lookup creates a zero tally for a basis no item uses, so that basis still gets a row
    // with 0 items and amount 0.
    const Tally t = tallies[std::string(boq::kValuationBases[i])];
    rows.push_back(record_json(BasisRow{boq::kValuationBases[i], kExplanations[i], t.items, round2(t.amount)}));
  }
  return rows;
}

const TypeRegistration kBasisRowType{described_type<BasisRow>()};

// Works out the quantity of every time-based item at the period's cut-off and saves them all in
// one call. The answer is the number of items sent for saving.
Result<Json> apply_time_related(Call& call) {
  const std::int32_t period_id = call.args.integer("periodId");
  // The caller names only the period, so its project is looked up before the valuation can be
  // loaded.
  const std::int32_t project_id = KV_TRY(project_of_period(*call.gate->connection, period_id));
  const ValuationData data = KV_TRY(load_valuation(call, project_id));
  auto found = period_position(data, period_id);
  if (!found) return fail(CommandError::not_found(kPeriodNotFound));
  // Both dates are optional in the terms and are dereferenced below, so this test must stay ahead
  // of the parsing.
  if (!data.terms.start || !data.terms.completion) {
    return fail(CommandError::invalid(
        "Set the contract start and completion dates first (Project → Contract and cut-off calendar)."));
  }
  const CalendarDate start = KV_TRY(parse_date_field(*data.terms.start, "Start"));
  const CalendarDate completion = KV_TRY(parse_date_field(*data.terms.completion, "Completion"));
  // The cut-off comes from the row of the requested period; start and completion are the
  // contract's and the same for all periods.
  const CalendarDate cutoff = KV_TRY(parse_date_field(data.rows[*found].cutoff, "Cut-off"));
  std::vector<QtyEdit> edits;
  for (const ValuationItem& item : data.items) {
    if (item.is_summary || item.basis != "time") continue;
    QtyEdit edit;
    edit.item_id = item.id;
    edit.which = Which::Sub;
    // The quantity travels as decimal text, the form QtyEdit takes, and so keeps its exact digits.
    edit.qty = decimal_text(time_related_quantity(item.qty, start, completion, cutoff));
    edits.push_back(std::move(edit));
  }
  // Without time-based items nothing is saved and the version argument isn't even read; the answer
  // is 0.
  if (edits.empty()) return Json(0);
  // The caller's version is handed on with the edits, and a failed save returns its error instead
  // of a count.
  KV_CHECK(save_period_quantities(call, period_id, call.args.integer("version"), edits));
  return Json(static_cast<std::int32_t>(edits.size()));
}

}  // namespace

// apply_time_related changes quantities, so it needs Write on "payment_applications", while Read
// is enough on "projects". Its rule starts from periodId because the command has no project
// argument.
void add_valuation_basis_commands(CommandList& t) {
  t.push_back({.name = "basis_summary",
               .params = {{"projectId", "i32"}},
               .result = "list<BasisRow>",
               .body = basis_summary,
               .access = AccessRule{"valuation_basis", Level::Read, "projectId"}.also("projects")});
  t.push_back({.name = "apply_time_related",
               .params = {{"periodId", "i32"}, {"version", "i32"}},
               .result = "i32",
               .body = apply_time_related,
               .access = row_access("projects", Level::Read, "periodId", "periods").also("payment_applications", Level::Write)});
}

}  // namespace kv
