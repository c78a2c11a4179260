// What the AI assistant proposes and the user then takes or leaves:
// ai_suggest_rate, a unit rate for one BOQ item from the reference rates the
// rate suggestions find (accepted, or not, with accept_rates), and
// ai_audit_narrative, a narrative of an audit run for management (saved, or
// not, with save_audit_narrative). Neither writes anything.
#include <algorithm>

#include <fmt/format.h>

#include "ai/reply_json.hpp"
#include "auth/gate.hpp"
#include "base/type_desc.hpp"
#include "commands/ai/ready.hpp"
#include "commands/audit/runs.hpp"
#include "commands/families.hpp"
#include "commands/pricing/rate_library.hpp"
#include "repo/boq/sql.hpp"
#include "repo/record.hpp"

namespace kv {

namespace {

// A rate the assistant proposes, with its reasons.
struct AiRate {
  std::string rate;
  std::string reasoning;
};

}  // namespace

template <>
struct Describe<AiRate> {
  static constexpr std::string_view path = "commands::ai::AiRate";
  static constexpr auto fields = std::tuple{Field{"rate", &AiRate::rate}, Field{"reasoning", &AiRate::reasoning}};
};

namespace {

const TypeRegistration kAiRateType{described_type<AiRate>()};

constexpr std::string_view kCurrency = "SELECT currency FROM projects WHERE id = ?1";
constexpr std::int32_t kRateMinConfidence = 10;

// "- description (source) rate per unit [confidence]", one line per candidate.
std::string reference_lines(const pricing::Suggestion& s) {
  if (s.candidates.empty()) return "(none)";
  std::string out;
  for (const auto& c : s.candidates) {
    if (!out.empty()) out += '\n';
    out += fmt::format("- {} ({}) {} per {} [{}]", c.description, c.source, c.rate, c.unit, c.confidence);
  }
  return out;
}

struct AiPrompt {
  AiReady ready;
  std::string text;
};

// The settings and key, then the item's suggestion (summary, deleted and
// foreign items have none: notFound) and the prompt built from it.
Result<AiPrompt> build_rate_prompt(Call& call, std::int32_t project_id, std::int32_t item_id) {
  AiReady ready = KV_TRY(require_ai_ready(call));
  auto found = KV_TRY(pricing::build_rate_suggestions(call, project_id, std::vector<std::int32_t>{item_id}, kRateMinConfidence));
  const pricing::Suggestion* item = nullptr;
  for (const auto& s : found) {
    if (s.item_id == item_id) item = &s;
  }
  if (item == nullptr) return fail(CommandError::not_found("BOQ item not found."));
  Statement stmt = KV_TRY(boq::prepare(*call.gate->connection, kCurrency));
  stmt.bind(1, project_id);
  KV_CHECK(boq::single_row(stmt));
  std::string text = fmt::format(
      "Suggest a unit rate in {} for this BOQ item, based on the reference rates (description, source, rate per "
      "unit, match %). Answer only with JSON {{\"rate\": number, \"reasoning\": text}}.\n"
      "Item: {} — {} (unit {})\nReference rates:\n{}",
      stmt.column_text(0), item->reference, item->description, item->unit, reference_lines(*item));
  return AiPrompt{std::move(ready), std::move(text)};
}

// An optional sign, then digits with at most one decimal point.
bool reads_as_decimal(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  bool digit = false;
  bool point = false;
  for (char ch : text) {
    if (ch >= '0' && ch <= '9') {
      digit = true;
    } else if (ch == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

Result<Json> ai_suggest_rate(Call& call) {
  AiPrompt prompt = KV_TRY(build_rate_prompt(call, call.args.integer("projectId"), call.args.integer("itemId")));
  std::string reply = KV_TRY(ask_without_workspace(call, prompt.ready, prompt.text));
  auto value = ai::extract_reply_json(reply);
  if (!value) return fail(CommandError::invalid("The AI assistant did not return a rate."));
  const Json& answer = value->value;
  std::string rate;
  if (answer.is_object() && answer.contains("rate")) {
    rate = answer["rate"].dump();
    auto first = rate.find_first_not_of('"');
    rate = first == std::string::npos ? std::string() : rate.substr(first, rate.find_last_not_of('"') - first + 1);
  }
  if (!reads_as_decimal(rate)) return fail(CommandError::invalid("The AI assistant's rate is not a number."));
  std::string reasoning;
  if (answer.is_object() && answer.contains("reasoning") && answer["reasoning"].is_string()) {
    reasoning = answer["reasoning"].get<std::string>();
  }
  return record_json(AiRate{std::move(rate), std::move(reasoning)});
}

// Findings after these are left out of the prompt; the totals still cover them.
constexpr std::size_t kNarrativeFindings = 60;

// The settings and key first (switched off beats an unknown run), then the
// run: the instruction, its totals and its first findings, one line each.
Result<AiPrompt> audit_narrative_prompt(Call& call, std::int32_t run_id) {
  AiReady ready = KV_TRY(require_ai_ready(call));
  const audit::AuditRun run = KV_TRY(audit::load_audit_run(call, run_id));
  std::string text =
      "Write a short executive narrative (at most 200 words) of this commercial audit for management: the main "
      "risks, the amounts and the first actions. Plain text, no headings.\n\n";
  text += fmt::format("Commercial audit at {}. Total amount at risk {}.\n", run.cutoff, run.total_at_risk);
  for (const auto& family : run.by_audit) {
    text += fmt::format("{}: {} finding(s), {} at risk\n", family.label, family.findings, family.amount);
  }
  const std::size_t shown = std::min(run.findings.size(), kNarrativeFindings);
  for (std::size_t i = 0; i < shown; ++i) {
    const auto& f = run.findings[i];
    text += fmt::format("- [{}] {}: {} (at risk {}) Fix: {}\n", f.severity, f.audit, f.text, f.amount_at_risk, f.fix);
  }
  return AiPrompt{std::move(ready), std::move(text)};
}

Result<Json> ai_audit_narrative(Call& call) {
  AiPrompt prompt = KV_TRY(audit_narrative_prompt(call, call.args.integer("runId")));
  return Json(KV_TRY(ask_without_workspace(call, prompt.ready, prompt.text)));
}

}  // namespace

void add_ai_proposal_commands(CommandList& t) {
  t.push_back({.name = "ai_suggest_rate",
               .params = {{"projectId", "i32"}, {"itemId", "i32"}},
               .result = "AiRate",
               .body = ai_suggest_rate,
               .access = AccessRule{"boq_pricing", Level::Read, "projectId"}.also("boq"),
               .mode = Mode::Async,
               .doc = " A rate suggestion for a BOQ item from the AI assistant, using the private rate library\n"
                      " matches as reference."});
  t.push_back({.name = "ai_audit_narrative",
               .params = {{"runId", "i32"}},
               .result = "string",
               .body = ai_audit_narrative,
               .access = row_access("commercial_audit", Level::Read, "runId", "audit_runs"),
               .mode = Mode::Async,
               .doc = " A narrative of an audit run written by the AI assistant (returned for the user to edit\n"
                      " and save)."});
}

}  // namespace kv
