// The demo projects: three invented projects that give every screen something
// to show. Each record goes through the operation a user's screen calls, with
// the administrator's session, so it passes the same checks, version guard and
// audit; the project version is read just before every write. The values are
// fixed: dates are calendar constants, never today, and every quantity, rate
// and amount comes from a seeded sequence, so two workspaces get the same data
// apart from ids and time stamps.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "auth/gate.hpp"
#include "base/decimal.hpp"
#include "base/ready_json.hpp"
#include "commands/families.hpp"
#include "commands/operation_call.hpp"
#include "commands/projects/projects.hpp"
#include "commands/boq/workbook_family.hpp"
#include "domain/calendar_date.hpp"
#include "domain/registers/register_defs.hpp"
#include "repo/db_helpers.hpp"
#include "repo/project_version.hpp"

namespace kv {

namespace {

using std::chrono::days;
using std::chrono::sys_days;

// The counts that shape one demo project.
struct DemoRecipe {
  // The measured rows are shared out evenly and the last bill takes the remainder: 37 rows over 4
  // bills give 10, 10, 10 and 7.
  int bills = 4;
  // Counts the sum rows too, so it must not be below sum_rows: 40 rows with 3 sums leave 37
  // measured ones.
  int boq_rows = 40;
  int sum_rows = 3;
  int applications = 4;
  // The first applications to be paid. A payment follows a certification, and the last two
  // applications of a project are never certified, so a value above applications - 2 adds no
  // payment.
  int paid_applications = 1;
  int variations = 6;
  // The first this many variations are approved; of the later ones, those whose index divides by 3
  // get no transition and the others are submitted.
  int approved_variations = 3;
  int sheets = 12;
  int irs = 12;
  int subcontracts = 4;
  // An upper limit per subcontract. Every third subcontract, counted from the first, gets one
  // fewer, and none gets more than applications - 1.
  int certificates = 2;
  int notices = 4;
  int register_rows = 4;
  int expenses = 20;
  int quoted_items = 8;
  int rate_analyses = 4;
  int staff = 8;
  // Counted from the first of the last application's month and cut off where that month ends, so
  // values above 31 add nothing.
  int attendance_days = 20;
  int tasks = 6;

  // The length of the works in months, which sets the completion date and the scale of the
  // progress curve. It exceeds the applications by at least 6, so the last application never
  // reaches full progress; 4 applications give max(4, 12) + 6 = 18.
  int duration() const { return std::max(applications, 12) + 6; }
};

// The start must be a readable calendar date, because the generator takes the parsed value without
// a fallback. The seed fixes the project's whole sequence of draws.
struct DemoProject {
  std::string_view code;
  std::string_view name;
  std::string_view client;
  std::string_view start;
  int applications;
  int paid_applications;
  std::uint64_t seed;
};

// The order matters: the early warnings go to the first entry, and their fixed dates fit its
// start. The codes are also the mark by which a second run is refused.
constexpr std::array<DemoProject, 3> kDemoProjects = {{
    {"DEMO-ST", "Sample Tower – Riyadh", "Example Developments", "2026-01-01", 4, 1, 11},
    {"DEMO-GV", "Garden Villas – Jeddah", "Example Homes", "2026-03-01", 3, 1, 22},
    {"DEMO-LH", "Logistics Hub – Dammam", "Example Logistics", "2026-05-01", 2, 0, 33},
}};

// A linear congruential sequence over unsigned 64-bit wrap-around; a draw is
// the new state's top 31 bits.
class DemoRng {
 public:
  // Equal seeds give equal sequences, so a draw added or taken out in one step changes the values
  // of all later steps of that project.
  explicit DemoRng(std::uint64_t seed) : state_(seed) {}
  std::uint32_t draw() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  // Gives 0 to m - 1. m must be above zero, as it is the divisor; the draw has 31 bits and is
  // never negative, so neither is the remainder.
  std::int64_t below(std::int64_t m) { return static_cast<std::int64_t>(draw()) % m; }

