#pragma once
// The shape every command shares: a fixed table entry that names the command,
// lists its parameters in order, says which gate it passes and runs its body.
// The dispatcher decodes and checks the parameters before the gate, so a call
// with a bad argument is refused even when nobody is signed in.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json.hpp"

#include "base/result.hpp"
#include "base/type_desc.hpp"  // kOwnLengthRule

namespace kv {

struct AppState;
class Connection;    // repo/db.hpp
struct GateContext;  // what the session gate hands the body (auth/gate.hpp)
class JsonReader;    // base/json_reader.hpp

// An argument value its parameter's text reader took straight from the text.
struct TextArgument {
  virtual ~TextArgument() = default;
};
// Reads the plain form of one argument value from the text at the reader;
// null (or the reader given up) for any other form, which the shell then
// reads as a tree for the body's own decoder to judge.
using TextArgumentReader = std::unique_ptr<TextArgument> (*)(JsonReader& reader);
// The values read by their text readers, by argument key.
using TextArguments = std::vector<std::pair<std::string_view, std::unique_ptr<TextArgument>>>;

// The dispatcher's check of an argument's JSON kind before the body runs.
enum class ParamType { Text, Int, Bool, Object, Array, Any };

// One argument: its camelCase key and its type in the command interface's
// notation (base/type_desc.hpp): {"projectId", "i32"}, {"billId", "i32?"},
// {"rows", "list<ImportRow>"}, {"access", "Access"}. The dispatcher's check is
// derived from the type: i32 -> Int, bool -> Bool, string -> Text, an
// enumeration -> Text limited to its variants, a list or tuple -> Array, a
// record or map -> Object; T? makes the argument optional. A record that the
// body decodes itself, with refusal texts of its own, keeps the check Any:
// {"preview", "ImportPreview", ParamType::Any}.
struct Param {
  Param(std::string_view key, std::string_view notation);
  Param(std::string_view key, std::string_view notation, ParamType check);
  // A text argument with the label that a refusal of a too long text names it
  // by (FieldDesc::label): {"newPassword", "string", "New password"}.
  Param(std::string_view key, std::string_view notation, std::string_view label);
  // Without a notation: the check alone (i32, string and bool are implied;
  // a record or list argument then has no declared type, which the command
  // catalogue reports).
  Param(std::string_view key, ParamType type, bool optional = false, std::span<const std::string_view> one_of = {});

  std::string_view key;  // camelCase key in the argument object
  ParamType type = ParamType::Any;
  bool optional = false;
  // For a text that names one of a fixed set of values: the accepted texts
  // (exact); any other text is refused with the arguments. Empty: any text.
  std::span<const std::string_view> one_of = {};
  // The declared type; empty when none was given.
  std::string_view notation = {};
  // For a text: its name in the stored-text rule's refusal, as FieldDesc::label.
  std::string_view label = {};
  // For the largest record arguments: the reader of their plain form straight
  // from the loopback's text, without a tree (base/json_parse.hpp
  // read_args_by_text). Its value holds no text the stored-text rule refuses.
  TextArgumentReader read_text = nullptr;
};

enum class Gate {
  None,     // runs before sign-in; needs no workspace
  Session,  // signed in, unlocked, workspace open, user still active
};

enum class Mode { Sync, Async };

class Args;

// The window key and level a command needs, and what names its project: the
// argument that holds the project id, or the argument that holds the id of a
// row of a table whose rows belong to a project (`row_table`, one of the tables
// repo/row_project.cpp knows); both empty when it works on no project.
//   AccessRule{"bills", Level::Write, "projectId"}
//   row_access("bills", Level::Write, "billId", "bills")
enum class Level { Read = 1, Write = 2 };
//   AccessRule{"payment_applications", Level::Write, "projectId"}.also("projects")
// A project argument may hold a list of project ids, each checked in turn.
// A rule with no window is workspace-level (`workspace_level()`): the session
// gate alone, its id arguments naming rows of no project.
struct AccessRule {
  std::string_view window;
  Level level = Level::Read;
  std::string_view project_arg;
  std::string_view row_arg = {};
  std::string_view row_table = {};
  // Further windows the command works through, checked after the first, in
  // order, with the same project, each at its own level.
  struct Also {
    std::string_view window;
    Level level = Level::Read;
  };
  std::array<Also, 8> also_windows = {};
  // For a command whose window follows from its arguments (a report by its
  // key): that window, in place of `window`; empty when the arguments name
  // none, for the body to refuse them.
  std::string_view (*window_of)(const Args& args) = nullptr;
  // For a command whose further windows follow from its arguments (a report's
  // sources, a grouping that reads the BOQ): those windows, checked after
  // `also_windows` with the same project.
  std::span<const Also> (*also_of)(const Args& args) = nullptr;
  // For a command whose further windows follow from a stored row (a layout
  // saved over is shared as stored, whatever its arguments say): those
  // windows, read through the call's connection for the signed-in user and
  // checked after `also_of` with the same project; none when the arguments
  // reach no row, for the body to answer. A failure to read ends the call.
  Result<std::span<const Also>> (*also_of_row)(const Args& args, Connection& conn, std::int32_t user_id) = nullptr;
  // An optional project argument left out: the window alone is checked, or,
  // when false, nothing (a question that may be about a project).
  bool window_alone = true;
  // A second argument naming a row of `row_table` (two rows compared): its
  // project is checked as well, as `row_arg`'s is.
  std::string_view other_row_arg = {};
  // A row named inside a record argument (a deliverable sent with its stage's
  // id): the record argument, and its integer field that holds the id of a
  // row of `row_table`, whose project is checked as `row_arg`'s is.
  std::string_view record_arg = {};
  std::string_view record_field = {};

