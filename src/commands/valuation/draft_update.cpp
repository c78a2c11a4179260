// update_draft: a draft's applied quantities from measurement, cost-plus
// costs, time charges, provisional sums, milestones, the engineering bill and
// subcontract certificates.
#include "commands/valuation/draft_update.hpp"

#include "base/type_desc.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>

#include "auth/gate.hpp"
#include "commands/change/engineering.hpp"
#include "commands/families.hpp"
#include "commands/valuation/valuation.hpp"
#include "domain/valuation/fields.hpp"
#include "repo/change/ps_sums.hpp"
#include "repo/valuation/draft_sources.hpp"
#include "repo/site/expenses.hpp"
#include "repo/site/measured_qty.hpp"
#include "repo/project_version.hpp"

namespace kv {

namespace {

// The order of the application checks, which differs between sources (the
// entry's rule has checked access before any of them).
enum class Checks { CutoffStatus, StatusCutoff, Status };

// What check_draft hands to each source: the project to read records for and the date to read them
// up to.
struct Draft {
  std::int32_t project_id = 0;
  std::string cutoff;  // written YYYY-MM-DD, or as stored for subcontracts
};

// Loads the application and refuses it unless it is a draft, before a source reads any of its
// records. The order decides which message the user gets when both the status and the cut-off are
// bad: CutoffStatus reports the date, StatusCutoff the status. A new source must pick Status only
// if it can work with the cut-off as stored.
Result<Draft> check_draft(Call& call, std::int32_t period_id, Checks order) {
  const DraftTarget target = KV_TRY(read_draft_target(*call.gate->connection, period_id));
  // The cut-off starts as the stored text; only the cutoff check below replaces it with the parsed
  // and rewritten date.
  Draft draft{target.project_id, target.cutoff};
  // The two checks are lambdas so that the switch can run them in either order, or leave this one
  // out.
  auto cutoff = [&]() -> Result<void> {
    draft.cutoff = date_text(KV_TRY(parse_date_field(target.cutoff, "Cut-off")));
    return ok();
  };
  auto status = [&]() -> Result<void> {
    if (target.status != "draft") {
      return fail(CommandError::invalid("This updates the applied quantities of a draft application."));
    }
    return ok();
  };
  switch (order) {
    case Checks::CutoffStatus:
      KV_CHECK(cutoff());
      KV_CHECK(status());
      break;
    case Checks::StatusCutoff:
      KV_CHECK(status());
      KV_CHECK(cutoff());
      break;
    case Checks::Status:
      KV_CHECK(status());
      break;
  }
  return draft;
}

// An edit of the applied side only, so the certified quantity is not addressed. The quantity
// travels as text, the form a QtyEdit carries.
QtyEdit applied(std::int32_t item_id, const Decimal& qty) {
  QtyEdit edit;
  edit.item_id = item_id;
  edit.which = Which::Sub;
  edit.qty = decimal_text(qty);
  return edit;
}

// V ÷ rate to four places; 0 for an item without a rate.
Decimal per_rate(const Decimal& value, const Decimal& rate) {
  // Without this the division below would have no result to dereference. With a rate of 3, a value
  // of 200 gives 66.6667; with a rate of 0 it gives 0, whatever the value.
  if (rate.is_zero()) return Decimal();
  return *value.checked_div(rate, 4, Rounding::HalfAwayFromZero);
}

// Remeasured and schedule-of-rates items take the quantity measured on site up
// to the cut-off; an item with nothing measured keeps its applied quantity.
Result<std::int32_t> update_from_measurement(Call& call, std::int32_t period_id, std::int32_t version) {
  const Draft draft = KV_TRY(check_draft(call, period_id, Checks::CutoffStatus));
  Connection& conn = *call.gate->connection;
  const MeasuredQuantities measured = KV_TRY(measured_qty_by_item(conn, draft.project_id, draft.cutoff));
  // Certified quantities are loaded once and looked up per item, to refuse a measurement that
  // falls below them.
  const auto certified = KV_TRY(read_certified_before(conn, period_id));
  std::vector<QtyEdit> edits;
  for (const DraftItem& item : KV_TRY(read_draft_items(conn, draft.project_id))) {
    // Other bases have sources of their own, so a measurement recorded against such an item is
    // ignored here.
    if (item.basis != "remeasure" && item.basis != "sor") continue;
    auto qty = measured.find(item.id);
    if (qty == measured.end()) continue;
    // Below what a certificate already holds the application would claim back
    // work certified: the user corrects the sheets or types the quantity.
    if (auto held = certified.find(item.id); held != certified.end() && qty->second < held->second.qty) {
      // One item is enough to stop the whole update: the edits are saved only after the loop, so
      // nothing has been written yet. Measured 40 against 45 certified fails; 45 against 45
      // passes, as the comparison is strict.
      return fail(CommandError::invalid("The quantity measured for " + held->second.ref + " to the cut-off, " +
                                        decimal_text(qty->second) + ", is below the " + decimal_text(held->second.qty) +
                                        " already certified. Nothing was updated: correct the measurement sheets, "
                                        "or type the applied quantity."));
    }
    edits.push_back(applied(item.id, qty->second));
  }
  return apply_draft_edits(call, period_id, version, edits);
}

// Cost-plus items: the actual cost to the cut-off with the item's fee, at its rate.
Result<std::int32_t> update_from_cost_plus(Call& call, std::int32_t period_id, std::int32_t version) {
  const Draft draft = KV_TRY(check_draft(call, period_id, Checks::CutoffStatus));
  Connection& conn = *call.gate->connection;
  const auto expenses = KV_TRY(expenses_by_item(conn, draft.project_id));
  // Stands in for the expenses of an item that has none. It is declared outside the loop so that
  // both arms of the conditional below name an existing list.
  const std::vector<ItemExpense> none;
  std::vector<QtyEdit> edits;
  for (const DraftItem& item : KV_TRY(read_draft_items(conn, draft.project_id))) {
    if (item.basis != "cost") continue;
    auto own = expenses.find(item.id);
    // Unlike measurement, an item without records is not skipped: it still gets an edit, worked
    // out from the empty list, which replaces whatever was applied before.
    const Decimal cost = cost_to_date(own == expenses.end() ? none : own->second, draft.cutoff);
    // The fee is a percentage on top of the cost, and the sum is rounded to cents before it is
    // turned into a quantity. A cost of 1000 with a fee of 10 gives 1100.00; at a rate of 250 the
    // applied quantity is 4.4.
    const Decimal value = round2(cost * (Decimal(1) + item.fee_pct / Decimal(100)));
    edits.push_back(applied(item.id, per_rate(value, item.rate)));
  }
  return apply_draft_edits(call, period_id, version, edits);
}

// Time-charged items: attendance up to the cut-off, priced row by row and then expressed as a
// quantity at the item's own rate. Each row carries its own rate, so the units cannot simply be
// added up and applied.
Result<std::int32_t> update_from_time_charge(Call& call, std::int32_t period_id, std::int32_t version) {
  const Draft draft = KV_TRY(check_draft(call, period_id, Checks::CutoffStatus));
  Connection& conn = *call.gate->connection;
  const AttendanceRows attendance = KV_TRY(read_attendance(conn, draft.project_id, draft.cutoff));
  std::vector<QtyEdit> edits;
  for (const DraftItem& item : KV_TRY(read_draft_items(conn, draft.project_id))) {
    if (item.basis != "pmc") continue;
    // Stays zero for an item without attendance, which therefore gets an applied quantity of 0
    // instead of keeping its old one.
    Decimal value;
    if (auto rows = attendance.find(item.id); rows != attendance.end())
      for (const auto& [units, rate] : rows->second) value += units * rate;
    // Rounding happens once, on the total and not per row. Rows of 8 units at 50 and 4 at 75 give
    // 700.00; at an item rate of 200 that is 3.5.
    edits.push_back(applied(item.id, per_rate(round2(value), item.rate)));
  }
  return apply_draft_edits(call, period_id, version, edits);
}

// Milestone and stage items are all or nothing: the full BOQ quantity once the date is reached,
// otherwise 0. A quantity applied earlier is therefore taken back to 0 if its date moves past the
// cut-off.
Result<std::int32_t> update_from_milestones(Call& call, std::int32_t period_id, std::int32_t version) {
  const Draft draft = KV_TRY(check_draft(call, period_id, Checks::StatusCutoff));
  Connection& conn = *call.gate->connection;
  const auto milestones = KV_TRY(read_milestones(conn, draft.project_id));
  // Dereferenced without a test because check_draft has just rewritten the cut-off from a parsed
  // date. That holds only for the orders that include the cut-off check, so this source must not
  // change to Checks::Status.
  const CalendarDate cutoff = *read_date(draft.cutoff);
  // A missing or unreadable date counts as not reached; a date on the cut-off day itself counts as
  // reached.
  auto reached = [&](const std::optional<std::string>& date) {
    auto day = date ? read_date(*date) : std::nullopt;
    return day && *day <= cutoff;
  };
  std::vector<QtyEdit> edits;
  for (const DraftItem& item : KV_TRY(read_draft_items(conn, draft.project_id))) {
    auto entry = milestones.find(item.id);
    // An item without a milestone entry keeps its applied quantity, whatever its basis.
    if (entry == milestones.end()) continue;
    if (item.basis == "milestone") {
      // A milestone needs both the achieved date and the evidence: achieved in time but without
      // evidence, it is still applied at 0.
      const bool paid = reached(entry->second.achieved) && entry->second.evidenced;
      edits.push_back(applied(item.id, paid ? item.qty : Decimal()));
    } else if (item.basis == "stage") {
      // Stage items go by the planned date, not the achieved one, and need no evidence.
      edits.push_back(applied(item.id, reached(entry->second.planned) ? item.qty : Decimal()));
    }
  }
  return apply_draft_edits(call, period_id, version, edits);
}

// Each PS and PC sum at the value instructed up to the cut-off, whatever its
// basis. The sum keeps that amount to the cent; its quantity is the amount at
// its rate.
Result<std::int32_t> update_from_ps(Call& call, std::int32_t period_id, std::int32_t version) {
  const Draft draft = KV_TRY(check_draft(call, period_id, Checks::StatusCutoff));
  Connection& conn = *call.gate->connection;
  std::vector<QtyEdit> edits;
  for (const change::PsItem& item : KV_TRY(change::load_ps_items(conn, draft.project_id))) {
    QtyEdit edit;
    edit.item_id = item.id;
    edit.which = Which::Sub;
    // The amount goes in as a value instead of through per_rate, because a quantity of four places
    // can lose money. An amount of 1000.00 at a rate of 30000 would be 0.0333, which is worth only
    // 999.00.
    edit.value = money_text_from_c(KV_TRY(change::instructed_c_to(conn, item.id, draft.cutoff)));
    edits.push_back(std::move(edit));
  }
  return apply_draft_edits(call, period_id, version, edits);
}

// Stage items at their stage's progress: BOQ quantity × progress %, to 4 places.
Result<std::int32_t> update_from_engineering(Call& call, std::int32_t period_id, std::int32_t version) {
  const Draft draft = KV_TRY(check_draft(call, period_id, Checks::StatusCutoff));
  // Needs read access to the engineering bill, which source_reads adds to the command's rule for
  // this source alone.
  const change::EngView view = KV_TRY(load_eng_view(call, draft.project_id, draft.cutoff));
  Connection& conn = *call.gate->connection;
  std::unordered_map<std::int32_t, Decimal> quantities;
  // Indexed by item id because the loop below runs over stages, not items, and each stage only
  // names its item.
  for (const DraftItem& item : KV_TRY(read_draft_items(conn, draft.project_id))) quantities.emplace(item.id, item.qty);
  std::vector<QtyEdit> edits;
  for (const change::EngStage& stage : view.stages) {
    // A stage linked to no BOQ item, or to one that is not among the draft's items, is passed
    // over. The item's basis is not looked at: the link alone decides.
    auto qty = stage.boq_item_id ? quantities.find(*stage.boq_item_id) : quantities.end();
    if (qty == quantities.end()) continue;
    // For example, a quantity of 12.5 at 40 % progress gives 5. The multiplication comes first and
    // the rounding last, so no precision is dropped in between.
    edits.push_back(applied(qty->first, (qty->second * stage.progress_pct / Decimal(100)).round_dp(4)));
  }
  return apply_draft_edits(call, period_id, version, edits);
}

using SourceUpdate = Result<std::int32_t> (*)(Call&, std::int32_t period_id, std::int32_t version);

// Each source the draft takes its applied quantities from, and its update.
constexpr std::array<std::pair<std::string_view, SourceUpdate>, 7> kSources = {{
    {"measurement", update_from_measurement},
    {"costPlus", update_from_cost_plus},
    {"timeCharge", update_from_time_charge},
    {"ps", update_from_ps},
    {"milestones", update_from_milestones},
    {"engineering", update_from_engineering},
    {"subcontracts", apply_subcontract_quantities},
}};

// Looks the source up, lets its function check and write, then reads the project version back. The
// functions return only the number of edits, so the version has to be fetched afterwards to
// include the change just made; when there were no edits it is simply the current one.
Result<Json> update_draft(Call& call) {
  const std::string source = call.args.text("source");
  // An exact match, case included: "costPlus" is found, "costplus" is an unknown source. An
  // unknown one is refused before the database is touched.
  const auto found =
      std::find_if(kSources.begin(), kSources.end(), [&](const auto& entry) { return entry.first == source; });
  if (found == kSources.end()) return fail(CommandError::invalid("Unknown source."));
  const std::int32_t period_id = call.args.integer("periodId");
  const std::int32_t version = call.args.integer("version");
  const std::int32_t items = KV_TRY(found->second(call, period_id, version));
  Connection& conn = *call.gate->connection;
  const std::int32_t project_id = KV_TRY(project_of_any_period(conn, period_id));
  DraftUpdate reply{KV_TRY(project_version(conn, project_id)), items};
  return record_json(reply);
}

// Constructed at program start for the effect of its constructor; nothing refers to it by name.
const TypeRegistration kDraftUpdateType{described_type<DraftUpdate>()};

}  // namespace

Result<std::int32_t> apply_draft_edits(Call& call, std::int32_t period_id, std::int32_t expected_version,
                                       const std::vector<QtyEdit>& edits) {
  // A source that finds nothing to update is a success with 0 items, not an error, even if the
  // caller's version is out of date.
  if (edits.empty()) return 0;
  KV_CHECK(save_period_quantities(call, period_id, expected_version, edits));
  return static_cast<std::int32_t>(edits.size());
}

// Checks only the status, so the cut-off reaches the query exactly as stored, without being parsed
// or rewritten. Items are taken from the linked certificates whatever their basis, and an item
// without a linked line gets no edit.
Result<std::int32_t> apply_subcontract_quantities(Call& call, std::int32_t period_id, std::int32_t expected_version) {
  const Draft draft = KV_TRY(check_draft(call, period_id, Checks::Status));
  const auto sums = KV_TRY(read_subcontract_quantities(*call.gate->connection, draft.project_id, draft.cutoff));
  std::vector<QtyEdit> edits;
  for (const auto& [item_id, qty] : sums) edits.push_back(applied(item_id, qty));
  return apply_draft_edits(call, period_id, expected_version, edits);
}

namespace {

// The engineering source reads the project's engineering view.
std::span<const AccessRule::Also> source_reads(const Args& args) {
  // Static because the function returns a span over it: a local array would be gone by the time
  // the access check reads it.
  static constexpr AccessRule::Also kEngineering[] = {{"engineering_bill", Level::Read}};
  if (args.opt_text("source") == "engineering") return kEngineering;
  return {};
}

}  // namespace

// The base rule asks for write access through the period's row; source_reads then adds what the
// chosen source needs. The parameter names here must match those that update_draft and
// source_reads ask for.
void add_draft_update_commands(CommandList& t) {
  t.push_back({.name = "update_draft",
               .params = {{"periodId", "i32"}, {"version", "i32"}, {"source", "string"}},
               .result = "DraftUpdate",
               .body = update_draft,
               .access = AccessRule{.window = "payment_applications",
                                    .level = Level::Write,
                                    .row_arg = "periodId",
                                    .row_table = "periods",
                                    .also_of = source_reads}
                             .also("projects")});
}

}  // namespace kv