 private:
  std::uint64_t state_;
};

// lowest and highest bound the whole part of a rate, both included. A BOQ row adds up to 99
// hundredths on top, so its rate can reach highest + 0.99.
struct ItemTemplate {
  std::string_view description;
  std::string_view unit;
  int lowest;
  int highest;
};

// The generator indexes this list with a literal 16, not with its size. An entry taken out without
// changing those places would be read past the end, and one added would never be picked.
constexpr std::array<ItemTemplate, 16> kItems = {{
    {"Excavation in any material to reduced levels", "m3", 25, 60},
    {"Plain concrete blinding grade 20, 50 mm thick", "m2", 30, 55},
    {"Reinforced concrete grade 40 in foundations", "m3", 650, 950},
    {"Reinforced concrete grade 40 in columns", "m3", 800, 1150},
    {"Reinforced concrete grade 40 in slabs", "m3", 700, 1000},
    {"High-yield steel reinforcement bars", "t", 3200, 4200},
    {"Formwork to soffits of slabs", "m2", 60, 110},
    {"Blockwork 200 mm hollow concrete blocks", "m2", 70, 120},
    {"Cement plaster 20 mm to walls", "m2", 25, 45},
    {"Bituminous waterproofing membrane to foundations", "m2", 45, 85},
    {"Porcelain floor tiles 600 × 600 mm", "m2", 120, 220},
    {"Emulsion paint, three coats, to walls", "m2", 18, 35},
    {"uPVC drainage pipe 150 mm diameter", "m", 90, 160},
    {"Aluminium windows, double glazed", "m2", 650, 1100},
    {"Steel doors, fire rated 60 minutes", "nr", 2800, 4800},
    {"Thermal insulation boards 50 mm to roof", "m2", 40, 70},
}};

constexpr std::array<std::string_view, 12> kBillNames = {
    "Preliminaries", "Substructure",        "Frame and upper floors", "Masonry",  "Finishes", "External works",
    "Mechanical services", "Electrical services", "Drainage", "Roofing", "Doors and windows", "Landscaping"};

constexpr std::array<std::string_view, 12> kTrades = {"Concrete", "Steel fixing", "Blockwork",     "Plastering",
                                                      "Tiling",   "Painting",     "Waterproofing", "Aluminium",
                                                      "MEP",      "Earthworks",   "Landscaping",   "Joinery"};

// Staff run through these names in order, and the second name moves on after every 12, so a full
// name first repeats after 12 × 15 = 180 members.
constexpr std::array<std::string_view, 12> kFirstNames = {"Ahmed", "Sara",   "Omar",  "Lina", "Khalid", "Noura",
                                                          "Faisal", "Huda",  "Yousef", "Mona", "Tariq", "Reem"};

// Draws from this list use a literal 15, as those from the risk titles use 5 and from the expense
// names 6. A longer list needs the literal raised too, or its tail is never drawn.
constexpr std::array<std::string_view, 15> kCompanyWords = {
    "Al Noor", "Falcon", "Summit", "Crescent", "Horizon", "Oasis", "Pinnacle", "Desert Rose",
    "Atlas",   "Meridian", "Cedar", "Harbour", "Granite", "Palm", "Zenith"};

constexpr std::array<std::string_view, 5> kRiskTitles = {"Delay to access", "Late drawings", "Price increase in steel",
                                                         "Additional testing", "Ground conditions"};

constexpr std::array<std::string_view, 6> kExpenseNames = {"Ready-mix concrete", "Rebar delivery", "Plant hire",
                                                           "Labour supply",      "Formwork hire",  "Blocks and mortar"};

constexpr std::array<std::string_view, 4> kTitlePrefixes = {"Additional", "Revised", "Omitted", "Substituted"};
constexpr std::array<std::string_view, 4> kReasons = {"Client instruction", "Design change", "Site condition",
                                                      "Authority requirement"};
constexpr std::array<std::string_view, 4> kGridLetters = {"A", "B", "C", "D"};

// The rate is a number text for one day, the unit add_staff saves with every position.
struct PositionTemplate {
  std::string_view title;
  std::string_view rate;
};
constexpr std::array<PositionTemplate, 5> kPositions = {
    {{"Foreman", "450"}, {"Mason", "250"}, {"Steel fixer", "260"}, {"Labourer", "150"}, {"Engineer", "900"}}};

// One line of a rate analysis without its quantity, which add_rate_analyses draws for each line.
struct AnalysisTemplate {
  std::string_view kind;
  std::string_view description;
  std::string_view unit;
  std::string_view rate;
};
constexpr std::array<AnalysisTemplate, 3> kAnalysisLines = {{{"labour", "Gang of 4", "hr", "120"},
                                                             {"material", "Materials", "unit", "300"},
                                                             {"plant", "Mixer and vibrator", "hr", "45"}}};

// The repeat applies to the first use of a template only; once the list has been run through,
// further tasks are saved with "none".
struct TaskTemplate {
  std::string_view title;
  std::string_view kind;
  std::string_view repeat;
};
constexpr std::array<TaskTemplate, 5> kTasks = {{{"Prepare IPA", "submission", "monthly"},
                                                 {"Site progress meeting", "meeting", "weekly"},
                                                 {"Review subcontractor applications", "task", "monthly"},
                                                 {"Quarterly cost report", "submission", "quarterly"},
                                                 {"Chase VO approvals", "task", "weekly"}}};

// Wraps round the end of the list, so a counter can run past its size: index 13 of a 12-entry list
// gives entry 1. The list must not be empty, since its size is the divisor, and the index must not
// be negative.
template <class List>
std::string_view entry(const List& list, std::int64_t index) {
  return list[static_cast<std::size_t>(index % static_cast<std::int64_t>(list.size()))];
}

// The width is a minimum, so longer numbers are not cut: padded(7, 3) is "007" and padded(1234, 3)
// is "1234".
std::string padded(std::int64_t n, int digits) { return fmt::format("{:0{}}", n, digits); }

// The last day of the month n months after the month of `date`: the first of
// that month plus n + 1 months, minus one day.
sys_days month_end_after(sys_days date, int n) {
  // Stepping by whole months from a year and month, with no day in play, needs no care for short
  // months or the turn of the year. For 2026-01-01, n = 0 gives 2026-01-31 and n = 1 goes to
  // 2026-03-01 and back to 2026-02-28.
  std::chrono::year_month_day ymd{date};
  std::chrono::year_month first = ymd.year() / ymd.month();
  first += std::chrono::months{n + 1};
  return sys_days{first / 1} - days{1};
}

sys_days first_of_month(sys_days date) {
  std::chrono::year_month_day ymd{date};
  return sys_days{ymd.year() / ymd.month() / 1};
}

std::string text_of(sys_days day) { return calendar_date_text(day); }

// q × f rounded to 2 places with ties to even, without trailing zeros.
std::string scaled_quantity(const Decimal& qty, const Decimal& factor) {
  // The product is exact before the one rounding. 2.25 × 0.5 = 1.125 is a tie and goes to the even
  // neighbour, 1.12.
  return decimal_text((qty * factor).round_dp(2, Rounding::HalfEven));
}

// A measured BOQ row with its full quantity, from which the applications take their share by
// progress.
struct MeasurableItem {
  std::int32_t id;
  Decimal qty;
};

// One generator call: the project being filled, its sequence and its lists.
class DemoGenerator {
 public:
  // The call and the project are held by reference and must outlive the generator; the recipe is
  // copied. One generator serves one project, because its lists are only ever added to.
  DemoGenerator(Call& call, const DemoProject& project, const DemoRecipe& recipe)
      : call_(call), project_(project), recipe_(recipe), rng_(project.seed),
        start_(*read_calendar_date(project.start)) {}

  // Builds the project; its id is put in `created` as soon as it exists.
  Result<std::int32_t> run(std::vector<std::int32_t>& created) {
    // The order is fixed by what the steps leave behind. fill_boq gives the item lists to the
    // steps up to the expenses, add_staff gives the members to add_attendance, and
    // add_applications gives measurable_ to the subcontracts, rate analyses and quotations. Moving
    // a step that draws also changes the values of the steps after it.
    KV_CHECK(create_project());
    // A later step may fail with the project already stored, and the caller can then remove it
    // only by this id.
    created.push_back(project_id_);
    KV_CHECK(fill_boq());
    KV_CHECK(name_bills());
    KV_CHECK(add_instructions());
    KV_CHECK(add_variations());
    KV_CHECK(add_irs());
    KV_CHECK(add_sheets());
    KV_CHECK(add_expenses());
    KV_CHECK(add_staff());
    KV_CHECK(add_attendance());
    KV_CHECK(add_applications());
    KV_CHECK(add_subcontracts());
    KV_CHECK(add_register_rows());
    KV_CHECK(add_notices());
    KV_CHECK(add_rate_analyses());
    KV_CHECK(add_quotations());
    KV_CHECK(add_tasks());
    return project_id_;
  }

