// import_takeover: the history of a running project (past certificates,
// payments, variations, cost lines, subcontractors) from the take-over
// workbook, each record through its own family's operation, so the same
// checks, version bumps and audit rows apply as when a user types it in.
#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "auth/gate.hpp"
#include "base/clock.hpp"
#include "base/decimal.hpp"
#include "base/opt_json.hpp"
#include "base/type_desc.hpp"
#include "base/utf8_chars.hpp"
#include "base/utf8_text.hpp"
#include "commands/boq/engine.hpp"
#include "commands/families.hpp"
#include "commands/operation_call.hpp"
#include "commands/valuation/valuation.hpp"
#include "commands/change/variations.hpp"
#include "domain/calendar_date.hpp"
#include "domain/dashboard/input_date.hpp"
#include "export/files/takeover_template.hpp"
#include "import/files/takeover_sheet.hpp"
#include "repo/ai/import_reports.hpp"
#include "repo/project_version.hpp"
#include "repo/record.hpp"

namespace kv {

namespace {

using import::TakeoverRow;
using import::TakeoverRowText;

// Ends every finding. The promise in it rests on each section comparing a row with the stored
// records before writing it.
constexpr std::string_view kFix = "Correct the row and import again; rows already imported are not duplicated.";

// The counts cover only records created in this run. A row whose record already exists is passed
// over, adding neither to a count nor to the findings.
struct Summary {
  std::int32_t certificates = 0, payments = 0, variations = 0, costs = 0, subcontractors = 0;
  std::vector<boq::ImportFinding> findings;
};

// The summary as it is sent and kept, its findings written as every import report writes them.
struct SummaryView {
  // Only the counts of this member are described for sending; the findings travel in the
  // serialised member beside it.
  Summary summary;
  Json findings;
};

}  // namespace

template <>
struct Describe<SummaryView> {
  using T = SummaryView;
  static constexpr std::string_view path = "repo::takeover::TakeoverSummary";
  // Within reaches through `summary` to a single count, so the five counts and the findings sit
  // side by side in one flat object.
  static constexpr auto fields =
      std::tuple{Field{"certificates", &T::summary, {}, Within<&Summary::certificates>{}},
                 Field{"payments", &T::summary, {}, Within<&Summary::payments>{}},
                 Field{"variations", &T::summary, {}, Within<&Summary::variations>{}},
                 Field{"costs", &T::summary, {}, Within<&Summary::costs>{}},
                 Field{"subcontractors", &T::summary, {}, Within<&Summary::subcontractors>{}},
                 Field{"findings", &T::findings, {.notation = "list<ImportFinding>"}}};
};

namespace {

const TypeRegistration kTakeoverSummaryType{described_type<SummaryView>()};

// `index` counts data rows from 0 and the heading takes row 1 of the sheet, hence the + 2: index 0
// is reported as row 2, the row the user sees.
void push_takeover_finding(std::vector<boq::ImportFinding>& findings, std::string_view sheet, std::size_t index,
                           std::string text) {
  findings.push_back({"warn", fmt::format("{}, row {}", sheet, index + 2), std::move(text), std::string(kFix)});
}

// A date of the sheet as "YYYY-MM-DD": ISO text, day/month/year or a serial day.
std::optional<std::string> takeover_date(std::string_view text) {
  const auto day = parse_input_date(text);
  if (!day) return std::nullopt;
  return calendar_date_text(*day);
}

// Every comma is taken as a thousands separator and dropped, so "1,250.50" becomes "1250.50".
// Spaces stay, which is why callers trim before testing for blank.
std::string money_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ',') out += c;
  }
  return out;
}

// Two decimals of a money text, "" when it does not read.
std::string two_places(std::string_view text) {
  // Used for comparing amounts, not for storing them: "1,500" and "1500" give the same text, so a
  // reformatted cell still matches its stored record.
  auto value = parse_decimal(trim_unicode(money_text(text)));
  return value ? decimal_text_2dp(*value) : std::string();
}

