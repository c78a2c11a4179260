/*
 * Turns the command table into one JSON description and checks the table on the way.
 * build_command_catalogue walks the entries once, parses each declared argument and result type,
 * and lets reach append the named types behind them to one list shared by the whole walk. What
 * does not fit becomes a line in problems and the walk goes on, so one run reports as much as it
 * can. The types are written out last, once the list is complete.
 */
#include "lib/catalogue.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <set>
#include <vector>

#include "jobs/job_progress.hpp"
#include "repo/row_project.hpp"

namespace kv {

namespace {

// The leading space belongs to the suffix: parse_result cuts it off, so "i32 (no error half)"
// leaves exactly "i32", and result_notation puts the same text back.
constexpr std::string_view kNoErrorHalf = " (no error half)";

// Puts the named types a type reaches into `order`, depth first, each once;
// names that are not registered go to `missing`.
void reach(const TypeDesc& type, std::vector<const NamedType*>& order, std::set<std::string_view>& seen,
           std::set<std::string>& missing) {
  std::vector<std::string> names;
  named_types_in(type, names);
  for (const std::string& name : names) {
    const NamedType* named = find_named_type(name);
    if (!named) {
      missing.insert(name);
      continue;
    }
    // A type is marked before its fields are visited, so one that contains itself, directly or
    // through others, ends the recursion here. The set holds views, so it takes the name from the
    // registry entry and not from the local strings, which die on return.
    if (!seen.insert(named->name).second) continue;
    order.push_back(named);
    for (const TypeDesc& field : named->field_types) reach(field, order, seen, missing);
    for (std::size_t c = 0; c < named->cases.size(); ++c) {
      for (const TypeDesc& field : named->case_types[c]) reach(field, order, seen, missing);
      // A case can take its members from a record given only by name. Wrapping that name in a
      // Named type sends it through the same lookup, so an unregistered record also ends up in
      // missing.
      if (std::string_view record = named->cases[c].members_of; !record.empty()) {
        TypeDesc members;
        members.kind = TypeDesc::Kind::Named;
        members.name = record;
        reach(members, order, seen, missing);
      }
    }
  }
}

// Tells whether the dispatcher's check for an argument matches the JSON shape of its declared
// type: a list or tuple needs Array, a map or record Object, an enum Text. Optional falls to the
// default and gives false, so the caller unwraps it first. An unregistered name gives false too.
bool check_fits(ParamType check, const TypeDesc& type) {
  if (check == ParamType::Any) return true;
  using K = TypeDesc::Kind;
  switch (type.kind) {
    case K::I32: return check == ParamType::Int;
    case K::Bool: return check == ParamType::Bool;
    case K::String: return check == ParamType::Text;
    case K::List:
    case K::FixedList:
    case K::Tuple: return check == ParamType::Array;
    case K::Map: return check == ParamType::Object;
    case K::Named: {
      const NamedType* named = find_named_type(type.name);
      if (!named) return false;
      return check == (named->kind == NamedType::Kind::Enum ? ParamType::Text
                                                            : ParamType::Object);  // records and unions are objects
    }
    default: return false;
  }
}

// The two vectors run in parallel: types[i] is the type of fields[i], so types must be at least as
// long as fields.
Json fields_json(const std::vector<FieldDesc>& fields, const std::vector<TypeDesc>& types) {
  Json out = Json::array();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    out.push_back({{"name", fields[i].name},
                   {"notation", type_notation(types[i])},
                   {"optional", fields[i].optional},
                   {"documentation", fields[i].doc}});
  }
  return out;
}

Json type_json(const NamedType& type) {
  Json variants = Json::array();
  for (std::string_view v : type.variants) variants.push_back(v);
  const char* kind = type.kind == NamedType::Kind::Enum    ? "enum"
                     : type.kind == NamedType::Kind::Union ? "union"
                                                           : "record";
  Json out = {{"name", type.name},
              {"key", type.key},
              {"kind", kind},
              {"documentation", type.doc},
              {"fields", fields_json(type.fields, type.field_types)},
              {"variants", std::move(variants)}};
  // Enums get cases as well as unions; only unions get a tag. The fields and variants arrays are
  // written for every kind, empty where the type has none.
  if (type.kind != NamedType::Kind::Record) {
    Json cases = Json::array();
    for (std::size_t c = 0; c < type.cases.size(); ++c) {
      const VariantDesc& v = type.cases[c];
      Json one = {{"name", v.name}, {"fields", fields_json(v.fields, type.case_types[c])}, {"documentation", v.doc}};
      if (!v.members_of.empty()) one["membersOf"] = v.members_of;
      cases.push_back(std::move(one));
    }
    if (type.kind == NamedType::Kind::Union) out["tag"] = type.tag;
    out["cases"] = std::move(cases);
  }
  return out;
}

}  // namespace