 private:
  // Also the number of months over which the other records' dates are spread. It is used as a
  // divisor there, so a recipe needs at least one application.
  int periods() const { return recipe_.applications; }

  // A write of the project: the version read now travels with the call.
  Result<Json> write(std::string_view name, Json args) {
    // Each guarded change moves the version on, so a version kept from an earlier step would be
    // refused at the next write. The arguments are taken by value because the version is added to
    // them here.
    args["version"] = KV_TRY(project_version(*call_.gate->connection, project_id_));
    return run_operation(call_, name, args);
  }
  // Adds no version to the arguments. It also carries save_subcontractor, whose record is saved
  // without naming a project.
  Result<Json> read(std::string_view name, const Json& args) { return run_operation(call_, name, args); }

  // For commands whose whole answer is the id of the saved record.
  static std::int32_t id_of(const Json& value) { return value.get<std::int32_t>(); }

  // Wraps like entry(), so callers can pass any stride, such as 7 * s. Needs at least one measured
  // row from fill_boq, as the list size is the divisor.
  std::int32_t item(std::int64_t i) const {
    return items_[static_cast<std::size_t>(i % static_cast<std::int64_t>(items_.size()))];
  }

  // EPS node 1, the root every workspace is seeded with; when it is gone, the
  // first live top-level node.
  Result<std::int32_t> eps_node() {
    Connection& conn = *call_.gate->connection;
    // The comparison id <> 1 is 0 for node 1 and 1 for the others, so ascending order puts node 1
    // first whenever it is live; sort and id decide among the rest.
    auto stmt = conn.prepare(
        "SELECT id FROM eps_nodes WHERE deleted_at IS NULL AND (id = 1 OR parent_id IS NULL) "
        "ORDER BY id <> 1, sort, id LIMIT 1");
    if (!stmt) return fail(map_db_error(stmt.error()));
    auto row = stmt->step();
    if (!row) return fail(map_db_error(row.error()));
    // With no live node to choose from, the answer is still 1.
    return *row ? stmt->column_int32(0) : 1;
  }

  // Goes straight to insert_project and not through write(), which needs an existing project to
  // read a version from. With a duration of 18 months, a start of 2026-01-01 gives a completion of
  // 2027-07-31.
  Result<void> create_project() {
    ProjectInput input{.eps_node_id = KV_TRY(eps_node()),
                       .code = std::string(project_.code),
                       .name = std::string(project_.name),
                       .client = std::string(project_.client),
                       .consultant = "Example Consulting Engineers",
                       .contractor = "Demo Contracting Co.",
                       .currency = "SAR",
                       .status = "active",
                       .contract_type = "remeasured",
                       .start = std::string(project_.start),
                       .completion = text_of(month_end_after(start_, recipe_.duration()))};
    project_id_ = KV_TRY(insert_project(call_, input)).id;
    return ok();
  }

  Result<void> fill_boq() {
    const int measured = recipe_.boq_rows - recipe_.sum_rows;
    // Division rounded up, so that no row is left over: (37 + 3) / 4 = 10.
    const int per_bill = (measured + recipe_.bills - 1) / recipe_.bills;
    std::vector<boq::ImportRow> rows;
    rows.reserve(static_cast<std::size_t>(recipe_.boq_rows));
    for (int b = 0; b < recipe_.bills; ++b) {
      // The second condition stops the last bill early: bill 4 starts at row 30 and ends after 7
      // rows, at 37.
      for (int i = 0; i < per_bill && b * per_bill + i < measured; ++i) {
        // Each bill starts 7 templates after the one before, so neighbouring bills open with
        // different work: bills 1 to 4 start at templates 0, 7, 14 and 5.
        const ItemTemplate& t = kItems[static_cast<std::size_t>((7 * b + i) % 16)];
        // Each draw has a statement of its own, which fixes their order. Inside one function call
        // the order of the arguments would be left to the compiler, and with it the values.
        std::int64_t q = 20 + rng_.below(2481);
        std::int64_t qc = rng_.below(100);
        std::int64_t r = t.lowest + rng_.below(t.highest - t.lowest + 1);
        std::int64_t rc = rng_.below(100);
        rows.push_back(boq::ImportRow{.bill_no = std::to_string(b + 1),
                                 .reference = fmt::format("{}.{}", b + 1, padded(i + 1, 3)),
                                 .description = fmt::format("{} — {}", t.description, entry(kBillNames, b)),
                                 .unit = std::string(t.unit),
                                 .qty = fmt::format("{}.{}", q, padded(qc, 2)),
                                 .rate = fmt::format("{}.{}", r, padded(rc, 2))});
      }
    }
    static constexpr std::array<std::string_view, 4> kProvisional = {"fire alarm", "landscaping", "signage", "artwork"};
    static constexpr std::array<std::string_view, 3> kPrimeCost = {"lifts", "kitchen equipment",
                                                                   "façade cleaning system"};
    // Every third sum is a prime cost sum, the others are provisional. With 3 rows, the first two
    // are for the fire alarm and landscaping and the third for the façade cleaning system.
    for (int j = 0; j < recipe_.sum_rows; ++j) {
      std::string description = j % 3 == 2 ? fmt::format("Prime cost sum for {}", entry(kPrimeCost, j))
                                           : fmt::format("Provisional sum for {}", entry(kProvisional, j));
      // The sums join the last bill. Their ".PS" reference, such as 4.PS01, is the only mark by
      // which fill_boq and add_applications later tell them from measured rows like 4.001. The
      // amounts run from 50000 to 400000 in steps of 10000.
      rows.push_back(boq::ImportRow{.bill_no = std::to_string(recipe_.bills),
                               .reference = fmt::format("{}.PS{}", recipe_.bills, padded(j + 1, 2)),
                               .description = std::move(description),
                               .unit = "sum",
                               .qty = "1",
                               .rate = std::to_string(50000 + 10000 * rng_.below(36))});
    }
    // paste_rows is called directly, not by name through write(), so the version is read here. All
    // rows go in with one change of the project.
    std::int32_t version = KV_TRY(project_version(*call_.gate->connection, project_id_));
    Json view = KV_TRY(boq::paste_rows(call_, project_id_, version, std::nullopt, rows));
    expand_ready_json(view);
    for (const Json& row : view["items"]) {
      // The ids exist only after the paste, so the rows are sorted into the two lists by the
      // reference in the answer.
      bool sum = row["ref"].get<std::string>().find(".PS") != std::string::npos;
      (sum ? sum_items_ : items_).push_back(row["id"].get<std::int32_t>());
    }
    return ok();
  }