// For matching only: " Paid " and "paid" compare equal. Texts that are stored keep the case of the
// cell.
std::string lower(std::string_view text) { return to_lower_unicode(trim_unicode(text)); }

// Works through the sheets one by one. A row that is refused becomes a finding and the loop goes
// on to the next row, while an error passed up by KV_TRY or KV_CHECK inside a section ends the
// whole run. The call and the workbook are held by reference and must outlive the object.
class Takeover {
 public:
  Takeover(Call& call, std::int32_t project_id, const import::WorkbookData& book)
      : call_(call), conn_(*call.gate->connection), project_id_(project_id), book_(book) {}

  // certificates() must come before payments(), because it fills keys_ with the sheet's own IPC
  // numbers, by which the payments find their application. The summary is moved out at the end, so
  // an object serves for one run.
  Result<Summary> run() {
    KV_CHECK(certificates());
    KV_CHECK(payments());
    KV_CHECK(variations());
    KV_CHECK(costs());
    KV_CHECK(subcontractors());
    return std::move(out_);
  }

 private:
  // The headings come from the template's own definition of the sheet, so a column is looked up
  // under the name the template gives it.
  std::vector<TakeoverRow> rows(std::string_view sheet) {
    return import::takeover_rows(book_, sheet, takeover::takeover_sheet(sheet).headers);
  }
  // Read again before every write that takes a version. The previous row's write may have raised
  // it, and a number kept from before the loop would then be refused as stale.
  Result<std::int32_t> version() { return project_version(conn_, project_id_); }
  const Session& session() const { return call_.gate->session; }
  void finding(std::string_view sheet, std::size_t index, std::string text) {
    push_takeover_finding(out_.findings, sheet, index, std::move(text));
  }

  // A certificate is recognised by its cut-off date: a row whose date is already a period of the
  // project is skipped before any of its amounts are looked at.
  Result<void> certificates() {
    constexpr std::string_view kSheet = "IPC valuations";
    const PeriodsView view = KV_TRY(load_periods_view(call_, project_id_));
    std::set<std::string> cutoffs;
    // Compared as text, so it relies on stored cut-offs having the same "YYYY-MM-DD" form that
    // takeover_date returns.
    for (const PeriodSummary& p : view.periods) cutoffs.insert(p.cutoff);
    const std::vector<TakeoverRow> sheet = rows(kSheet);
    for (std::size_t i = 0; i < sheet.size(); ++i) {
      const TakeoverRowText row{sheet[i]};
      const auto cutoff = takeover_date(row["Cut-off"]);
      if (!cutoff) {
        finding(kSheet, i, "The cut-off is not a date.");
        continue;
      }
      if (cutoffs.contains(*cutoff)) continue;
      // A blank amount counts as "0". Anything else is passed on as text, so an unreadable amount
      // is left for insert_history_period to judge and is not silently turned into zero here.
      auto letter = [&](std::string_view h) {
        const std::string v = money_text(row[h]);
        return trim_unicode(v).empty() ? std::string("0") : v;
      };
      // Keeps a blank cell apart from a typed 0: blank is handed over as no value at all.
      auto optional_letter = [&](std::string_view h) -> std::optional<std::string> {
        const std::string v = money_text(row[h]);
        if (trim_unicode(v).empty()) return std::nullopt;
        return v;
      };
      // The values are matched by position, so their order must follow the members of Hist;
      // swapping two of the same type would still compile.
      Hist hist{letter("Work done"),     letter("Variations"), letter("Claims"),
                letter("Materials on site"), letter("Gross"),  letter("Retention"),
                letter("Advance recovered"), letter("Other deductions"), optional_letter("Net to date"),
                optional_letter("VAT")};
      // Only "paid" is singled out; a blank or any other status is taken as certified.
      const std::string status = lower(row["Status"]) == "paid" ? "paid" : "certified";
      // insert_history_period is called directly, not through run_operation, so the access check
      // made there does not happen. The write right is therefore asked for here, and a refusal is
      // reported on the row.
      if (auto writable = can_access(conn_, session(), "payment_applications", Level::Write, project_id_); !writable) {
        finding(kSheet, i, command_error_text(*writable.refusal));
        continue;
      }
      const std::int32_t v = KV_TRY(version());
      auto made = insert_history_period(call_, project_id_, v, *cutoff, status, takeover_date(row["Certified on"]),
                                        std::string(row["IPC ref."]), hist);
      if (!made) {
        finding(kSheet, i, command_error_text(made.error()));
        continue;
      }
      ++out_.certificates;
      // Remembers the number the sheet uses, which may differ from the one the project gives the
      // period. If the sheet repeats a number, emplace keeps the first.
      const std::string key(trim_unicode(row["IPC no."]));
      if (!key.empty()) keys_.emplace(key, *made);
    }
    return ok();
  }

