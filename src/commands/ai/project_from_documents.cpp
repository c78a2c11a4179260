// start_project_from_documents: a background job that builds a new project
// from its contract (PDF), BOQ (workbook or PDF) and programme (XER file)
// through the same services as the screens that do each step by hand, then
// reconciles the documents and stores the import report.
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "auth/gate.hpp"
#include "base/type_desc.hpp"
#include "commands/boq/engine.hpp"
#include "commands/families.hpp"
#include "commands/job_call.hpp"
#include "commands/projects/projects.hpp"
#include "commands/schedule/schedules.hpp"
#include "commands/schedule/time_distribution.hpp"
#include "commands/boq/workbook_family.hpp"
#include "domain/boq/text.hpp"
#include "domain/ai/docs_reconcile.hpp"
#include "import/boq/file.hpp"
#include "import/ai/contract_particulars.hpp"
#include "import/pdf_text.hpp"
#include "jobs/job_runner.hpp"
#include "repo/ai/contract_data.hpp"
#include "repo/ai/import_reports.hpp"
#include "repo/project_version.hpp"
#include "repo/record.hpp"
#include "repo/valuation/terms.hpp"

namespace kv {

namespace {

// The command answers with a job id and leaves the work to documents_job, which opens its own call
// context and hands it to run_documents_job. That function reads the contract and the BOQ first,
// creates the project with the dates it found, then adds terms, BOQ rows and schedule, since those
// steps need the project id. One DocsReport gathers findings and counts along the way and is saved
// near the end. The `created` id links the two functions: unless a finished report comes back,
// documents_job uses it to remove the project.
struct FromDocsInput {
  std::int32_t eps_node_id = 0;
  std::string code, name, client, currency, contract_type;
  // The chosen documents. One left out skips its own step, but run_documents_job refuses a request
  // in which all three are missing.
  std::optional<std::string> boq, xer, contract;
};

// One contract particular as the report lists it. Rows are built only after the terms have been
// saved or refused, because `applied` depends on that result.
struct ParticularRow {
  std::string label, value;
  std::uint32_t page = 0;
  std::string snippet;
  bool applied = false;
};

struct DocsReport {
  std::int32_t project_id = 0;
  std::vector<boq::ImportFinding> findings;
  std::vector<ParticularRow> particulars;
  std::vector<docs::ReconciliationRow> reconciliation;
  std::int64_t items = 0;
  std::int64_t activities = 0;
};

// The report as it is kept, its findings written as every import report writes them.
struct DocsReportView {
  DocsReport report;
  Json findings;
};

}  // namespace

template <>
struct Describe<ParticularRow> {
  using T = ParticularRow;
  static constexpr auto fields = std::tuple{Field{"label", &T::label}, Field{"value", &T::value},
                                            Field{"snippet", &T::snippet}, Field{"page", &T::page},
                                            Field{"applied", &T::applied}};
};
template <>
struct Describe<DocsReportView> {
  using T = DocsReportView;
  // The view's own Json goes out as "findings", in place of report.findings. The Within entries
  // reach into the nested report so that its fields appear at the top level.
  static constexpr auto fields =
      std::tuple{Field{"projectId", &T::report, {}, Within<&DocsReport::project_id>{}},
                 Field{"findings", &T::findings},
                 Field{"particulars", &T::report, {}, Within<&DocsReport::particulars>{}},
                 Field{"reconciliation", &T::report, {}, Within<&DocsReport::reconciliation>{}},
                 Field{"items", &T::report, {}, Within<&DocsReport::items>{}},
                 Field{"activities", &T::report, {}, Within<&DocsReport::activities>{}}};
};

// The code, name and client keep the project's own checks.
template <>
struct Describe<FromDocsInput> {
  using T = FromDocsInput;
  static constexpr std::string_view path = "repo::documents::FromDocsInput";
  static constexpr auto fields = std::tuple{Field{"epsNodeId", &T::eps_node_id},
                                            Field{"code", &T::code, {.label = kOwnLengthRule}},
                                            Field{"name", &T::name, {.label = kOwnLengthRule}},
                                            Field{"client", &T::client, {.label = kOwnLengthRule}},
                                            Field{"currency", &T::currency},
                                            Field{"contractType", &T::contract_type},
                                            Field{"boq", &T::boq, {.optional = true}},
                                            Field{"xer", &T::xer, {.optional = true}},
                                            Field{"contract", &T::contract, {.optional = true}}};
};

namespace {

// The kind passed to start_job. The command's doc text quotes the same string, so the two have to
// change together.
constexpr std::string_view kKind = "project-from-documents";
constexpr std::string_view kScheduleStep = "Importing the schedule (XER file)";

const TypeRegistration kFromDocsInputType{described_type<FromDocsInput>()};

// Takes the first entry when a key occurs several times, and answers null when it does not occur.
// The pointer leads into `found`, so it holds only while that vector is unchanged.
const import::FoundParticular* first_of(const std::vector<import::FoundParticular>& found, std::string_view key) {
  for (const auto& p : found) {
    if (p.key == key) return &p;
  }
  return nullptr;
}

// The terms a particular sets; false for the keys that change none.
bool apply_particular(Terms& terms, const import::FoundParticular& p) {
  // A value that does not read as a whole number leaves the field as read_terms delivered it,
  // rather than setting it to 0.
  auto days = [&](std::int32_t& field) {
    if (auto n = boq::read_int32(p.value)) field = *n;
  };
  if (p.key == "retention_pct") terms.retention_pct = p.value;
  else if (p.key == "retention_limit_pct") terms.retention_limit_pct = p.value;
  else if (p.key == "advance_pct") terms.advance_pct = p.value;
  else if (p.key == "recovery_pct") terms.recovery_pct = p.value;
  else if (p.key == "vat_pct") terms.vat_pct = p.value;
  else if (p.key == "dlp") days(terms.dlp_days);
  else if (p.key == "payment_days") days(terms.pay_days);
  else return false;
  return true;
}

// One run. Answers none when a progress point found the job cancelled; sets
// `created` once the project exists, so the caller can take it away again.
Result<std::optional<DocsReport>> run_documents_job(Call& call, const JobReporter& job, const FromDocsInput& in,
                                                    std::optional<std::int32_t>& created) {
  using Cancelled = std::optional<DocsReport>;
  Connection& conn = *call.gate->connection;
  const Session& session = call.gate->session;
  if (!in.boq && !in.xer && !in.contract) return fail(CommandError::invalid("Choose at least one document."));

  DocsReport report;
  // A true answer from report_progress means the job was cancelled. The empty optional passes that
  // up as a success without a report, which documents_job tells apart from an error.
  if (report_progress(job, 5, "Reading the contract")) return Cancelled();
  std::vector<import::FoundParticular> found;
  if (in.contract) {
    // The contract and the BOQ are read before insert_project, so a file that cannot be read ends
    // the job while `created` is still empty.
    auto pages = import::read_pdf_text(*in.contract);
    if (!pages) return fail(CommandError::invalid(pages.error()));
    found = import::find_contract_particulars(*pages);
    if (found.empty()) {
      report.findings.push_back({"warn", "Contract", "No contract particulars were recognised in the contract.",
                                 "Enter the contract terms in Contract and cut-off calendar, or switch on the AI "
                                 "assistant to read the contract."});
    }
  }

  if (report_progress(job, 15, "Reading the BOQ")) return Cancelled();
  std::optional<boq::ImportPreview> preview;
  // Imported as the BOQ import takes a preview nobody changed: with its ticks.
  if (in.boq) preview = boq::ticked_at_first(KV_TRY(import::read_boq_file(*in.boq)));
  std::optional<std::string> commencement, completion;
  if (const auto* p = first_of(found, "commencement")) commencement = docs::commencement_day(p->value);
  // The completion day is counted from commencement, so a contract that states only the period
  // leaves `completion` empty.
  if (const auto* p = first_of(found, "time_for_completion"); p && commencement) {
    completion = docs::completion_day(*commencement, p->value);
  }

  if (report_progress(job, 20, "Creating the project")) return Cancelled();
  const ProjectInput project{.eps_node_id = in.eps_node_id,
                             .code = in.code,
                             .name = in.name,
                             .client = in.client,
                             .currency = in.currency,
                             .status = "active",
                             .contract_type = in.contract_type,
                             .start = commencement,
                             .completion = completion};
  const std::int32_t id = KV_TRY(insert_project(call, project)).id;
  // Set straight after the insert, before the next step that can fail, because documents_job
  // removes the project only if this holds an id.
  created = id;
  report.project_id = id;
  std::set<std::string, std::less<>> applied;
  if (!found.empty()) {
    // Starts from the new project's stored terms, so those the contract does not mention keep
    // their values when the set is saved.
    Terms terms = KV_TRY(read_terms(conn, id));
    for (const auto& p : found) {
      if (apply_particular(terms, p)) applied.insert(p.key);
      // The contract's dates reached the project through insert_project, so apply_particular
      // answers false for these keys and they are marked here instead.
      if ((p.key == "commencement" || p.key == "time_for_completion") && commencement) applied.insert(p.key);
      // Particulars that set no term, such as contract_sum, are kept too. in.contract can be
      // dereferenced because `found` has entries only if a contract was given.
      KV_CHECK(insert_contract_datum(conn, id, p.key, p.value, static_cast<std::int32_t>(p.page), *in.contract));
    }
    const std::int32_t version = KV_TRY(project_version(conn, id));
    if (auto saved = save_terms(call, id, version, terms); !saved) {
      report.findings.push_back({"warn", "Contract",
                                 "The contract terms could not all be applied: " + saved.error().message,
                                 "Check them in Contract and cut-off calendar."});
      // Without this the rows below would show terms as applied that save_terms has just refused.
      applied.clear();
    }
    for (const auto& p : found) {
      report.particulars.push_back({p.label, p.value, p.page, p.snippet, applied.contains(p.key)});
    }
  }

  if (report_progress(job, 35, "Importing the BOQ")) return Cancelled();
  if (preview) {
    report.findings.insert(report.findings.end(), preview->findings.begin(), preview->findings.end());
    if (!preview->rows.empty()) {
      KV_CHECK(boq::append_import_rows(call, id, KV_TRY(project_version(conn, id)), *preview));
      report.items = static_cast<std::int64_t>(preview->rows.size());
    }
  }
  // Loaded even without a BOQ file, because the schedule mapping and the reconciliation both work
  // from this list of bills.
  const boq::BoqView view = KV_TRY(boq::load_boq_checked(call, id));
  // Sets the stated contract sum against the total of the BOQ, so it runs only when both documents
  // gave something.
  if (const auto* price = first_of(found, "contract_sum"); price && preview) {
    if (auto finding = docs::contract_price_finding(price->value, price->page, view.totals.original)) {
      report.findings.push_back(std::move(*finding));
    }
  }
  std::vector<docs::ReconBill> bills;
  for (const boq::BillRow& b : view.bills) bills.push_back({b.id, b.no, b.name, b.amount});

  std::optional<std::vector<std::pair<std::int32_t, std::string>>> mapped_cost;
  if (in.xer) {
    if (report_progress(job, 50, kScheduleStep)) return Cancelled();
    // The import step reports and checks for cancellation through these hooks. `committed` does
    // nothing, so storing the schedule does not settle the job; mark_job_settled does that later.
    const ScheduleStepHooks hooks{
        // The step's own scale within this job's: reading 0–60 as 50–70, saving 70–99 as 73–83.
        .progress =
            [&](std::uint8_t percent, std::string_view) {
              // Integer division throughout: 30 gives 50 + 10 = 60, and 70 gives 50 + 6020 / 256 =
              // 50 + 23 = 73. The two slopes meet without a step back, since 60 and 61 both give
              // 70.
              const int mapped = percent <= 60 ? 50 + percent / 3 : 50 + percent * 86 / 256;
              return report_progress(job, static_cast<std::uint8_t>(std::min(mapped, 99)), kScheduleStep);
            },
        .cancelled = [&] { return job.cancel->load(std::memory_order_relaxed); },
        .committed = [] {},
    };
    const auto schedule = KV_TRY(import_schedule_step(conn, session, id, *in.xer, hooks));
    if (!schedule) return Cancelled();
    report_progress(job, 83, kScheduleStep);
    for (const ScheduleRow& row : KV_TRY(load_schedules(call, id))) {
      if (row.id != *schedule) continue;
      report.activities = row.activities;
      for (auto& f : docs::schedule_date_findings(row.start, row.finish, commencement, completion)) {
        report.findings.push_back(std::move(f));
      }
    }
    const MappingView options = KV_TRY(schedule_mapping_view(call, id));
    std::vector<std::string> names, labels;
    for (const auto& b : bills) names.push_back(b.name);
    for (const MapOption& o : options.wbs) labels.push_back(o.label);
    // `matches` runs parallel to `names` and so to `bills`, while its values index `labels` and so
    // options.wbs. Reordering one list without its partner would tie bills to the wrong branches.
    const auto matches = docs::match_bills_to_wbs(names, labels);
    std::vector<BillMap> map;
    for (std::size_t i = 0; i < bills.size(); ++i) {
      if (matches[i]) map.push_back({bills[i].id, {options.wbs[*matches[i]].key}});
    }
    if (map.empty() && !bills.empty()) {
      report.findings.push_back({"info", "Schedule", "No WBS branch matched a bill by name.",
                                 "Map the schedule to the bills in Schedule import (XER)."});
    } else if (!map.empty()) {
      KV_CHECK(save_schedule_mapping_rows(call, id, KV_TRY(project_version(conn, id)), "wbs", "", map));
      // Read again because the mapping has been saved since the last read, and the curves are made
      // against the version as it now stands.
      const std::int32_t version = KV_TRY(project_version(conn, id));
      // Access is checked first, so without write access to time_distribution no curves are tried.
      // Failing to make them gives a finding and does not end the job.
      if (!can_access(conn, session, "time_distribution", Level::Write, id) ||
          !curves_from_schedule_rows(call, id, version)) {
        report.findings.push_back({"info", "Schedule",
                                   "The mapped activities carry no cost loading, so no bill curves were made.",
                                   "Set the time distribution by hand or from curve shapes."});
      }
      // The view is loaded a second time because `options` dates from before the mapping was saved
      // and cannot show its cost.
      mapped_cost = KV_TRY(schedule_mapping_view(call, id)).mapped_cost;
    }
  }

  if (report_progress(job, 90, "Reconciling")) return Cancelled();
  report.reconciliation = docs::reconciliation_rows(bills, mapped_cost, preview ? &preview->bills : nullptr);
  for (auto& f : docs::bill_total_findings(report.reconciliation)) report.findings.push_back(std::move(f));
  if (job.cancel->load(std::memory_order_relaxed)) return Cancelled();  // the last point before the report stays
  KV_CHECK(save_import_report(conn, session.user_id, id, "documents",
                              record_json(DocsReportView{report, serialize_findings(report.findings)})));
  // Comes after the save: if saving fails, the job is still unsettled and documents_job removes
  // the project.
  mark_job_settled(job);  // from here a cancellation no longer takes the project away
  report_progress(job, 99, "Done");
  return std::optional<DocsReport>(std::move(report));
}

// A run that fails or is cancelled once the project exists takes it away again,
// as delete_project does, so the code is free for the next attempt.
Result<void> documents_job(AppState& state, const JobReporter& job, const Session& session, const FromDocsInput& in) {
  const std::unique_ptr<JobCall> context = KV_TRY(JobCall::open(state, job, session));
  std::optional<std::int32_t> created;
  auto run = run_documents_job(context->call(), job, in, created);
  // Three outcomes arrive here: a report, an empty optional for a cancelled run, and an error.
  // Only the first keeps the project.
  if (run && *run) return ok();
  if (created) {
    if (auto removed = remove_project(context->call(), *created); !removed) {
      spdlog::warn("project {} from documents not removed: {}", *created, removed.error().message);
    }
  }
  if (!run) return fail(run.error());
  return ok();  // cancelled: the runner ends the job so
}

Result<Json> start_project_from_documents_command(Call& call) {
  FromDocsInput in = read_record_arg<FromDocsInput>(call.args, "input");
  // Copied, then moved into the job with the input, because the job can run after this call has
  // ended. AppState is captured by reference and must outlive the job.
  Session session = call.gate->session;
  AppState& state = call.state;
  const std::string id = KV_TRY(start_job(
      state, kKind,
      [&state, session = std::move(session), in = std::move(in)](Connection*, const JobReporter& job) {
        return documents_job(state, job, session, in);
      },
      false));
  return Json(id);
}

}  // namespace

namespace {

// The project is the caller's own (its owner), so its windows are checked
// alone: the BOQ is always read, a BOQ file is imported into it and a
// schedule file is imported and mapped.
std::span<const AccessRule::Also> documents_reads(const Args& args) {
  // The lists are static because the returned span only points at them; as plain locals they would
  // be gone on return.
  static constexpr AccessRule::Also kBoqOnly[] = {{"boq", Level::Read}};
  static constexpr AccessRule::Also kWithBoq[] = {{"boq", Level::Write}};
  static constexpr AccessRule::Also kWithXer[] = {{"boq", Level::Read}, {"schedule_import", Level::Write}};
  static constexpr AccessRule::Also kWithBoth[] = {{"boq", Level::Write}, {"schedule_import", Level::Write}};
  const Json& input = args.value("input");
  auto given = [&](const char* key) { return input.is_object() && input.contains(key) && !input[key].is_null(); };
  // A BOQ file with a schedule needs write access to boq and schedule_import; a contract alone
  // needs only boq read. The span conversion is needed because arrays of different lengths have no
  // common type in the conditional.
  if (given("boq")) return given("xer") ? std::span<const AccessRule::Also>(kWithBoth) : kWithBoq;
  return given("xer") ? std::span<const AccessRule::Also>(kWithXer) : kBoqOnly;
}

}  // namespace

void add_project_from_documents_commands(CommandList& t) {
  t.push_back({.name = "start_project_from_documents",
               .params = {{"input", "FromDocsInput"}},
               .result = "string",
               .body = start_project_from_documents_command,
               .access = AccessRule{.window = "projects", .level = Level::Write, .also_of = documents_reads},
               .doc = " Build a project from documents as a background job (\"project-from-documents\"). The\n"
                      " import report is saved with the project (see `latest_import_report`)."});
}

}  // namespace kv