  // Straight to the bills table, past the bill operations: no version bump,
  // no audit row, no edit batch.
  Result<void> name_bills() {
    // Runs after fill_boq, since it only renames bills that the paste has created. The number is
    // bound as text, and the name is the same one that closes the descriptions of that bill's
    // rows.
    Connection& conn = *call_.gate->connection;
    for (int n = 1; n <= recipe_.bills; ++n) {
      auto stmt = conn.prepare("UPDATE bills SET name = ?3 WHERE project_id = ?1 AND no = ?2");
      if (!stmt) return fail(map_db_error(stmt.error()));
      stmt->bind_all(project_id_, std::to_string(n), entry(kBillNames, n - 1));
      if (auto done = stmt->run(); !done) return fail(map_db_error(done.error()));
    }
    return ok();
  }

  Result<void> add_instructions() {
    // One instruction for each sum row, at most 8. The second limit keeps the index within the sum
    // rows the paste really gave back. The amounts run from 10000 to 100000 in steps of 5000.
    for (int k = 0; k < std::min(recipe_.sum_rows, 8) && k < static_cast<int>(sum_items_.size()); ++k) {
      Json instruction = {{"itemId", sum_items_[static_cast<std::size_t>(k)]},
                          {"ref", "PSI-" + padded(k + 1, 3)},
                          {"date", text_of(month_end_after(start_, k % periods()))},
                          {"description", "Instruction to expend"},
                          {"amount", std::to_string(10000 + 5000 * rng_.below(19))}};
      KV_TRY(write("save_instruction", {{"projectId", project_id_}, {"instruction", instruction}}));
    }
    return ok();
  }

  Result<void> add_variations() {
    // With 6 variations of which 3 are approved, v = 0 to 2 end approved, v = 3 keeps the state it
    // was saved in, and v = 4 and 5 are submitted.
    for (int v = 0; v < recipe_.variations; ++v) {
      std::string date = text_of(month_end_after(start_, v % periods()));
      Json header = {{"ref", "VO-" + padded(v + 1, 3)},
                     {"title", fmt::format("{} — {}", entry(kTitlePrefixes, v), kItems[static_cast<std::size_t>(v % 16)].description)},
                     {"reason", entry(kReasons, rng_.below(4))},
                     {"date", date},
                     {"integration", "separate"}};
      std::int32_t id = id_of(KV_TRY(write("save_variation", {{"projectId", project_id_}, {"header", header}})));
      // The line steps through the templates by 3 and the title by 1, so the work in the line is
      // often not the one in the title: v = 1 has template 1 in its title and template 3 in its
      // line.
      const ItemTemplate& u = kItems[static_cast<std::size_t>((3 * v) % 16)];
      std::int64_t qty = 5 + rng_.below(296);
      std::int64_t rate = u.lowest + rng_.below(u.highest - u.lowest + 1);
      Json added = {{"mode", "add"},          {"description", u.description}, {"unit", u.unit},
                    {"qty", std::to_string(qty)}, {"rate", std::to_string(rate)}};
      KV_TRY(write("save_vo_line", {{"variationId", id}, {"line", added}}));
      // Every fifth variation also omits work. That line points to a BOQ item and has no
      // description or unit of its own.
      if (v % 5 == 4) {
        Json omitted = {{"mode", "omit"}, {"boqItemId", item(v)}, {"description", ""}, {"unit", ""},
                        {"qty", std::to_string(1 + rng_.below(10))}, {"rate", "0"}};
        KV_TRY(write("save_vo_line", {{"variationId", id}, {"line", omitted}}));
      }
      std::vector<std::string_view> actions;
      // The transitions come after all lines are saved. An approval takes two steps in this order,
      // and both bear the date of the variation.
      if (v < recipe_.approved_variations) {
        actions = {"submit", "approve"};
      } else if (v % 3 != 0) {
        actions = {"submit"};
      }
      for (std::string_view action : actions) {
        KV_TRY(write("transition_vo", {{"id", id}, {"action", action}, {"on", date}}));
      }
    }
    return ok();
  }

  Result<void> add_irs() {
    for (int i = 0; i < recipe_.irs; ++i) {
      std::string date = text_of(month_end_after(start_, i % periods()));
      // Of 12 requests, those at 0, 5 and 10 stay submitted. The other nine are saved as approved
      // in one write, with an approval date equal to their own date.
      bool submitted = i % 5 == 0;
      Json ir = {{"no", "IR-" + padded(i + 1, 4)},
                 {"itemId", item(i)},
                 {"location", fmt::format("Level {}", i % 12)},
                 {"qty", std::to_string(1 + rng_.below(40))},
                 {"status", submitted ? "submitted" : "approved"},
                 {"date", date},
                 {"remarks", ""}};
      if (!submitted) ir["approvedDate"] = date;
      KV_TRY(write("save_ir", {{"projectId", project_id_}, {"ir", ir}}));
    }
    return ok();
  }