  constexpr AccessRule also(std::string_view window_key, Level at = Level::Read) const {
    AccessRule rule = *this;
    for (Also& slot : rule.also_windows) {
      if (slot.window.empty()) {
        slot = Also{window_key, at};
        return rule;
      }
    }
    throw "an access rule names at most nine windows";
  }
};

// The rule of a command on the workspace alone, with no window of its own to
// check beyond the session gate (its body's own rules decide the rest).
constexpr AccessRule workspace_level() { return AccessRule{}; }

// The rule of a command keyed by a row id: the argument `row_arg` holds the id
// of a row of `row_table`, and the row's project is the one checked.
constexpr AccessRule row_access(std::string_view window, Level level, std::string_view row_arg,
                                std::string_view row_table) {
  return AccessRule{window, level, {}, row_arg, row_table};
}

// The arguments of one call after the dispatcher has checked their types.
// Getters never fail for declared parameters; records are decoded by the body.
class Args {
 public:
  Args(std::string_view command, const Json& object, TextArguments* read = nullptr)
      : command_(command), object_(object), read_(read) {}

  std::string text(std::string_view key) const;
  std::int32_t integer(std::string_view key) const;
  bool flag(std::string_view key) const;
  std::optional<std::string> opt_text(std::string_view key) const;
  std::optional<std::int32_t> opt_integer(std::string_view key) const;
  std::optional<bool> opt_flag(std::string_view key) const;
  // The raw value (null when absent).
  const Json& value(std::string_view key) const;
  // The value that the parameter's text reader took, which the body may move
  // from; null when the argument came as a tree.
  TextArgument* read_value(std::string_view key) const;

  std::string_view command() const { return command_; }

 private:
  std::string_view command_;
  const Json& object_;
  TextArguments* read_;
};

// Thrown only while a body decodes a record argument; the dispatcher turns it
// into the shell's "invalid args `{key}` for command `{name}`: {reason}" text.
struct ArgumentError {
  std::string key;
  std::string reason;
};

// Everything a body gets: the process state, its arguments and, for gated
// commands, the signed-in session with its pooled connection.
struct Call {
  AppState& state;
  const Args& args;
  GateContext* gate = nullptr;
  // What the body is done with but need not free before it answers (the
  // rows of a large import, the view its reply was written from): freed once
  // the answer has gone to its caller, beside the reply's sending.
  std::vector<std::shared_ptr<void>> spent;

  template <class T>
  void free_after_answer(T&& value) {
    spent.push_back(std::make_shared<std::remove_cvref_t<T>>(std::forward<T>(value)));
  }
};

using Body = Result<Json> (*)(Call&);

struct CommandSpec {
  std::string_view name;
  std::vector<Param> params;
  // What the command answers, in the same notation: the ok type of a result
  // that may also be a CommandError ("BoqView", "unit", "list<UserRow>"), or
  // "T (no error half)" for an answer that is never an error, or "none" for
  // no answer at all.
  std::string_view result;
  Body body;
  Gate gate = Gate::Session;
  std::optional<AccessRule> access;
  Mode mode = Mode::Sync;
  // The documentation the catalogue carries, each line with its leading blank
  // and lines joined by a line feed; empty when there is none.
  std::string_view doc;
};

// Each command family adds its entries here (commands/<family>.cpp).
using CommandList = std::vector<CommandSpec>;

// The whole fixed table, assembled from every family and put in catalogue
// order (commands/table.cpp).
const CommandList& command_table();

// What keeps the table from its catalogue order, one line each: a served
// command that the order does not place ("command X has no place in the
// catalogue order: add it to kCatalogueOrder in commands/table.cpp"), a placed
// name that no family serves. Empty when every command has its place.
std::vector<std::string> command_order_problems();

}  // namespace kv