// Reads "none" as the default form, "T (no error half)" as Plain and other text as WithError. Text
// made of the suffix alone is not longer than the suffix, so it goes to parse_type uncut.
std::optional<ResultForm> parse_result(std::string_view text, std::string* error) {
  ResultForm form;
  if (text == "none") return form;
  form.kind = ResultForm::Kind::WithError;
  if (text.size() > kNoErrorHalf.size() && text.substr(text.size() - kNoErrorHalf.size()) == kNoErrorHalf) {
    form.kind = ResultForm::Kind::Plain;
    text.remove_suffix(kNoErrorHalf.size());
  }
  auto type = parse_type(text, error);
  if (!type) return std::nullopt;
  form.type = std::move(*type);
  return form;
}

std::string result_notation(const ResultForm& form) {
  switch (form.kind) {
    case ResultForm::Kind::None: return "none";
    case ResultForm::Kind::Plain: return type_notation(form.type) + std::string(kNoErrorHalf);
    case ResultForm::Kind::WithError: return type_notation(form.type);
  }
  return "none";
}

// A declared notation is returned as it stands and must carry its own optional mark. Only the
// fallback adds one: an optional Int without a notation gives "i32?". The empty string tells the
// catalogue builder to report the argument.
std::string argument_notation(const Param& p) {
  if (!p.notation.empty()) return std::string(p.notation);
  std::string base;
  switch (p.type) {
    case ParamType::Int: base = "i32"; break;
    case ParamType::Text: base = "string"; break;
    case ParamType::Bool: base = "bool"; break;
    default: return "";
  }
  return p.optional ? base + "?" : base;
}

std::string duplicate_command_text(std::string_view name) {
  return fmt::format("Command '{}' is registered multiple times. Remove the duplicate registration.", name);
}

namespace {

// An argument that names a project or a row by its id: `projectId`, `id`,
// `billId`, `projectIds`.
bool names_a_row(const Param& p) {
  // The match is case-sensitive: projectId counts, paid does not.
  return p.key == "id" || p.key.ends_with("Id") || p.key.ends_with("Ids");
}

bool has_param(const CommandSpec& entry, std::string_view key) {
  return std::any_of(entry.params.begin(), entry.params.end(), [&](const Param& p) { return p.key == key; });
}

// A gated entry declares its access rule, or that it is workspace-level,
// whenever an argument names a project or a row; a rule names arguments the
// entry has.
std::vector<std::string> access_problems(const CommandSpec& entry) {
  std::vector<std::string> out;
  // Entries behind another gate are not examined, since the dispatcher consults the access rule
  // only under the session gate.
  if (entry.gate != Gate::Session) return out;
  if (!entry.access) {
    for (const Param& p : entry.params) {
      if (!names_a_row(p)) continue;
      out.push_back(fmt::format(
          "argument `{}` names a project or a row, but the entry declares no access rule (write .access = "
          "AccessRule{{window, level, \"projectId\"}}, row_access(window, level, \"{}\", table), or "
          "workspace_level() for a row of no project)",
          p.key, p.key));
      // The first such argument is enough; the missing rule is reported once per entry.
      break;
    }
    return out;
  }
  // An empty name means that the rule does not use that role, so it is skipped.
  for (std::string_view key : {entry.access->project_arg, entry.access->row_arg, entry.access->other_row_arg,
                               entry.access->record_arg}) {
    if (!key.empty() && !has_param(entry, key)) {
      out.push_back(fmt::format("the access rule names `{}`, which is not one of its arguments", key));
    }
  }
  // The table matters only when the rule has a row or record argument to look up; otherwise its
  // name is not checked.
  if ((!entry.access->row_arg.empty() || !entry.access->record_arg.empty()) &&
      !knows_row_table(entry.access->row_table)) {
    out.push_back(fmt::format("the access rule's row table `{}` is not one whose rows find_row_owner places (add "
                              "its query to repo/row_project.cpp)",
                              entry.access->row_table));
  }
  return out;
}

}  // namespace