  Result<void> add_sheets() {
    for (int s = 0; s < recipe_.sheets; ++s) {
      std::int64_t l = 2 + rng_.below(19);
      std::int64_t w = 1 + rng_.below(6);
      Json dim = {{"desc", "As measured"}, {"n", "1"}, {"l", std::to_string(l)},
                  {"w", std::to_string(w)},    {"h", "1"}, {"factor", "1"}};
      Json sheet = {{"no", "MS-" + padded(s + 1, 4)},
                    {"itemId", item(7 * s)},
                    {"location", fmt::format("Grid {}-{}", entry(kGridLetters, s), s % 9 + 1)},
                    {"dims", Json::array({dim})},
                    {"qty", ""},
                    {"status", "approved"},
                    {"date", text_of(month_end_after(start_, s % periods()))}};
      KV_TRY(write("save_sheet", {{"projectId", project_id_}, {"sheet", sheet}}));
    }
    return ok();
  }

  Result<void> add_expenses() {
    // Read once before the loop, because the keys are the workspace's own and not fixed here. The
    // expenses take them in turn; without categories the key stays empty.
    Json categories = KV_TRY(read("cost_categories", {{"projectId", project_id_}}));
    for (int e = 0; e < recipe_.expenses; ++e) {
      std::string category =
          categories.empty() ? "" : categories[static_cast<std::size_t>(e) % categories.size()]["key"].get<std::string>();
      std::string description = fmt::format("{} — invoice", entry(kExpenseNames, rng_.below(6)));
      std::string vendor = fmt::format("{} Trading", entry(kCompanyWords, rng_.below(15)));
      // Goes back at most 20 days from a month end, so the date stays within its month, even in
      // February.
      sys_days date = month_end_after(start_, e % periods()) - days{rng_.below(21)};
      std::int64_t whole = 2000 + rng_.below(88001);
      std::int64_t cents = rng_.below(100);
      Json expense = {{"itemId", item(5 * e)},
                      {"costCategory", category},
                      {"description", description},
                      {"vendor", vendor},
                      {"docRef", "INV-" + padded(e + 1000, 5)},
                      {"date", text_of(date)},
                      {"actual", fmt::format("{}.{}", whole, padded(cents, 2))},
                      {"status", e % 6 == 0 ? "approved" : "paid"}};
      KV_TRY(write("save_expense", {{"projectId", project_id_}, {"expense", expense}}));
    }
    return ok();
  }

  Result<void> add_staff() {
    // The positions are saved first, since each member names one by id. Members take them in turn,
    // so with 8 staff the first three positions have two members each.
    std::vector<std::int32_t> positions;
    for (const PositionTemplate& p : kPositions) {
      Json position = {{"title", p.title}, {"unit", "day"}, {"rate", p.rate}};
      positions.push_back(id_of(KV_TRY(write("save_position", {{"projectId", project_id_}, {"position", position}}))));
    }
    for (int st = 0; st < recipe_.staff; ++st) {
      Json member = {{"name", fmt::format("{} {}", entry(kFirstNames, st), entry(kCompanyWords, st / 12))},
                     {"idNo", std::to_string(2000000000LL + st)},
                     {"positionId", positions[static_cast<std::size_t>(st) % positions.size()]},
                     {"start", std::string(project_.start)}};
      staff_.push_back(id_of(KV_TRY(write("save_staff", {{"projectId", project_id_}, {"staff", member}}))));
    }
    return ok();
  }

  Result<void> add_attendance() {
    // The month of the last application: for the start 2026-01-01 and 4 applications this is April
    // 2026.
    sys_days first = first_of_month(month_end_after(start_, periods() - 1));
    auto month = std::chrono::year_month_day{first}.month();
    Json edits = Json::array();
    for (int d = 0; d < recipe_.attendance_days; ++d) {
      sys_days day = first + days{d};
      // Ends at the turn of the month, so no attendance falls into the next one, however many days
      // the recipe asks for.
      if (std::chrono::year_month_day{day}.month() != month) break;
      for (std::int32_t staff : staff_) {
        edits.push_back({{"staffId", staff}, {"date", text_of(day)}, {"units", rng_.below(10) == 0 ? "0" : "1"}});
      }
    }
    // All days and members travel in one write: 8 staff over 20 days are 160 edits but a single
    // change of the project. About one edit in ten is an absence with 0 units.
    KV_TRY(write("set_attendance", {{"projectId", project_id_}, {"edits", edits}}));
    return ok();
  }

  // The progress of application p: 3t² − 2t³ with t = (p + 1) / duration,
  // within 0 to 1, to 3 places with ties to even (worked exactly over the
  // common denominator duration³).
  Decimal progress(int p) const {
    // With a duration of 18, p = 0 gives (54 - 2) / 5832 = 0.009 and p = 3 gives (864 - 128) /
    // 5832 = 0.126. The divisor is never zero, since the duration is at least 18.
    std::int64_t n = p + 1;
    std::int64_t d = recipe_.duration();
    Decimal s = *Decimal(3 * n * n * d - 2 * n * n * n).checked_div(Decimal(d * d * d), 3, Rounding::HalfEven);
    return std::clamp(s, Decimal(0), Decimal(1));
  }

