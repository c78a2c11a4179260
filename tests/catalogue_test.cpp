/*
 * Checks the command catalogue built from the command table, then the type notation it is written
 * in. served() builds the catalogue once, and the listing helpers turn it into text to compare
 * with the committed listings; other tests hold its names, order, arguments and results against
 * the table and fixed expectations. Further tests hand the builder small tables with mistakes in
 * them and look for the reported problems, and one scans the command sources as text. The last
 * three work below the catalogue: notation is parsed and written back, turned into a dispatcher
 * check, and used to judge JSON values.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "base/type_desc.hpp"
#include "lib/catalogue.hpp"
#include "lib/dispatcher.hpp"
#include "repo/app_state.hpp"

namespace kv {
namespace {

// Built on the first call and kept until the process ends, so the references that entry() hands
// out into it stay valid. It keeps just the JSON; a test that needs the problems or the stop
// message has to build its own catalogue.
const Json& served() {
  static const Json catalogue = build_command_catalogue(command_table()).json;
  return catalogue;
}

// Searches by name from the front and returns a reference into served(). An unknown name gives a
// null value, so test is_null() before indexing the result.
const Json& entry(std::string_view name) {
  for (const Json& c : served()["commands"]) {
    if (c["name"] == name) return c;
  }
  // Static because the function returns a reference; a plain local would be gone by the time the
  // caller reads it.
  static const Json none;
  return none;
}

// A documentation text as the committed listings write it: one "doc:" line per
// line of the text, after `indent`, the line's own leading blank following the colon.
std::string doc_lines(const Json& doc, const std::string& indent) {
  // An empty text gives no line at all, and a final newline adds none. A blank line inside the
  // text still gives a bare "doc:", so " Adds.\n\n Returns." with a two-blank indent becomes "
  // doc: Adds.", "  doc:" and "  doc: Returns.".
  std::string out;
  std::istringstream lines(doc.get<std::string>());
  for (std::string line; std::getline(lines, line);) out += indent + "doc:" + line + "\n";
  return out;
}

// The catalogue's commands as the committed listing writes them: one line
// "name(argument: type, ...) -> result", " [async]" after an asynchronous one,
// then the documentation.
std::string command_listing(const Json& catalogue) {
  std::string out;
  for (const Json& c : catalogue["commands"]) {
    out += c["name"].get<std::string>();
    out += "(";
    for (std::size_t a = 0; a < c["arguments"].size(); ++a) {
      const Json& arg = c["arguments"][a];
      // The separator goes before each argument but the first, so a command without arguments
      // reads "name() -> result".
      out += (a ? ", " : "") + arg["name"].get<std::string>() + ": " + arg["notation"].get<std::string>();
    }
    out += ") -> " + c["result"].get<std::string>();
    if (c["async"].get<bool>()) out += " [async]";
    out += "\n" + doc_lines(c["documentation"], "  ");
  }
  return out;
}

// Writes one line for each field, with its documentation two blanks deeper. The caller picks the
// indent: type_listing passes two blanks for a type's own fields and four for those of a variant.
std::string field_lines(const Json& fields, const std::string& indent) {
  std::string out;
  for (const Json& f : fields) {
    out += indent + f["name"].get<std::string>() + (f["optional"].get<bool>() ? "?" : "") + ": " +
           f["notation"].get<std::string>() + "\n" + doc_lines(f["documentation"], indent + "  ");
  }
  return out;
}

// The named types in the order the catalogue first reaches them: "Name = key: kind"
// ("union by <tag>"), the type's documentation, then its fields ("name?: type"
// where the key may be left out) or its variants ("| text", a union's members
// under it, or "| text: the members of Record"), each with its documentation.
std::string type_listing(const Json& catalogue) {
  std::string out;
  for (const Json& t : catalogue["types"]) {
    std::string kind = t["kind"];
    // The tag is read for unions alone, as it is the key whose value selects the variant; other
    // kinds are written by their bare name.
    if (kind == "union") kind += " by " + t["tag"].get<std::string>();
    out += t["name"].get<std::string>() + " = " + t["key"].get<std::string>() + ": " + kind + "\n";
    out += doc_lines(t["documentation"], "  ") + field_lines(t["fields"], "  ");
    // A type may come without "cases": the empty array then makes the loop run zero times.
    // "fields", by contrast, is indexed directly on each type and each case, so the builder has to
    // supply it even where it is empty.
    for (const Json& c : t.value("cases", Json::array())) {
      out += "  | " + c["name"].get<std::string>();
      if (c.contains("membersOf")) out += ": the members of " + c["membersOf"].get<std::string>();
      out += "\n" + doc_lines(c["documentation"], "    ") + field_lines(c["fields"], "    ");
    }
  }
  return out;
}

// Written from the command catalogue's entry tables and the named types' own
// descriptions, so that a later command or type cannot drift from them.
TEST(Catalogue, ListsCommandsAndTypesAsTheCommittedListings) {
  struct Case {
    const char* file;
    std::string (*listing)(const Json&);
  };
  const Case cases[] = {{"command_catalogue.txt", command_listing}, {"type_registry.txt", type_listing}};
  for (const Case& c : cases) {
    // The listings are found from this source file's own path, not from the working directory.
    // Binary mode keeps line endings untranslated, since the comparison below is byte for byte and
    // a changed line ending counts as a difference.
    std::ifstream file(std::filesystem::path(__FILE__).parent_path() / "data" / c.file, std::ios::binary);
    // A listing that cannot be opened ends the test here with its path, rather than showing up as
    // a comparison with an empty text.
    ASSERT_TRUE(file) << "tests/data/" << c.file;
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(c.listing(served()), text.str()) << c.file;
  }
}

TEST(Catalogue, DescribesEveryServedCommandOnceWithoutProblems) {
  // Built afresh instead of taken from served(), which drops the problems and the stop message
  // checked here.
  Catalogue catalogue = build_command_catalogue(command_table());
  std::string problems;
  for (const auto& p : catalogue.problems) problems += "\n  " + p;
  EXPECT_TRUE(catalogue.problems.empty())
      << "Declare each argument's type and each result in the command's table entry, and register every named "
         "type beside its JSON writer (see base/type_desc.hpp):"
      << problems;
  EXPECT_FALSE(catalogue.stop);

  const Json& commands = catalogue.json["commands"];
  // Fatal on a mismatch, because the loop below uses one index for both the catalogue and the
  // table and would run past the shorter of them.
  ASSERT_EQ(commands.size(), command_table().size());
  std::set<std::string> names;
  std::set<std::string> plain, none, async;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const Json& c = commands[i];
    EXPECT_EQ(c["name"], command_table()[i].name) << "table order";
    // insert() reports false in its second member when the name is already in the set, which is
    // how a duplicate shows; the type names below are checked the same way.
    EXPECT_TRUE(names.insert(c["name"]).second) << c["name"];
    for (std::size_t a = 0; a < c["arguments"].size(); ++a) {
      // The catalogue shows the snake_case name and the table holds the key that callers send, so
      // converting back must give the same key: project_id has to become projectId.
      EXPECT_EQ(camel_case(c["arguments"][a]["name"].get<std::string>()), command_table()[i].params[a].key);
    }
    std::string result = c["result"];
    if (result == "none") none.insert(c["name"]);
    // The suffix is part of the result text itself, as in "AppInfo (no error half)", so these
    // commands are recognised by how the text ends.
    if (result.ends_with(" (no error half)")) plain.insert(c["name"]);
    if (c["async"].get<bool>()) async.insert(c["name"]);
  }
  // Compared as whole sets: a command that gains or loses this kind of result fails the test until
  // the list is changed to match. The same holds for the "none" results below.
  EXPECT_EQ(plain, (std::set<std::string>{"app_info", "list_modules", "take_opened_file"}));
  EXPECT_EQ(none, (std::set<std::string>{"close_workspace", "logout", "lock_session"}));
  // The AI requests, the project-file reads with the import and merge they
  // lead to, and the copy of a project run beside the command lane.
  const std::set<std::string> beside = {"ai_ask",        "ai_read_contract", "ai_read_boq",   "ai_suggest_rate",
                                        "ai_audit_narrative", "read_kvx_info", "import_kvx_new", "merge_kvx",
                                        "copy_project"};
  // Both counts are 0 or 1, so this compares membership name by name and a failure names the
  // command concerned, which comparing two whole sets would leave the reader to work out.
  for (const std::string& name : names) EXPECT_EQ(async.count(name), beside.count(name)) << name << " async";

  std::set<std::string> types;
  for (const Json& t : catalogue.json["types"]) EXPECT_TRUE(types.insert(t["name"]).second) << t["name"];
  for (const char* name : {"CommandError", "JobProgress", "JobStatus", "BoqView", "Access"}) {
    EXPECT_TRUE(types.count(name)) << name;
  }
  // The whole object is compared, so an added constant fails here just as a changed value does.
  EXPECT_EQ(catalogue.json["constants"], Json::parse(R"({"JOB_PROGRESS_EVENT":"job://progress"})"));
}

// Every command a family serves has its place in the catalogue order, and
// the order names no command that none serves.
TEST(Catalogue, PlacesEveryServedCommandInTheCatalogueOrder) {
  std::string problems;
  for (const std::string& p : command_order_problems()) problems += "\n  " + p;
  EXPECT_TRUE(problems.empty()) << problems;
}

TEST(Catalogue, EntriesReadAsDeclared) {
  struct Case {
    const char* name;
    const char* arguments;  // "name: notation; ..."
    const char* result;
  };
  const Case cases[] = {
      {"app_info", "", "AppInfo (no error half)"},
      {"take_opened_file", "", "string? (no error half)"},
      {"close_workspace", "", "none"},
      {"cancel_job", "job_id: string", "bool"},
      {"change_password", "current: string; new_password: string", "unit"},
      {"current_session", "", "Session?"},
      {"set_role_access", "role_id: i32; module: string; access: Access", "unit"},
      {"add_eps_node", "parent_id: i32?; name: string", "EpsNode"},
      {"set_project_members", "id: i32; user_ids: list<i32>", "unit"},
      {"append_boq_rows", "project_id: i32; version: i32; bill_id: i32?; rows: list<ImportRow>", "BoqView"},
      {"get_user_settings", "", "map<string, string>"},
  };
  for (const Case& c : cases) {
    const Json& e = entry(c.name);
    // entry() answers an unknown name with null, and the lookups below need an object, so the test
    // stops here first.
    ASSERT_FALSE(e.is_null()) << c.name;
    std::string arguments;
    for (const Json& a : e["arguments"]) {
      // Joined as "name: notation; name: notation"; with no arguments the text stays empty and
      // matches the "" in the table above.
      arguments += (arguments.empty() ? "" : "; ") + a["name"].get<std::string>() + ": " + a["notation"].get<std::string>();
    }
    EXPECT_EQ(arguments, c.arguments) << c.name;
    EXPECT_EQ(e["result"], c.result) << c.name;
  }
}

TEST(Catalogue, ACommandCalledWithNoArgumentsMissesItsFirstRequiredOne) {
  AppState state;
  Dispatcher dispatcher(state, command_table());
  for (const CommandSpec& c : command_table()) {
    // Finds the first parameter in declared order that is not optional. The order matters when
    // several are missing, because the reply is expected to name this one.
    const Param* first = nullptr;
    for (const Param& p : c.params) {
      if (!p.optional && !first) first = &p;
    }
    // With nothing required, an empty object is a complete call and the body could run, so such
    // commands are passed over.
    if (!first) continue;
    // All calls share one AppState, and the test signs nobody in; the reply is still expected to
    // be the missing-argument text.
    Reply r = dispatcher.call(c.name, Json::object());
    EXPECT_EQ(r.status, Reply::Status::Rejected) << c.name;
    EXPECT_EQ(r.value, missing_argument_text(c.name, first->key)) << c.name;
  }
}

TEST(Catalogue, ANameGivenTwiceStopsTheStart) {
  auto body = [](Call&) -> Result<Json> { return Json(nullptr); };
  // The two "ping" entries have "pong" between them, so a check that compared neighbours alone
  // would not pass.
  CommandList twice = {{.name = "ping", .params = {}, .result = "unit", .body = body},
                       {.name = "pong", .params = {}, .result = "unit", .body = body},
                       {.name = "ping", .params = {}, .result = "unit", .body = body}};
  Catalogue catalogue = build_command_catalogue(twice);
  // Must hold before the next line dereferences the optional.
  ASSERT_TRUE(catalogue.stop);
  EXPECT_EQ(*catalogue.stop, "Command 'ping' is registered multiple times. Remove the duplicate registration.");
}

TEST(Catalogue, EntriesThatDeclareTooLittleOrTheWrongCheckAreReported) {
  auto body = [](Call&) -> Result<Json> { return Json(nullptr); };
  // The entries are named after their mistake so that a report can be traced to its row. In
  // wrong_check, for example, "list<i32>" calls for an Array check while the third value forces
  // Object. unknown_type and bad_notation go wrong in both argument and result, and two reports
  // are expected from each.
  CommandList table = {
      {.name = "no_result", .params = {{"n", ParamType::Int}}, .body = body},
      {.name = "untyped_record", .params = {{"item", ParamType::Object}}, .result = "unit", .body = body},
      {.name = "unknown_type", .params = {{"item", "NoSuchRecord"}}, .result = "list<NoSuchRow>", .body = body},
      {.name = "wrong_check", .params = {{"ids", "list<i32>", ParamType::Object}}, .result = "unit", .body = body},
      {.name = "bad_key", .params = {{"pdf_url", "string"}}, .result = "unit", .body = body},
      {.name = "bad_notation", .params = {{"n", "int"}}, .result = "list<i32", .body = body},
      {.name = "no_rule", .params = {{"billId", "i32"}}, .result = "unit", .body = body},
      {.name = "unplaced_row", .params = {{"id", "i32"}}, .result = "unit", .body = body,
       .access = row_access("boq", Level::Read, "id", "no_such_table")},
      {.name = "rule_without_argument", .params = {}, .result = "unit", .body = body,
       .access = AccessRule{"boq", Level::Read, "projectId"}},
      // Declared workspace-level, or not gated: nothing to report.
      {.name = "workspace_row", .params = {{"id", "i32"}}, .result = "unit", .body = body,
       .access = workspace_level()},
      {.name = "before_sign_in", .params = {{"projectId", "i32"}}, .result = "unit", .body = body, .gate = Gate::None},
  };
  // The problems are joined and searched as substrings, so neither their order nor the rest of a
  // message matters; the row table message below is matched by its beginning alone.
  std::string all;
  for (const auto& p : build_command_catalogue(table).problems) all += p + "\n";
  for (const char* expected : {
           "command no_result: no result declared",
           "command untyped_record: argument `item` declares no type",
           "command unknown_type: type `NoSuchRecord` is not registered",
           "command unknown_type: type `NoSuchRow` is not registered",
           "command wrong_check: argument `ids`: the dispatcher's check does not fit list<i32>",
           "command bad_key: the key `pdf_url` has no snake_case name",
           "command bad_notation: argument `n`: `int`: unknown scalar `int`",
           "command bad_notation: result: `list<i32`: expected `>`",
           "command no_rule: argument `billId` names a project or a row, but the entry declares no access rule",
           "command unplaced_row: the access rule's row table `no_such_table` is not one whose rows",
           "command rule_without_argument: the access rule names `projectId`, which is not one of its arguments",
       }) {
    EXPECT_NE(all.find(expected), std::string::npos) << expected << "\nin:\n" << all;
  }
  // Both entries have an argument like those that no_rule is reported for, an id or a project, so
  // their absence shows that the workspace-level rule and the open gate are taken into account.
  EXPECT_EQ(all.find("workspace_row"), std::string::npos) << all;
  EXPECT_EQ(all.find("before_sign_in"), std::string::npos) << all;
}

// A body never refuses the call on access: its entry's rule does, before the
// body runs. A body that asks can_access or can_read only chooses the parts of
// its answer, so the refusal they give never becomes the call's failure.
TEST(Catalogue, NoBodyRefusesTheCallWithAPartsRefusal) {
  const std::filesystem::path commands = std::filesystem::path(__FILE__).parent_path().parent_path() / "src/commands";
  // Matches a refusal passed straight to fail, as in "fail(*access.refusal)" or
  // "fail(access->refusal)", and a KV_TRY or KV_CHECK whose argument starts with read_if. The word
  // boundaries keep out longer names such as my_refusal.
  const std::regex refusing(R"(fail\s*\(\s*\*?\s*[\w.>-]*\brefusal\b|KV_(TRY|CHECK)\s*\(\s*read_if\b)");
  std::size_t files = 0;
  std::string found;
  for (const auto& file : std::filesystem::recursive_directory_iterator(commands)) {
    if (file.path().extension() != ".cpp" && file.path().extension() != ".hpp") continue;
    ++files;
    std::ifstream in(file.path());
    std::size_t line_no = 0;
    for (std::string line; std::getline(in, line);) {
      ++line_no;
      // A plain search comes first because the regex is much slower. Nothing is lost by it: one
      // alternative of the pattern contains "refusal" and the other "read_if".
      const bool asks = line.find("refusal") != std::string::npos || line.find("read_if") != std::string::npos;
      if (asks && std::regex_search(line, refusing)) {
        found += fmt::format("{}:{}: {}\n", file.path().lexically_relative(commands).string(), line_no, line);
      }
    }
  }
  // A floor on the files read: without it, a scan that found no sources would leave `found` empty
  // and pass.
  EXPECT_GE(files, 100u);
  EXPECT_EQ(found, "") << "declare the window in the entry's access rule (.also, also_of, also_of_row) instead";
}

TEST(TypeNotation, ReadsAndWritesTheOneForm) {
  struct Case {
    const char* text;
    const char* written;  // empty: refused
  };
  const Case cases[] = {
      {"i32", "i32"},
      {"string?", "string?"},
      {"list<ImportRow>", "list<ImportRow>"},
      {"map<string,list<i32>>", "map<string, list<i32>>"},
      {"list<string> of fixed length 4", "list<string> of fixed length 4"},
      {"list<(string, string)>", "list<(string, string)>"},
      {"Session?", "Session?"},
      {"unit", "unit"},
      {"i64", ""},
      {"list<>", ""},
      {"(i32)", ""},
      {"map<string>", ""},
      {"list<string> of fixed length x", ""},
      {"", ""},
      {"BoqView extra", ""},
  };
  for (const Case& c : cases) {
    std::string error;
    auto type = parse_type(c.text, &error);
    // An empty `written` marks a text that must be refused, and the refusal has to come with a
    // message. Accepted texts are written back in one spacing, so "map<string,list<i32>>" returns
    // as "map<string, list<i32>>".
    if (*c.written) {
      ASSERT_TRUE(type) << c.text << ": " << error;
      EXPECT_EQ(type_notation(*type), c.written);
    } else {
      EXPECT_FALSE(type) << c.text;
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
}

TEST(TypeNotation, TheDispatchersCheckFollowsTheType) {
  struct Case {
    const char* notation;
    ParamType check;
    bool optional;
    std::size_t variants;
  };
  const Case cases[] = {
      {"i32", ParamType::Int, false, 0},      {"i32?", ParamType::Int, true, 0},
      {"bool", ParamType::Bool, false, 0},    {"string", ParamType::Text, false, 0},
      {"Access", ParamType::Text, false, 3},  {"list<i32>", ParamType::Array, false, 0},
      {"(i32, i32)", ParamType::Array, false, 0}, {"map<string, string>", ParamType::Object, false, 0},
      {"BillInput", ParamType::Object, false, 0}, {"BillInput?", ParamType::Object, true, 0},
  };
  for (const Case& c : cases) {
    // Given a notation alone, Param works out the check itself. A trailing "?" changes `optional`
    // and leaves the check as it was, tuples are checked as arrays, and Access is checked as text
    // with its three variants in one_of.
    Param p("x", c.notation);
    EXPECT_EQ(p.type, c.check) << c.notation;
    EXPECT_EQ(p.optional, c.optional) << c.notation;
    EXPECT_EQ(p.one_of.size(), c.variants) << c.notation;
  }
}

TEST(TypeNotation, ValuesAreCheckedAgainstTheirType) {
  struct Case {
    const char* notation;
    const char* value;
    const char* mismatch;  // empty: fits
  };
  // A mismatch begins with the path to the offending value. The path starts at "value" and grows
  // by "[1]" or "[\"x\"]", but a field of the outermost record is given by its bare name:
  // "message" at the top, "value[0].message" inside a list. For a union, the tag decides which
  // fields are allowed, so currentVersion is required under "conflict" and refused under
  // "invalid".
  const Case cases[] = {
      {"i32", "2147483647", ""},
      {"i32", "2147483648", "value: expected i32, got integer"},
      {"string?", "null", ""},
      {"string", "null", "value: expected string, got null"},
      {"list<i32>", "[1,\"2\"]", "value[1]: expected i32, got string"},
      {"list<string> of fixed length 2", "[\"a\"]", "value: expected 2 elements, got 1"},
      {"(string, i32)", "[\"a\", 1]", ""},
      {"map<i32, string>", "{\"12\": \"x\"}", ""},
      {"map<i32, string>", "{\"x\": \"x\"}", "value[\"x\"]: key is not an i32"},
      {"Access", "\"write\"", ""},
      {"Access", "\"admin\"", "value: \"admin\" is not a variant of Access"},
      {"CommandError", R"({"kind":"conflict","message":"m","currentVersion":3})", ""},
      {"CommandError", R"({"kind":"invalid","message":"m"})", ""},
      {"CommandError", R"({"kind":"invalid"})", "message: missing (CommandError requires it)"},
      {"CommandError", R"({"kind":"invalid","message":"m","extra":1})",
       "extra: not a field of CommandError \"invalid\""},
      {"CommandError", R"({"kind":"invalid","message":"m","currentVersion":1})",
       "currentVersion: not a field of CommandError \"invalid\""},
      {"CommandError", R"({"kind":"conflict","message":"m"})", "currentVersion: missing (CommandError requires it)"},
      {"CommandError", R"({"message":"m"})", "kind: missing (CommandError requires it)"},
      {"TimeBar", R"({"state":"inTime"})", ""},
      {"TimeBar", R"({"state":"soon","days":1})", "state: \"soon\" is not a variant of TimeBar"},
      {"TimeBar", R"({"state":2})", "state: expected string, got integer"},
      {"ReportBlock", R"({"type":"table","columns":[],"rows":[["1"]],"strong":[0],"total":null})", ""},
      {"ReportBlock", R"({"type":"table","rows":[]})", "columns: missing (ReportTable requires it)"},
      {"ReportBlock", R"({"type":"heading","text":"x","pairs":[]})", "pairs: not a field of ReportBlock \"heading\""},
      {"list<CommandError>", R"([{"kind":"invalid","message":null}])", "value[0].message: expected string, got null"},
      {"CommandError", R"(["invalid", "m", 3])", "value: expected CommandError, got array"},
  };
  for (const Case& c : cases) {
    auto type = parse_type(c.notation, nullptr);
    ASSERT_TRUE(type) << c.notation;
    // No mismatch comes back as an empty optional, which value_or turns into the "" that marks a
    // fitting value in the table.
    auto m = value_mismatch(Json::parse(c.value), *type);
    EXPECT_EQ(m.value_or(""), c.mismatch) << c.notation << " " << c.value;
  }
  // Argument records may come by position and with keys they do not list, as their decoders read them.
  auto categories = parse_type("list<CostCategory>", nullptr).value();
  // The last argument turns on the looser reading; without it an array in place of a record is
  // refused, as the last case above shows. Elements are matched to fields in order, here key and
  // then name, and a wrong one is still reported under its field name.
  EXPECT_FALSE(value_mismatch(Json::parse(R"([["labour", "Labour"]])"), categories, true));
  EXPECT_EQ(value_mismatch(Json::parse(R"([["labour", 3]])"), categories, true).value_or(""),
            "value[0].name: expected string, got integer");
  // By position the number of elements has to agree with the number of fields, so one element for
  // two fields is refused as a whole rather than as a missing name.
  EXPECT_EQ(value_mismatch(Json::parse(R"([["labour"]])"), categories, true).value_or(""),
            "value[0]: expected CostCategory with 2 elements, got 1");
  EXPECT_FALSE(value_mismatch(Json::parse(R"([{"key":"labour","name":"Labour","extra":1}])"), categories, true));
}

}  // namespace
}  // namespace kv