Catalogue build_command_catalogue(const CommandList& commands) {
  Catalogue out;
  // Both live across all commands, so a type used by ten of them is listed once, at the place
  // where the first one reached it.
  std::vector<const NamedType*> order;
  std::set<std::string_view> seen;
  std::set<std::string_view> names;
  Json list = Json::array();

  for (const CommandSpec& entry : commands) {
    auto problem = [&](std::string text) { out.problems.push_back(fmt::format("command {}: {}", entry.name, text)); };
    // The insert comes first in the condition, so names are recorded even after stop is set. stop
    // keeps the first duplicate, and the walk still covers the remaining entries.
    if (!names.insert(entry.name).second && !out.stop) out.stop = duplicate_command_text(entry.name);

    Json arguments = Json::array();
    for (const Param& p : entry.params) {
      std::string snake = snake_case(p.key);
      // The catalogue publishes only the snake_case name, while the dispatcher looks arguments up
      // by the original key. The conversion must therefore be reversible, as with projectId,
      // project_id and back.
      if (camel_case(snake) != p.key || snake.front() == '_') {
        problem(fmt::format("the key `{}` has no snake_case name that reads back as it", p.key));
      }
      std::string notation = argument_notation(p);
      std::set<std::string> missing;
      if (notation.empty()) {
        problem(fmt::format("argument `{}` declares no type (write {{\"{}\", \"list<Row>\"}} or the like)", p.key,
                            p.key));
        notation = "unknown";
      } else if (std::string error; auto type = parse_type(notation, &error)) {
        reach(*type, order, seen, missing);
        bool optional = type->kind == TypeDesc::Kind::Optional;
        const TypeDesc& inner = optional ? type->items[0] : *type;
        // The declared type and the runtime check must agree on optionality and on shape: "i32?"
        // needs an optional Int. The shape test waits until all names are registered, because
        // check_fits is false for an unknown name and would add a second, misleading line.
        if (optional != p.optional || (missing.empty() && !check_fits(p.type, inner))) {
          problem(fmt::format("argument `{}`: the dispatcher's check does not fit {}", p.key, notation));
        }
        // Written back from the parsed type, so the catalogue holds one spelling per type. After a
        // failed parse the declared text stays.
        notation = type_notation(*type);
      } else {
        problem(fmt::format("argument `{}`: {}", p.key, error));
      }
      for (const std::string& name : missing) problem(fmt::format("type `{}` is not registered", name));
      arguments.push_back({{"name", std::move(snake)}, {"notation", std::move(notation)}});
    }

    for (const std::string& text : access_problems(entry)) problem(text);

    // Stays "unknown" when the result is absent or malformed, so the command is still listed
    // beside its problem.
    std::string result = "unknown";
    std::set<std::string> missing;
    if (entry.result.empty()) {
      problem("no result declared (write .result = \"unit\", \"BoqView\", ...)");
    } else if (std::string error; auto form = parse_result(entry.result, &error)) {
      if (form->kind != ResultForm::Kind::None) reach(form->type, order, seen, missing);
      // CommandError stands in no result text; a WithError result implies it, so it is reached
      // here, after the value's own types.
      if (form->kind == ResultForm::Kind::WithError) reach(parse_type("CommandError", nullptr).value(), order, seen, missing);
      result = result_notation(*form);
    } else {
      problem("result: " + error);
    }
    for (const std::string& name : missing) problem(fmt::format("type `{}` is not registered", name));

    list.push_back({{"name", entry.name},
                    {"arguments", std::move(arguments)},
                    {"result", std::move(result)},
                    {"async", entry.mode == Mode::Async},
                    {"documentation", entry.doc}});
  }

  std::set<std::string> missing;
  // No command has to mention the job-progress types, so they are reached here by name. This must
  // come before the next loop, which would otherwise report them as unreached.
  reach(parse_type("JobProgress", nullptr).value(), order, seen, missing);
  for (const std::string& name : missing) out.problems.push_back(fmt::format("type `{}` is not registered", name));
  for (const NamedType* type : registered_types()) {
    if (!seen.count(type->name)) out.problems.push_back(fmt::format("type `{}` is reached by no command", type->name));
  }
  for (const std::string& p : registry_problems()) out.problems.push_back(p);

  Json types = Json::array();
  for (const NamedType* type : order) types.push_back(type_json(*type));
  out.json = {{"commands", std::move(list)},
              {"types", std::move(types)},
              {"constants", {{"JOB_PROGRESS_EVENT", JOB_PROGRESS_EVENT}}}};
  return out;
}

}  // namespace kv