  Result<void> add_applications() {
    // Loads the BOQ again to get each row's quantity beside its id. Summary rows and sums are left
    // out, so measurable_ holds measured work only, in view order; three later steps rely on it.
    Json view = KV_TRY(read("load_boq", {{"projectId", project_id_}}));
    for (const Json& row : view["items"]) {
      if (row["isSummary"].get<bool>()) continue;
      if (row["ref"].get<std::string>().find(".PS") != std::string::npos) continue;
      measurable_.push_back({row["id"].get<std::int32_t>(), parse_decimal_or_zero(row["qty"].get<std::string>())});
    }
    const int count = periods();
    for (int p = 0; p < count; ++p) {
      sys_days cutoff = month_end_after(start_, p);
      std::int32_t id = id_of(KV_TRY(write("start_next_period", {{"projectId", project_id_}, {"cutoff", text_of(cutoff)}})));
      Decimal s = progress(p);
      // Each edit is the progress so far times the full BOQ quantity, so it is a total to date and
      // not the month's share. The factor is 1 for the submitted figures.
      auto edits = [&](std::string_view which, const Decimal& factor) {
        Json out = Json::array();
        for (std::size_t n = 0; n < measurable_.size(); ++n) {
          // In the early applications every fourth item is left out, as if not begun. With 4
          // applications, 4 / 2 = 2 lets only p = 0 skip items; with 3 or 2 none is skipped.
          if ((p + static_cast<int>(n)) % 4 == 0 && p + 1 < count / 2) continue;
          out.push_back({{"itemId", measurable_[n].id}, {"which", which},
                         {"qty", scaled_quantity(measurable_[n].qty, s * factor)}});
        }
        return out;
      };
      KV_TRY(write("set_period_quantities", {{"periodId", id}, {"edits", edits("sub", Decimal(1))}}));
      // The last application keeps its submitted quantities but gets no transition, and the one
      // before it stops at submitted. With 4 applications, two are certified, one is submitted and
      // one is still open.
      if (p + 1 == count) break;
      KV_TRY(write("transition_period", {{"periodId", id}, {"action", "submit"}, {"on", text_of(cutoff + days{3})}}));
      if (p + 2 == count) continue;
      // The approved quantities are 97 % of the submitted progress and go in between the
      // submission and the certification. For 1000 units at progress 0.009, 9 are submitted and
      // 8.73 approved.
      KV_TRY(write("set_period_quantities",
                   {{"periodId", id}, {"edits", edits("appr", *Decimal::from_parts(97, 2))}}));
      KV_TRY(write("transition_period", {{"periodId", id}, {"action", "certify"}, {"on", text_of(cutoff + days{20})}}));
      if (p < recipe_.paid_applications) {
        // The period is read after its certification, so the payment equals the certified amount.
        // For a cutoff of 2026-01-31, submission falls on 3 February, certification on 20 February
        // and payment on 22 March.
        Json detail = KV_TRY(read("get_period", {{"periodId", id}}));
        const Json& certified = detail["summary"]["certified"];
        KV_TRY(write("add_payment", {{"periodId", id},
                                     {"date", text_of(cutoff + days{50})},
                                     {"amount", certified.is_string() ? certified.get<std::string>() : ""},
                                     {"reference", "TRF-" + padded(p + 1, 4)}}));
      }
    }
    return ok();
  }

  Result<void> add_subcontracts() {
    // The pool hands out each measured item once, two to a subcontract. Needs add_applications to
    // have filled measurable_.
    std::vector<std::int32_t> pool;
    for (const MeasurableItem& m : measurable_) pool.push_back(m.id);
    std::size_t next = 0;
    const int count = periods();
    for (int k = 0; k < recipe_.subcontracts; ++k) {
      std::string_view trade = entry(kTrades, k);
      // The closing number rises after every 15 subcontractors, when the company words start
      // again, which keeps the names apart within a project.
      Json subcontractor = {{"name", fmt::format("{} {} Contracting {}", entry(kCompanyWords, k), trade, k / 15 + 1)},
                            {"trade", trade},
                            {"contact", entry(kFirstNames, k)},
                            {"phone", "+966 5" + padded(10000000 + 7919 * k, 8)},
                            {"email", fmt::format("info{}@example.com", k)},
                            {"crNo", std::to_string(1010000000LL + k)},
                            {"vatNo", "3" + padded(k, 14)},
                            {"rating", k % 5 + 1},
                            {"notes", ""}};
      std::int32_t sub_id = id_of(KV_TRY(read("save_subcontractor", {{"subcontractor", subcontractor}})));
      // Starts from the project's defaults and replaces only the fields below, so all other terms
      // of the subcontract stay as the defaults give them.
      Json input = KV_TRY(read("subcontract_defaults", {{"projectId", project_id_}}));
      input["subcontractorId"] = sub_id;
      input["ref"] = "SC-" + padded(k + 1, 3);
      input["package"] = fmt::format("{} works", trade);
      input["status"] = "active";
      std::int32_t sc = id_of(KV_TRY(write("save_subcontract", {{"projectId", project_id_}, {"subcontract", input}})));
      // next moves on only when two items are left, so it never passes the pool size and the
      // unsigned difference cannot wrap.
      if (pool.size() - next >= 2) {
        Json ids = Json::array({pool[next], pool[next + 1]});
        next += 2;
        KV_TRY(write("assign_sc_items", {{"subcontractId", sc}, {"itemIds", ids}, {"splitPct", nullptr}, {"splitQty", nullptr}}));
      } else if (!measurable_.empty()) {
        // When fewer than two items are left in the pool, the subcontract takes a 40 % split of
        // one item, which other subcontracts may also hold.
        Json ids = Json::array({measurable_[static_cast<std::size_t>(k) % measurable_.size()].id});
        KV_TRY(write("assign_sc_items", {{"subcontractId", sc}, {"itemIds", ids}, {"splitPct", "40"}, {"splitQty", nullptr}}));
      }
      // With 4 applications and 2 certificates, subcontracts k = 0 and 3 get one and k = 1 and 2
      // get two. With 2 applications, none gets more than one.
      const int certs = std::min(count - 1, k % 3 == 0 ? recipe_.certificates - 1 : recipe_.certificates);
      for (int c = 0; c < certs; ++c) {
        // Spreads the cutoffs over the months before the last application. As certs is at most
        // count - 1, each cutoff is in a later month than the one before: for count 4 and certs 2,
        // the month ends are those of months 0 and 1.
        sys_days cutoff = month_end_after(start_, (c * (count - 1)) / certs);
        std::int32_t cert = id_of(KV_TRY(write("start_sc_cert", {{"subcontractId", sc}, {"cutoff", text_of(cutoff)}})));
        Json detail = KV_TRY(read("get_sc_cert", {{"id", cert}}));
        // The share of the work done to date, in whole hundredths: two certificates claim 0.33 and
        // 0.66, a single one 0.50. It stays below 1, so no subcontract is shown as finished.
        Decimal f = *Decimal::from_parts(100 * (c + 1) / (certs + 1), 2);
        Json edits = Json::array();
        // The lines come from the certificate just started, because the edits need its line ids.
        // The quantities are totals to date, taken from the line's full quantity.
        for (const Json& line : detail["lines"]) {
          Decimal qty = parse_decimal_or_zero(line["lineQty"].get<std::string>());
          edits.push_back({{"lineId", line["lineId"]}, {"qtyCum", scaled_quantity(qty, f)}});
        }
        KV_TRY(write("set_sc_cert_quantities", {{"id", cert}, {"edits", edits}}));
        KV_TRY(write("transition_sc_cert", {{"id", cert}, {"action", "submit"}, {"on", nullptr}}));
        // The last certificate of every fourth subcontract stays submitted. For k = 0, which has
        // only one, this leaves no certified certificate.
        if (c == certs - 1 && k % 4 == 0) continue;
        KV_TRY(write("transition_sc_cert", {{"id", cert}, {"action", "certify"}, {"on", text_of(cutoff + days{10})}}));
      }
    }
    return ok();
  }

