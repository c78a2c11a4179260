// ai_ask, ai_read_contract, apply_contract_particulars, ai_read_boq: the
// assistant answers a question, reads a contract's particulars or a BOQ out of
// a document. Reading stores nothing; only applying particulars writes.
#include <charconv>
#include <limits>

#include "ai/document_text.hpp"
#include "ai/reply_json.hpp"
#include "auth/gate.hpp"
#include "base/clock.hpp"
#include "base/ulid.hpp"
#include "base/utf8_chars.hpp"
#include "commands/ai/ready.hpp"
#include "commands/boq/engine.hpp"
#include "commands/boq/import_wire.hpp"
#include "commands/boq/wire.hpp"
#include "commands/dashboard/build.hpp"
#include "commands/families.hpp"
#include "commands/project_write.hpp"
#include "commands/projects/projects.hpp"
#include "import/boq/file.hpp"
#include "repo/boq/view.hpp"
#include "repo/valuation/terms.hpp"

namespace kv {

namespace {

// Three of the commands share one path: get the assistant ready, send it a prompt built from
// project or document text, and turn the reply into an answer, a list of particulars or a BOQ
// preview. Reading and applying contract particulars are two separate calls, linked by the keys
// that both the prompt and apply_particular spell out. Applying puts the cleaned values over the
// current terms, checks the result and writes it against the project version the caller sent.
constexpr std::size_t kMaxContextChars = 60'000;

// The project lines of a question's context: today's dashboard of the project
// (its heading, tiles, summary and attention points), the bills of its BOQ
// when it loads, then the tables of a few sections.
Result<std::string> project_lines(Call& call, std::int32_t project_id) {
  const dash::DashboardView view = KV_TRY(dash::build_dashboard(call, {project_id}, std::nullopt));
  std::string out = "Project: " + view.title + " (currency " + view.currency + ", figures at " + view.cutoff + ")\n";
  for (const dash::Tile& tile : view.tiles) {
    out += tile.label + ": " + tile.value + (tile.note ? " (" + *tile.note + ")" : std::string()) + "\n";
  }
  out += "Summary:\n";
  for (const std::string& line : view.narrative) out += "- " + line + "\n";
  out += "Attention points:\n";
  for (const dash::AlertView& alert : view.alerts) out += "- [" + alert.level + "] " + alert.text + "\n";
  // The dashboard has read the BOQ: its entry's rule holds `boq` read.
  auto cache = boq::figure_cache(call);
  // A failure here is not passed up: the context just goes without its bills. The basis holds a
  // bare pointer into `cache`, so `cache` has to live through this call.
  auto patch = boq::build_boq_patch(*call.gate->connection, call.gate->user_id, project_id, {}, false,
                                    boq::PatchBasis{cache.get(), std::nullopt});
  if (patch) {
    out += "Bills:\n";
    for (const auto& bill : patch->bills) {
      out += "- " + bill.no + " " + bill.name + ": " + boq::money_text(bill.amount) + "\n";
    }
  }
  // Limits each table separately, so one long register cannot crowd out the sections after it.
  // Rows beyond the limit are left out without a note.
  constexpr std::size_t kMaxTableRows = 40;
  for (const dash::DashSection& section : view.sections) {
    if (section.key != "ipc" && section.key != "claims" && section.key != "variations" &&
        section.key != "subcontractors") {
      continue;
    }
    for (const ReportBlock& block : section.blocks) {
      const auto* table = std::get_if<ReportTable>(&block);
      if (!table) continue;
      auto joined = [](const std::vector<std::string>& cells) {
        std::string line;
        for (std::size_t i = 0; i < cells.size(); ++i) line += (i ? " | " : "") + cells[i];
        return line;
      };
      std::vector<std::string> labels;
      for (const ReportColumn& c : table->columns) labels.push_back(c.label);
      out += section.title + ":\n" + joined(labels) + "\n";
      for (std::size_t r = 0; r < table->rows.size() && r < kMaxTableRows; ++r) out += joined(table->rows[r]) + "\n";
    }
  }
  return out;
}

Result<Json> ai_ask(Call& call) {
  std::optional<std::int32_t> project_id = call.args.opt_integer("projectId");
  std::string question = call.args.text("question");
  std::optional<std::string> document = call.args.opt_text("document");

  // Comes before the dashboard and the document are read, so a call the assistant cannot serve
  // ends without that work.
  AiReady ready = KV_TRY(require_ai_ready(call));
  std::string context;
  if (project_id) {
    // A question about a project needs what its dashboard needs: the
    // dashboard and the BOQ, as a member.
    context += KV_TRY(project_lines(call, *project_id));
  }
  if (document) context += "\nDocument:\n" + KV_TRY(ai::ai_document_text(*document));
  // The limit counts characters while resize takes bytes, hence the size of the prefix, which
  // keeps a multi-byte character whole. Project lines come first, so a long document loses its
  // end: 5,000 characters of project lines leave 54,989 for it after the 11 of its heading. The
  // question is added afterwards and is not cut.
  context.resize(first_chars(context, kMaxContextChars).size());
  std::string answer = KV_TRY(ask_without_workspace(call, ready, context + "\n\nQuestion: " + question));
  return Json(std::move(answer));
}

// The keys named here have to match those apply_particular compares with, or a value that was read
// cannot be applied. contract_sum is asked for but sets no term.
constexpr std::string_view kContractPrompt =
    "From the contract below, extract these particulars when stated: retention_pct, retention_limit_pct, "
    "advance_pct, recovery_pct, vat_pct (all as numbers without %), dlp (defects period in days), payment_days, "
    "commencement (yyyy-mm-dd), completion (yyyy-mm-dd), contract_sum (number). Answer only with a JSON array of "
    "objects {\"key\", \"label\", \"value\", \"page\"} where page is the [page n] the value is on. Leave out what "
    "is not stated.";

Result<Json> ai_read_contract(Call& call) {
  AiDocument doc = KV_TRY(load_ai_document(call, call.args.text("path")));
  std::string reply = KV_TRY(ask_without_workspace(call, doc.ready, std::string(kContractPrompt) + "\n\n" + doc.text));
  // The extracted JSON goes in unchecked, because read_particulars takes the case of a reply
  // without JSON as well and its error ends the call.
  auto particulars = KV_TRY(ai::read_particulars(ai::extract_reply_json(reply)));
  Json out = Json::array();
  for (const auto& p : particulars) out.push_back(record_json(p));
  return out;
}

std::string clean_value(std::string_view value) {
  constexpr std::string_view space = " \t\n\r\f\v";
  auto trim = [&](std::string_view t) {
    auto first = t.find_first_not_of(space);
    if (first == std::string_view::npos) return std::string_view();
    return t.substr(first, t.find_last_not_of(space) - first + 1);
  };
  std::string_view t = trim(value);
  while (!t.empty() && t.back() == '%') t.remove_suffix(1);
  // The second trim removes the space that stood before the percent sign: " 10 % " becomes "10 %",
  // then "10 ", then "10". A lone "%" ends as an empty string.
  return std::string(trim(t));
}

// An optional sign and decimal digits only, within the 32-bit range.
std::optional<std::int32_t> whole_number(std::string_view text) {
  // from_chars does not accept a leading plus sign, so it is taken off first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::string_view digits = !text.empty() && text.front() == '-' ? text.substr(1) : text;
  // Refuses text such as "30 days" or a lone "-" before parsing. The minus sign is left out of
  // this test only; from_chars still gets it.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits alone can still be too large: "2147483648" is one above the 32-bit maximum, so
  // from_chars reports an error and the answer is none.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Puts one particular into the terms; false when its key writes no term or
// its value does not read.
bool apply_particular(Terms& terms, const std::string& key, const std::string& value) {
  // Percentages and dates go in as text with no check here; check_terms judges the whole set
  // afterwards.
  if (key == "retention_pct") terms.retention_pct = value;
  else if (key == "retention_limit_pct") terms.retention_limit_pct = value;
  else if (key == "advance_pct") terms.advance_pct = value;
  else if (key == "recovery_pct") terms.recovery_pct = value;
  else if (key == "vat_pct") terms.vat_pct = value;
  else if (key == "commencement") terms.start = value;
  else if (key == "completion") terms.completion = value;
  else if (key == "dlp" || key == "payment_days") {
    auto days = whole_number(value);
    if (!days) return false;
    (key == "dlp" ? terms.dlp_days : terms.pay_days) = *days;
  } else {
    return false;
  }
  return true;
}

// Matching on the source as well means that applying the same document again replaces its rows,
// while rows from other documents stay.
constexpr std::string_view kDropRow =
    "DELETE FROM contract_data WHERE project_id = ?1 AND key = ?2 AND source_file = ?3";
constexpr std::string_view kAddRow =
    "INSERT INTO contract_data (uuid, project_id, key, value, source_page, source_file, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, NULL, ?5, ?6, ?6)";

// The terms, the contract_data rows of the applied particulars and both audit
// rows are one change: a refused term writes nothing at all.
Result<Json> apply_contract_particulars(Call& call) {
  std::int32_t project_id = call.args.integer("projectId");
  std::int32_t version = call.args.integer("version");
  std::string source = call.args.text("source");
  std::vector<ai::AiParticular> particulars;
  for (const auto& p : call.args.value("particulars")) particulars.push_back(ai::particular_from_json(p, "particulars"));

  // The particulars are laid over the current terms, so a term that none of them names keeps its
  // value.
  Terms terms = KV_TRY(read_terms(*call.gate->connection, project_id));
  std::vector<std::pair<std::string, std::string>> applied;
  for (const auto& p : particulars) {
    std::string value = clean_value(p.value);
    // A particular that sets no term is passed over without an error. The caller can tell from the
    // returned keys, which name only the applied ones.
    if (apply_particular(terms, p.key, value)) applied.emplace_back(p.key, std::move(value));
  }
  // Checked before the write begins, so terms that do not hold together end the call with the
  // project untouched.
  Terms checked = KV_TRY(check_terms(terms));
  auto outcome = KV_TRY(write_project_change(call, project_id, version, [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
    AuditEvent terms_audit = KV_TRY(write_terms_rows(conn, project_id, checked, terms));
    terms_audit.user_id = call.gate->user_id;
    terms_audit.project_id = project_id;
    // The change returned below carries only one audit event, the one for contract_data, so the
    // terms event has to be recorded here.
    if (auto recorded = record_audit_event(conn, terms_audit); !recorded) return fail(map_db_error(recorded.error()));
    std::string now = now_rfc3339();
    Json keys = Json::array();
    // A key given twice is dropped and added twice, so the later value stays, just as it does in
    // the terms; the returned list then names the key twice.
    for (const auto& [key, value] : applied) {
      auto drop = conn.prepare(kDropRow);
      if (!drop) return fail(map_db_error(drop.error()));
      if (auto done = drop->bind_all(project_id, key, source).run(); !done) return fail(map_db_error(done.error()));
      auto add = conn.prepare(kAddRow);
      if (!add) return fail(map_db_error(add.error()));
      if (auto done = add->bind_all(new_ulid(), project_id, key, value, source, now).run(); !done) {
        return fail(map_db_error(done.error()));
      }
      keys.push_back(key);
    }
    Json after = Json::object();
    after["source"] = source;
    after["keys"] = keys;
    return ProjectChange{keys, AuditEvent{.entity = "contract_data", .action = "apply", .after = after}};
  }));
  return std::move(outcome.result);
}

constexpr std::string_view kBoqPrompt =
    "Read the bill of quantities below. Answer only with a JSON array of rows {\"bill_no\", \"bill_name\", \"ref\", "
    "\"description\", \"unit\", \"qty\", \"rate\", \"amount\", \"heading\", \"page\"}; numbers as plain decimals "
    "without thousands separators; heading true for headings without quantity; page from the [page n] markers. "
    "Keep descriptions as written.";

Result<Json> ai_read_boq(Call& call) {
  AiDocument doc = KV_TRY(load_ai_document(call, call.args.text("path")));
  std::string reply = KV_TRY(ask_without_workspace(call, doc.ready, std::string(kBoqPrompt) + "\n\n" + doc.text));
  auto value = ai::extract_reply_json(reply);
  if (!value) return fail(CommandError::invalid("The AI assistant did not return BOQ rows."));
  std::vector<import::PdfBoqLine> lines;
  // JSON that is not an array gives no lines and no error, so the user gets a preview that reports
  // 0 rows.
  if (value->value.is_array()) {
    for (const auto& row : value->value) {
      // A row that cannot be turned into a BOQ line is skipped, and the others are still read.
      if (auto line = ai::boq_line_from_ai_row(row)) lines.push_back(std::move(*line));
    }
  }
  // From here the rows take the same way as lines read from a PDF, so the parser's own findings
  // apply to them too.
  boq::ImportPreview preview = import::parse_pdf_boq(lines, 0);
  // Put at the front so that it comes before the parser's findings. It counts the rows of the
  // preview, which need not equal the lines the assistant sent.
  preview.findings.insert(preview.findings.begin(),
                          boq::ImportFinding{"info", "AI assistant",
                                             std::to_string(preview.rows.size()) + " rows were read by the AI assistant.",
                                             "Check the preview against the document before importing."});
  return boq::import_preview_reply(preview);
}

}  // namespace

// The commands that wait for the assistant run in Mode::Async; apply_contract_particulars, which
// works on the database alone, keeps the default mode.
void add_ai_reader_commands(CommandList& t) {
  t.push_back({.name = "ai_ask",
               .params = {{"projectId", "i32?"}, {"question", "string"}, {"document", "string?"}},
               .result = "string",
               .body = ai_ask,
               .access = AccessRule{.window = "dashboard", .project_arg = "projectId", .window_alone = false}.also("boq"),
               .mode = Mode::Async,
               .doc = " Ask a question about a project (its key figures, alerts, bills and registers), optionally\n"
                      " with a document (PDF or Excel) to read."});
  t.push_back({.name = "ai_read_contract", .params = {{"path", "string"}}, .result = "list<AiParticular>",
               .body = ai_read_contract,
               .mode = Mode::Async,
               .doc = " Read contract particulars from a contract PDF with the AI assistant (preview only)."});
  t.push_back({.name = "apply_contract_particulars",
               .params = {{"projectId", "i32"}, {"version", "i32"}, {"particulars", "list<AiParticular>"},
                          {"source", "string"}},
               .result = "list<string>",
               .body = apply_contract_particulars,
               .access = AccessRule{"projects", Level::Write, "projectId"},
               .doc = " Apply confirmed contract particulars to the project terms."});
  t.push_back({.name = "ai_read_boq", .params = {{"path", "string"}}, .result = "ImportPreview", .body = ai_read_boq,
               .mode = Mode::Async,
               .doc = " Read a BOQ (PDF) with the AI assistant: a preview for the BOQ import (nothing is imported)."});
}

}  // namespace kv
