// Rate suggestions for a project's BOQ items from the rate library and from
// the priced items of the user's other projects, and accepting the chosen
// rates into the BOQ as one undoable cell edit.
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "auth/gate.hpp"
#include "base/type_desc.hpp"
#include "commands/boq/engine.hpp"
#include "commands/boq/wire.hpp"
#include "commands/families.hpp"
#include "commands/pricing/rate_library.hpp"
#include "commands/wire_record.hpp"
#include "domain/pricing/rate_matching.hpp"
#include "repo/json_record.hpp"

namespace kv::pricing {

namespace {

constexpr std::string_view kSuggestionsWindow = "boq_pricing";

// The candidates a call matches against, library rows first; the other
// projects' texts are kept end to end in one buffer, and a candidate's own
// texts are made only for the entries an item keeps.
struct Pool {
  struct Foreign {
    std::int32_t project_id = 0;
    std::size_t at = 0;  // of its reference, description and unit in `texts`
    std::size_t reference_size = 0, description_size = 0, unit_size = 0;
    std::int64_t rate_s = 0;
  };
  std::vector<LibraryRate> library;
  std::vector<Foreign> foreign;
  std::string texts;
  std::unordered_map<std::int32_t, std::string> project_codes;  // of the projects the user may see
  MatchPool entries;
  TokenDictionary words;