  // Every value is a text, whatever the column kind. Text, Date and Bool take no draw, so changing
  // a column's kind can change the values of every record made after it.
  std::string register_value(const ColDef& col, int r) {
    switch (col.kind) {
      case ColKind::Text: return fmt::format("{} {}", col.label, r + 1);
      case ColKind::Long: {
        std::string_view title = entry(kRiskTitles, rng_.below(5));
        return fmt::format("{} — {}", title, entry(kCompanyWords, rng_.below(15)));
      }
      case ColKind::Number: return std::to_string(1 + rng_.below(500));
      case ColKind::Int: return std::to_string(1 + rng_.below(60));
      case ColKind::Pct: return std::to_string(5 + rng_.below(86));
      case ColKind::Money: return std::to_string(1000 + 1000 * rng_.below(200));
      case ColKind::Date: return text_of(month_end_after(start_, r % periods()));
      case ColKind::Select:
        // The empty check comes before the draw, since below(0) would divide by zero.
        return col.options.empty() ? "" : std::string(entry(col.options, rng_.below(static_cast<std::int64_t>(col.options.size()))));
      case ColKind::Bool: return r % 2 == 0 ? "true" : "false";
    }
    return "";
  }

  Result<void> add_register_rows() {
    for (const RegisterDef& def : register_defs()) {
      for (int r = 0; r < recipe_.register_rows; ++r) {
        Json values = Json::object();
        for (const ColDef& col : def.cols) {
          // Computed columns are left out of the row, so no value is stored for them.
          if (!col.computed) values[std::string(col.key)] = register_value(col, r);
        }
        Json row = {{"ref", fmt::format("{}{}", def.ref_prefix, padded(r + 1, 3))},
                    {"status", def.statuses.empty() ? std::string_view{} : entry(def.statuses, r)},
                    {"values", values}};
        KV_TRY(write("save_register_row", {{"projectId", project_id_}, {"register", def.key}, {"row", row}}));
      }
    }
    return ok();
  }

  Result<void> add_notices() {
    Json templates = KV_TRY(read("list_notice_templates", Json::object()));
    // A workspace without templates gets no notices and the run goes on. The check also keeps the
    // divisor below from being zero.
    if (templates.empty()) return ok();
    for (int n = 0; n < recipe_.notices; ++n) {
      const Json& t = templates[static_cast<std::size_t>(n) % templates.size()];
      // The draft brings the template's content for this project; the fields set below replace its
      // own, and the rest is saved as drafted.
      Json notice = KV_TRY(read("draft_notice", {{"projectId", project_id_}, {"templateId", t["id"]}}));
      // The event lies 1 to 25 days before a month end and the notice 2 to 40 days after the
      // event, so a notice is never dated before its event.
      sys_days event = month_end_after(start_, n % periods()) - days{1 + rng_.below(25)};
      sys_days sent = event + days{2 + rng_.below(39)};
      notice["no"] = "N-" + padded(n + 1, 3);
      notice["eventDate"] = text_of(event);
      notice["date"] = text_of(sent);
      notice["recipient"] = "The Engineer";
      notice["status"] = n % 4 == 0 ? "draft" : "sent";
      KV_TRY(write("save_notice", {{"projectId", project_id_}, {"notice", notice}}));
    }
    return ok();
  }

  Result<void> add_rate_analyses() {
    // Each analysis belongs to a measured item of its own, so there can be no more of them than
    // items.
    const std::size_t count = std::min(static_cast<std::size_t>(recipe_.rate_analyses), measurable_.size());
    for (std::size_t a = 0; a < count; ++a) {
      std::int32_t id = id_of(KV_TRY(write(
          "new_rate_analysis", {{"projectId", project_id_}, {"itemId", measurable_[a].id}, {"copyFrom", nullptr}})));
      for (const AnalysisTemplate& t : kAnalysisLines) {
        Json line = {{"kind", t.kind}, {"description", t.description}, {"unit", t.unit},
                     {"qty", std::to_string(1 + rng_.below(4))}, {"rate", t.rate}};
        KV_TRY(write("save_rate_analysis_line", {{"analysisId", id}, {"line", line}}));
      }
    }
    return ok();
  }

  Result<void> add_quotations() {
    const int quoted = std::min(recipe_.quoted_items, static_cast<int>(measurable_.size()));
    // Packages of up to 10 items, rounded up: 8 quoted items make (8 + 9) / 10 = 1 package, 11
    // would make 2.
    const int packages = (recipe_.quoted_items + 9) / 10;
    for (int g = 0; g < packages; ++g) {
      Json input = {{"name", fmt::format("{} package", entry(kTrades, g))}, {"notes", ""}, {"status", "open"}};
      std::int32_t package = id_of(KV_TRY(write("save_quote_package", {{"projectId", project_id_}, {"input", input}})));
      Json ids = Json::array();
      // Package g takes items 10g to 10g + 9, cut at the number quoted, so no item is in two
      // packages.
      for (int i = 10 * g; i < std::min(quoted, 10 * g + 10); ++i) ids.push_back(measurable_[static_cast<std::size_t>(i)].id);
      KV_TRY(write("add_quote_items", {{"packageId", package}, {"itemIds", ids}}));
      std::vector<std::int32_t> suppliers;
      for (int j = 0; j < 3; ++j) {
        Json supplier = {{"name", fmt::format("{} Supplies {}", entry(kCompanyWords, g + j), j + 1)},
                         {"discountPct", "0"},
                         {"notes", ""}};
        suppliers.push_back(id_of(KV_TRY(write("save_quote_supplier", {{"packageId", package}, {"supplier", supplier}}))));
      }
      // Read after the items and suppliers are saved, because the prices are given per line id,
      // which add_quote_items does not hand to this code.
      Json view = KV_TRY(read("get_quote_package", {{"id", package}}));
      Json edits = Json::array();
      for (const Json& line : view["lines"]) {
        std::int64_t line_id = line["id"].is_number_integer() ? line["id"].get<std::int64_t>() : 0;
        for (std::int32_t supplier : suppliers) {
          edits.push_back({{"lineId", line_id}, {"supplierId", supplier},
                           {"rate", std::to_string((line_id * 31 + supplier * 17) % 900 + 50)}});
        }
      }
      KV_TRY(write("set_quote_prices", {{"packageId", package}, {"edits", edits}}));
    }
    return ok();
  }