  Result<void> payments() {
    constexpr std::string_view kSheet = "Payment register";
    for (const PeriodSummary& p : KV_TRY(load_periods_view(call_, project_id_)).periods) {
      // emplace leaves existing keys alone, so the sheet's numbering wins over the project's. If
      // the sheet's IPC 3 was stored as the project's no. 1, "3" still leads to that period even
      // when the project has another no. 3.
      keys_.emplace(std::to_string(p.no), p.id);
    }
    // A payment has no reference that must be unique, so period, date and amount to two places
    // together tell whether it is already recorded.
    std::set<std::tuple<std::int32_t, std::string, std::string>> known;
    for (const Payment& p : KV_TRY(list_payment_rows(call_, project_id_))) {
      known.emplace(p.period_id, p.date, two_places(p.amount));
    }
    const std::vector<TakeoverRow> sheet = rows(kSheet);
    for (std::size_t i = 0; i < sheet.size(); ++i) {
      const TakeoverRowText row{sheet[i]};
      auto period = keys_.find(std::string(trim_unicode(row["IPC no."])));
      if (period == keys_.end()) {
        finding(kSheet, i, fmt::format("There is no IPC {}.", row["IPC no."]));
        continue;
      }
      const auto date = takeover_date(row["Payment date"]);
      if (!date) {
        finding(kSheet, i, "The payment date is not a date.");
        continue;
      }
      // The amount is recorded as typed, less its commas; the rounding to two places serves the
      // comparison alone.
      const std::string amount = money_text(row["Amount"]);
      if (known.contains({period->second, *date, two_places(amount)})) continue;
      // As with the certificates, the operation is called directly, so its write right is checked
      // here.
      if (auto writable = can_access(conn_, session(), "payment_log", Level::Write, project_id_); !writable) {
        finding(kSheet, i, command_error_text(*writable.refusal));
        continue;
      }
      const std::int32_t v = KV_TRY(version());
      if (auto paid = record_period_payment(call_, period->second, v, *date, amount, std::string(row["Reference"]));
          !paid) {
        finding(kSheet, i, command_error_text(paid.error()));
        continue;
      }
      ++out_.payments;
    }
    return ok();
  }

  Result<void> variations() {
    constexpr std::string_view kSheet = "Variation register";
    std::unordered_set<std::string> refs;
    // Without the read right, or when the list fails to load, `refs` stays empty and each row with
    // a reference goes on to save_variation, whose own checks then decide.
    if (can_read(conn_, session(), {"variations"}, project_id_)) {
      if (auto listed = change::load_variations(call_, project_id_)) {
        for (const change::VariationRow& v : *listed) refs.insert(v.reference);
      }
    }
    const std::vector<TakeoverRow> sheet = rows(kSheet);
    for (std::size_t i = 0; i < sheet.size(); ++i) {
      const TakeoverRowText row{sheet[i]};
      const std::string ref(trim_unicode(row["Ref."]));
      // A row without a reference is passed over with no finding, since there is nothing to
      // recognise it by on a later import.
      if (ref.empty() || refs.contains(ref)) continue;
      if (auto stored = variation(ref, row); !stored) {
        finding(kSheet, i, command_error_text(stored.error()));
        continue;
      }
      ++out_.variations;
    }
    return ok();
  }