  Candidate candidate(std::size_t position) const {
    if (position < library.size()) {
      const LibraryRate& row = library[position];
      std::string source = row.source.empty() ? std::string("Rate library") : "Rate library · " + row.source;
      return Candidate{std::move(source), row.code, row.description, row.unit, scaled_text_from_s(row.rate_s), 0};
    }
    const Foreign& item = foreign[position - library.size()];
    const std::string_view all(texts);
    return Candidate{"Project " + project_codes.at(item.project_id),
                     std::string(all.substr(item.at, item.reference_size)),
                     std::string(all.substr(item.at + item.reference_size, item.description_size)),
                     std::string(all.substr(item.at + item.reference_size + item.description_size, item.unit_size)),
                     scaled_text_from_s(item.rate_s), 0};
  }
};

Result<Pool> build_pool(Call& call, std::int32_t project_id) {
  Pool pool;
  pool.library = KV_TRY(query_rate_library(call, ""));
  for (const LibraryRate& row : pool.library) pool.words.add(row.description, row.unit, pool.entries);
  Connection& conn = *call.gate->connection;
  // Room for the most rows the read hands over: pages are taken only as they are written.
  pool.foreign.reserve(kForeignItemLimit);
  pool.texts.reserve(kForeignItemLimit * 96);
  pool.entries.reserve(pool.library.size() + kForeignItemLimit, 8 * (pool.library.size() + kForeignItemLimit));
  // Whether the user may see each other project, asked once per project;
  // the rows come by id, so mostly a project's rows one after another.
  std::unordered_map<std::int32_t, bool> visible;
  std::optional<std::int32_t> last_project;
  bool last_visible = false;
  KV_CHECK(read_foreign_priced_items(conn, project_id, [&](const ForeignItem& item) {
    if (item.project_id != last_project) {
      auto [seen, fresh] = visible.try_emplace(item.project_id, false);
      if (fresh) {
        auto member = check_project_membership(conn, call.gate->session, item.project_id);
        auto project = project_code_currency(conn, item.project_id);
        seen->second = member && *member && project;
        if (seen->second) pool.project_codes.emplace(item.project_id, std::move(project->code));
      }
      last_project = item.project_id;
      last_visible = seen->second;
    }
    if (!last_visible) return;
    pool.foreign.push_back({item.project_id, pool.texts.size(), item.reference.size(), item.description.size(),
                            item.unit.size(), item.rate_s});
    pool.texts.append(item.reference).append(item.description).append(item.unit);
    pool.words.add(item.description, item.unit, pool.entries);
  }));
  return pool;
}

const TypeRegistration kCandidateType{described_type<Candidate>()};
const TypeRegistration kSuggestionType{described_type<Suggestion>()};

Result<Json> suggest_rates(Call& call) {
  std::optional<std::vector<std::int32_t>> ids;
  if (!call.args.value("itemIds").is_null()) ids = read_value_arg<std::vector<std::int32_t>>(call.args, "itemIds");
  return records_json(
      KV_TRY(build_rate_suggestions(call, call.args.integer("projectId"), ids, call.args.integer("minConfidence"))));
}

// The pairs [itemId, rate text] of the argument, in the order sent.
std::vector<boq::CellEdit> decode_rate_pairs(const Args& args, std::string_view key) {
  const Json& pairs = args.value(key);
  if (!pairs.is_array()) wire::wrong_type(key, pairs, "a sequence");
  std::vector<boq::CellEdit> edits;
  edits.reserve(pairs.size());
  for (const Json& pair : pairs) {
    if (!pair.is_array()) wire::wrong_type(key, pair, "a tuple of size 2");
    if (pair.size() != 2) wire::refuse(key, fmt::format("invalid length {}, expected a tuple of size 2", pair.size()));
    std::string reason;
    const std::optional<std::int32_t> id = json_int32(pair[0], &reason);
    if (!id) wire::refuse(key, reason);
    if (!pair[1].is_string()) wire::wrong_type(key, pair[1], "a string");
    edits.push_back(boq::CellEdit{*id, "rate", pair[1].get<std::string>()});
  }
  return edits;
}

// The rates as sent, through the BOQ's cell edits: one batch, one undo step.
Result<Json> accept_rates(Call& call) {
  const std::vector<boq::CellEdit> edits = decode_rate_pairs(call.args, "rates");
  KV_CHECK(boq::apply_cell_edits(call, call.args.integer("projectId"), call.args.integer("version"), edits));
  return Json(nullptr);
}

}  // namespace

Result<std::vector<Suggestion>> build_rate_suggestions(Call& call, std::int32_t project_id,
                                                       const std::optional<std::vector<std::int32_t>>& item_ids,
                                                       std::int32_t min_confidence) {
  const boq::BoqView view = KV_TRY(boq::load_boq_checked(call, project_id));
  std::unordered_set<std::int32_t> named;
  if (item_ids) named.insert(item_ids->begin(), item_ids->end());
  std::vector<const boq::ItemRow*> selected;
  for (const boq::ItemRow& item : view.items) {
    if (selected.size() == kSuggestedItemLimit) break;
    if (item.is_summary) continue;
    // A stored rate always reads as a number: unpriced means zero.
    if (item_ids ? named.count(item.id) > 0 : item.rate_s == 0) selected.push_back(&item);
  }
  std::vector<Suggestion> out;
  if (selected.empty()) return out;
  Pool pool = KV_TRY(build_pool(call, project_id));
  const MatchIndex index(std::move(pool.entries));
  const std::int32_t threshold = std::max(min_confidence, 1);
  out.reserve(selected.size());
  for (const boq::ItemRow* item : selected) {
    Suggestion s{item->id, item->reference, item->description, item->unit, boq::quantity_text(item->rate_s), {}};
    const MatchEntry wanted = pool.words.entry(item->description, item->unit);
    for (const MatchHit& hit : index.best(wanted, threshold, kCandidatesPerItem)) {
      Candidate c = pool.candidate(hit.position);
      c.confidence = hit.confidence;
      s.candidates.push_back(std::move(c));
    }
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace kv::pricing

namespace kv {

void add_rate_suggestion_commands(CommandList& t) {
  using namespace pricing;
  t.push_back({.name = "suggest_rates",
               .params = {{"projectId", "i32"},
                          {"itemIds", "list<i32>?"},
                          {"minConfidence", "i32"}},
               .result = "list<Suggestion>",
               .body = suggest_rates,
               .access = AccessRule{kSuggestionsWindow, Level::Read, "projectId"}.also("boq")});
  t.push_back({.name = "accept_rates",
               .params = {{"projectId", "i32"}, {"version", "i32"}, {"rates", "list<(i32, string)>"}},
               .result = "unit",
               .body = accept_rates,
               .access = AccessRule{kSuggestionsWindow, Level::Write, "projectId"}.also("boq", Level::Write)});
}

}  // namespace kv