  Result<void> add_tasks() {
    for (int t = 0; t < recipe_.tasks; ++t) {
      const TaskTemplate& task = kTasks[static_cast<std::size_t>(t % 5)];
      // The first five tasks are the templates as they stand. The sixth uses the first one again
      // as "Prepare IPA (6)", without a repeat, 45 days after the start.
      bool repeated = t < 5;
      Json row = {{"title", repeated ? std::string(task.title) : fmt::format("{} ({})", task.title, t + 1)},
                  {"type", task.kind},
                  {"repeat", repeated ? task.repeat : "none"},
                  {"date", text_of(start_ + days{9 * t})},
                  {"nonWorking", false},
                  {"reminderDays", 3},
                  {"assigneeId", call_.gate->user_id},
                  {"notes", ""}};
      KV_TRY(write("save_qs_task", {{"projectId", project_id_}, {"task", row}}));
    }
    return ok();
  }

  Call& call_;
  const DemoProject& project_;
  DemoRecipe recipe_;
  // Shared by all steps, so each value depends on the number of draws made before it.
  DemoRng rng_;
  sys_days start_;
  std::int32_t project_id_ = 0;
  std::vector<std::int32_t> items_;      // measured rows of the pasted BOQ, in view order
  std::vector<std::int32_t> sum_items_;  // its provisional and prime cost sum rows
  // Filled by add_applications with ids and full quantities; empty until then.
  std::vector<MeasurableItem> measurable_;
  std::vector<std::int32_t> staff_;
};

// The dates are fixed and do not follow the project's start, so they suit the project that begins
// in January 2026.
Result<void> add_early_warnings(Call& call, std::int32_t project_id) {
  const Json warnings[] = {
      {{"ref", "EW-001"},
       {"raised_date", "2026-03-10"},
       {"title", "Late approval of façade samples"},
       {"description", "Façade samples still awaiting approval; procurement at risk."},
       {"raised_by", "Project manager"},
       {"likelihood", "High"},
       {"potential_cost", "120000"}},
      {{"ref", "EW-002"},
       {"raised_date", "2026-04-02"},
       {"title", "Rebar price increase"},
       {"description", "Supplier notified a 6 % increase from next month."},
       {"raised_by", "Commercial manager"},
       {"likelihood", "Medium"},
       {"potential_cost", "85000"}},
  };
  for (const Json& values : warnings) {
    // Read inside the loop, since saving the first warning moves the version on and the second
    // needs the new one.
    std::int32_t version = KV_TRY(project_version(*call.gate->connection, project_id));
    KV_TRY(run_operation(call, "save_dashboard_input", {{"projectId", project_id},
                                                    {"version", version},
                                                    {"kind", "early_warnings"},
                                                    {"id", nullptr},
                                                    {"values", values}}));
  }
  return ok();
}

// One live project with any of the three codes refuses the whole run, so a set is never completed
// in part. Deleted projects do not count, so the set can be added again after its projects are
// removed.
Result<void> refuse_existing_codes(Connection& conn) {
  for (const DemoProject& project : kDemoProjects) {
    auto stmt = conn.prepare("SELECT COUNT(*) FROM projects WHERE code = ?1 AND deleted_at IS NULL");
    if (!stmt) return fail(map_db_error(stmt.error()));
    stmt->bind(1, project.code);
    auto row = stmt->step();
    if (!row) return fail(map_db_error(row.error()));
    if (*row && stmt->column_int64(0) > 0) {
      return fail(CommandError::invalid("The demo projects are already in this workspace."));
    }
  }
  return ok();
}

// Two lists are kept: the result holds the projects that were completed, while created also holds
// one whose filling failed, which the caller has to remove.
Result<std::vector<std::int32_t>> generate_all(Call& call, std::vector<std::int32_t>& created) {
  std::vector<std::int32_t> ids;
  for (const DemoProject& project : kDemoProjects) {
    // Only the two counts that differ between the projects are set; the rest keep the defaults of
    // DemoRecipe.
    DemoRecipe recipe{.applications = project.applications, .paid_applications = project.paid_applications};
    // A new generator for each project starts with empty lists and its own seed, so no project
    // depends on the draws of the one before.
    ids.push_back(KV_TRY(DemoGenerator(call, project, recipe).run(created)));
  }
  KV_CHECK(add_early_warnings(call, ids.front()));
  return ids;
}

// Both refusals come before the first write, so a refused call leaves the workspace as it was.
Result<Json> add_demo_projects(Call& call) {
  if (!call.gate->session.is_admin) {
    return fail(CommandError::forbidden("Only an administrator can add the demo projects."));
  }
  KV_CHECK(refuse_existing_codes(*call.gate->connection));
  // Lives outside generate_all, so the ids are still there when that returns an error instead of
  // its list.
  std::vector<std::int32_t> created;
  auto ids = generate_all(call, created);
  if (!ids) {
    // A half-built project would block the next run with its code: the
    // projects of this run go again, and the step's error is the answer.
    for (std::int32_t id : created) (void)remove_project(call, id);
    return fail(ids.error());
  }
  return Json(*ids);
}

}  // namespace

void add_demo_commands(CommandList& t) {
  // The access rule asks for write access to projects and BOQ; the administrator check in the body
  // comes on top of it. There are no parameters, as everything about the projects is fixed in this
  // code.
  t.push_back({.name = "add_demo_projects",
               .params = {},
               .result = "list<i32>",
               .body = add_demo_projects,
               .access = AccessRule{"projects", Level::Write, ""}.also("boq", Level::Write),
               .doc = " Add the demo company's three projects (§12) to the open workspace (administrators)."});
}

}  // namespace kv