  // Checked before its first write, so a refused row leaves no header behind:
  // the line is described by the title, and its amount must read.
  Result<void> variation(const std::string& ref, const TakeoverRowText& row) {
    // A blank or unreadable date does not refuse the row; today's local date is used.
    const std::string date = takeover_date(row["Date"]).value_or(local_date_today());
    const std::string title = trim_unicode(row["Title"]).empty() ? ref : std::string(row["Title"]);
    std::string rate = money_text(row["Amount"]);
    if (trim_unicode(rate).empty()) rate = "0";
    // Only the error matters here and the parsed number is dropped; the line below sends the text
    // itself.
    KV_CHECK(store_s(KV_TRY(parse_number_field(rate, "Rate"))));
    const Json header = {{"ref", ref},   {"title", title},          {"reason", std::string(row["Reason"])},
                         {"date", date}, {"integration", "separate"}, {"billId", nullptr}};
    const std::int32_t id =
        KV_TRY(run_operation(call_, "save_variation",
                             {{"projectId", project_id_}, {"version", KV_TRY(version())}, {"header", header}}))
            .get<std::int32_t>();
    // The whole amount becomes one line of quantity 1, so an amount of "25,000" is entered as 1
    // sum at a rate of 25000.
    const Json line = {{"description", title}, {"unit", "sum"}, {"qty", "1"}, {"rate", rate}, {"mode", "add"}};
    KV_CHECK(run_operation(call_, "save_vo_line", {{"variationId", id}, {"version", KV_TRY(version())}, {"line", line}}));
    const std::string status = lower(row["Status"]);
    if (status == "draft") return ok();
    // Each step reads the version anew, because the save or step before it may have changed it.
    auto move = [&](std::string_view action, Json on) -> Result<void> {
      KV_CHECK(run_operation(call_, "transition_vo",
                             {{"id", id}, {"version", KV_TRY(version())}, {"action", action}, {"on", std::move(on)}}));
      return ok();
    };
    // Every status except draft is submitted, including a blank or unknown one. Approval and
    // rejection are sent only after this step has succeeded.
    KV_CHECK(move("submit", nullptr));
    if (status == "approved") {
      const auto on = takeover_date(row["Approved on"]);
      KV_CHECK(move("approve", opt_json(on)));
    } else if (status == "rejected") {
      KV_CHECK(move("reject", nullptr));
    }
    return ok();
  }

  Result<void> costs() {
    constexpr std::string_view kSheet = "Cost report";
    std::unordered_map<std::string, std::int32_t> items;
    for (const boq::ItemRow& item : KV_TRY(boq::load_boq_checked(call_, project_id_)).items) {
      // If two items share a reference, the first one loaded is kept.
      items.emplace(item.reference, item.id);
    }
    std::set<std::tuple<std::string, std::string, std::string>> known;
    // A failed listing is not an error of the import: `known` stays empty and save_expense still
    // applies its own checks to each row.
    if (auto listed = run_operation(call_, "list_expenses", {{"projectId", project_id_}})) {
      for (const Json& e : *listed) {
        known.emplace(e["date"].get<std::string>(), e["description"].get<std::string>(),
                      two_places(e["actual"].get<std::string>()));
      }
    }
    static const std::set<std::string, std::less<>> kCategories = {"labour", "plant", "material", "subcontract",
                                                                   "other"};
    const std::vector<TakeoverRow> sheet = rows(kSheet);
    for (std::size_t i = 0; i < sheet.size(); ++i) {
      const TakeoverRowText row{sheet[i]};
      const auto date = takeover_date(row["Date"]);
      if (!date) {
        finding(kSheet, i, "The date is not a date.");
        continue;
      }
      const std::string amount = money_text(row["Amount"]);
      // The description must match exactly, case and spaces included; only the amount is
      // normalised.
      if (known.contains({*date, std::string(row["Description"]), two_places(amount)})) continue;
      std::string category = lower(row["Category"]);
      // An unknown or blank category does not refuse the row, it is filed under "other".
      if (!kCategories.contains(category)) category = "other";
      auto item = items.find(std::string(trim_unicode(row["BOQ item"])));
      // A BOQ reference that is blank or not found gives null, so the cost is still sent, tied to
      // no item.
      const Json expense = {{"itemId", item == items.end() ? Json(nullptr) : Json(item->second)},
                            {"costCategory", category},
                            {"description", std::string(row["Description"])},
                            {"vendor", std::string(row["Vendor"])},
                            {"docRef", std::string(row["Document"])},
                            {"date", *date},
                            {"budget", nullptr},
                            {"actual", amount},
                            {"remaining", nullptr},
                            {"status", "approved"}};
      const std::int32_t v = KV_TRY(version());
      if (auto saved = run_operation(call_, "save_expense", {{"projectId", project_id_}, {"version", v}, {"expense", expense}});
          !saved) {
        finding(kSheet, i, command_error_text(saved.error()));
        continue;
      }
      ++out_.costs;
    }
    return ok();
  }

  // The pool is listed and saved without a project id or version, so no version is read here.
  // Names are compared trimmed and in lower case.
  Result<void> subcontractors() {
    constexpr std::string_view kSheet = "Subcontractor pool";
    std::unordered_set<std::string> names;
    if (auto pool = run_operation(call_, "list_subcontractors", Json::object())) {
      for (const Json& s : *pool) names.insert(lower(s["name"].get<std::string>()));
    }
    const std::vector<TakeoverRow> sheet = rows(kSheet);
    for (std::size_t i = 0; i < sheet.size(); ++i) {
      const TakeoverRowText row{sheet[i]};
      const std::string name(trim_unicode(row["Name"]));
      if (name.empty() || names.contains(lower(name))) continue;
      std::int64_t rating = 0;
      // Only a whole number counts as a rating, and the clamp below keeps it within 0 to 5: "4"
      // gives 4, "4.5" and blank give 0, "9" gives 5.
      if (auto r = parse_decimal(trim_unicode(row["Rating"])); r && r->round_dp(0, Rounding::TowardZero) == *r) {
        rating = r->to_int64().value_or(0);
      }
      rating = std::clamp<std::int64_t>(rating, 0, 5);
      const Json entry = {{"name", name},
                          {"trade", std::string(row["Trade"])},
                          {"contact", std::string(row["Contact"])},
                          {"phone", std::string(row["Phone"])},
                          {"email", std::string(row["Email"])},
                          {"crNo", std::string(row["CR no."])},
                          {"vatNo", std::string(row["VAT no."])},
                          {"rating", rating},
                          {"notes", ""}};
      if (auto saved = run_operation(call_, "save_subcontractor", {{"subcontractor", entry}}); !saved) {
        finding(kSheet, i, command_error_text(saved.error()));
        continue;
      }
      ++out_.subcontractors;
    }
    return ok();
  }

  Call& call_;
  // The same connection that run_operation hands to the inner commands, so version() sees what
  // they have just written.
  Connection& conn_;
  std::int32_t project_id_;
  const import::WorkbookData& book_;
  std::unordered_map<std::string, std::int32_t> keys_;  // "IPC no." -> application
  Summary out_;
};

Result<Json> import_takeover_command(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  auto book = import::open_takeover_workbook(call.args.text("path"));
  if (!book) return fail(CommandError::invalid("Cannot read the workbook: " + book.error()));
  Summary summary = KV_TRY(Takeover(call, project_id, *book).run());
  // Must be done before the next line, which moves the summary, findings included, into the view.
  Json findings = serialize_findings(summary.findings);
  const Json json = record_json(SummaryView{std::move(summary), std::move(findings)});
  // The stored report and the answer are the same JSON, so what is kept matches what the user was
  // shown.
  KV_CHECK(save_import_report(*call.gate->connection, call.gate->user_id, project_id, "takeover", json));
  return json;
}

}  // namespace

void add_takeover_commands(CommandList& t) {
  t.push_back({.name = "import_takeover",
               .params = {{"projectId", "i32"}, {"path", "string"}},
               .result = "TakeoverSummary",
               .body = import_takeover_command,
               .access = AccessRule{"projects", Level::Write, "projectId"}.also("payment_applications").also("boq")});
}

}  // namespace kv
