/*
 * Runs small made-up commands through the dispatcher to pin down how a call is answered: name
 * lookup, argument checks, the session gate, then the body. Failures in the name or the arguments
 * come back as Rejected with plain text, while a closed gate or a failing body gives an error
 * object with a kind. Other tests follow what a body leaves to be freed, through a shared event
 * list that records the order of events, and check how command errors are written out.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "repo/app_state.hpp"
#include "lib/dispatcher.hpp"
#include "shell/command_runner.hpp"

namespace kv {
namespace {

// Sends back what the body reads, so the tests see the decoded values. A missing label and a null
// one both come out as null.
Result<Json> echo(Call& call) {
  Json out;
  out["n"] = call.args.integer("n");
  auto label = call.args.opt_text("label");
  out["label"] = label ? Json(*label) : Json(nullptr);
  return out;
}

// The parameter list only requires item to be an object, so its fields are checked here. The
// thrown ArgumentError names the argument, and the dispatcher adds the command's name to the
// message.
Result<Json> decodes_record(Call& call) {
  const Json& item = call.args.value("item");
  if (!item.contains("qty") || !item["qty"].is_string()) throw ArgumentError{"item", "missing field `qty`"};
  return Json(nullptr);
}

Result<Json> conflict(Call&) { return fail(CommandError::conflict(8)); }

// What happened to a call's leftovers, in order (the runner's thread writes, the test reads after it stopped).
std::mutex leftover_mutex;
std::vector<std::string> leftover_events;
// Appends under the lock, because the runner's thread and the test's thread both come through
// here.
void note_leftover(std::string what) {
  std::lock_guard lock(leftover_mutex);
  leftover_events.push_back(std::move(what));
}

// Notes "freed" once for each object, however often it is moved on the way into storage. Declaring
// the move constructor removes copying, so no second owner can exist.
struct Leftover {
  bool moved = false;
  Leftover() = default;
  // The source is marked so that its destructor stays silent. Without this, each emptied temporary
  // would add a "freed" of its own, and too early.
  Leftover(Leftover&& other) noexcept { other.moved = true; }
  ~Leftover() {
    if (!moved) note_leftover("freed");
  }
};

// Leaves two objects so that the tests can count them, and notes "answered" while still inside the
// body, ahead of any freeing.
Result<Json> leaves_leftovers(Call& call) {
  call.free_after_answer(Leftover{});
  call.free_after_answer(Leftover{});
  note_leftover("answered");
  return Json(1);
}

// Built on first use and kept until the program ends, so the reference handed to each dispatcher
// stays valid. A true after a parameter's type marks it optional. needs_login can share echo
// because its tests are turned away before the body runs.
const CommandList& test_commands() {
  static const CommandList t = {
      {.name = "echo_args",
       .params = {{"n", ParamType::Int}, {"label", ParamType::Text, true}, {"flag", ParamType::Bool, true}},
       .body = echo,
       .gate = Gate::None},
      {.name = "needs_login", .params = {{"projectId", ParamType::Int}}, .body = echo, .gate = Gate::Session},
      {.name = "record_arg", .params = {{"item", ParamType::Object}}, .body = decodes_record, .gate = Gate::None},
      {.name = "always_conflict", .params = {}, .body = conflict, .gate = Gate::None},
      {.name = "leaves_leftovers", .params = {}, .body = leaves_leftovers, .gate = Gate::None},
  };
  return t;
}

struct DispatchTest : ::testing::Test {
  AppState state;
  // Declared after state, which it is built from, so state is constructed first and destroyed
  // last. Each test gets a new pair with nobody signed in.
  Dispatcher dispatcher{state, test_commands()};
  Reply call(std::string_view name, const char* args) { return dispatcher.call(name, Json::parse(args)); }
};

TEST_F(DispatchTest, NamesMatchExactlyAndCaseSensitively) {
  for (const char* name : {"Echo_args", "echo_args ", " echo_args", "echo-args", "", "echo"}) {
    Reply r = call(name, R"({"n":1})");
    EXPECT_EQ(r.status, Reply::Status::Rejected) << name;
    // The name is repeated exactly as it was given, stray spaces included; an empty name leaves
    // two spaces in a row, "Command  not found".
    EXPECT_EQ(r.value, Json(std::string("Command ") + name + " not found"));
  }
  // The same arguments succeed under the exact name, so the rejections above were due to the name
  // alone.
  EXPECT_EQ(call("echo_args", R"({"n":1})").status, Reply::Status::Ok);
}

TEST_F(DispatchTest, ArgumentDecodingTable) {
  struct Case {
    const char* args;
    const char* expected;  // result JSON, or the shell's text
  };
  // The first two rows are the ends of the 32-bit range, and 2147483648 is one past it. Unknown
  // keys are ignored. A missing n and a null n give different messages, while null is accepted for
  // the optional label. The flag row fails although echo does not read flag, so the check follows
  // the declared parameters and not the body's use of them.
  const Case cases[] = {
      {R"({"n":-2147483648})", R"({"n":-2147483648,"label":null})"},
      {R"({"n":2147483647,"label":"x","extra":[1,2]})", R"({"n":2147483647,"label":"x"})"},
      {R"({"n":5,"label":null})", R"({"n":5,"label":null})"},
      {R"({})", R"("invalid args `n` for command `echo_args`: command echo_args missing required key n")"},
      {R"({"n":2147483648})", R"("invalid args `n` for command `echo_args`: invalid value: integer `2147483648`, expected i32")"},
      {R"({"n":3.5})", R"("invalid args `n` for command `echo_args`: invalid type: floating point `3.5`, expected i32")"},
      {R"({"n":null})", R"("invalid args `n` for command `echo_args`: invalid type: null, expected i32")"},
      {R"({"n":"7"})", R"("invalid args `n` for command `echo_args`: invalid type: string \"7\", expected i32")"},
      {R"({"n":1,"label":3})", R"("invalid args `label` for command `echo_args`: invalid type: integer `3`, expected a string")"},
      {R"({"n":1,"flag":"yes"})", R"("invalid args `flag` for command `echo_args`: invalid type: string \"yes\", expected a boolean")"},
  };
  for (const auto& c : cases) {
    Reply r = call("echo_args", c.args);
    EXPECT_EQ(r.value, Json::parse(c.expected)) << c.args;
  }
}

TEST_F(DispatchTest, BadArgumentWinsOverTheSessionGate) {
  // The session is missing here as well, so Rejected shows that the arguments are checked before
  // the gate.
  Reply missing = call("needs_login", "{}");
  EXPECT_EQ(missing.status, Reply::Status::Rejected);
  Reply gated = call("needs_login", R"({"projectId":1})");
  EXPECT_EQ(gated.status, Reply::Status::Error);
  EXPECT_EQ(gated.value, Json::parse(R"({"kind":"notLoggedIn","message":"Please log in."})"));
}

TEST_F(DispatchTest, RecordFieldErrorsAreShellRejections) {
  Reply r = call("record_arg", R"({"item":{"rate":"1"}})");
  // The error is thrown inside the body, yet it is answered like a bad argument found before the
  // body.
  EXPECT_EQ(r.status, Reply::Status::Rejected);
  EXPECT_EQ(r.value, Json("invalid args `item` for command `record_arg`: missing field `qty`"));
}

TEST_F(DispatchTest, ConflictCarriesTheVersionAsAnInteger) {
  Reply r = call("always_conflict", "{}");
  // Compares the written text rather than parsed JSON, which also pins the order of the keys and
  // the version as a bare number.
  EXPECT_EQ(r.value.dump(),
            R"({"kind":"conflict","message":"Someone saved a newer copy of this project.","currentVersion":8})");
}

// What a body leaves to free goes once its answer is handed on by the shells'
// runner, never before; a call on the dispatcher itself keeps it with the reply.
TEST_F(DispatchTest, WhatACommandLeavesIsFreedOnceItsAnswerIsHandedOn) {
  // The list outlives each test, so it is emptied before use.
  leftover_events.clear();
  {
    // The inner block matters: leaving it stops the runner's thread, and only then can the list be
    // read without the lock.
    CommandRunner runner{dispatcher};
    runner.submit("leaves_leftovers", Json::object(), [](Reply r) {
      // By the time the callback runs, the leftovers must already be out of the reply; otherwise
      // they would be freed with the callback's own copy.
      note_leftover(r.spent.empty() && r.value == Json(1) ? "handed on" : "handed on with its leftovers");
    });
  }  // the runner finishes its queued calls, then stops
  EXPECT_EQ(leftover_events, (std::vector<std::string>{"answered", "handed on", "freed", "freed"}));

  leftover_events.clear();
  {
    Reply r = dispatcher.call("leaves_leftovers", Json::object());
    EXPECT_EQ(r.spent.size(), 2u);
    // Nothing is freed while the reply is alive; both objects go when r leaves the block.
    EXPECT_EQ(leftover_events, std::vector<std::string>{"answered"});
  }
  EXPECT_EQ(leftover_events, (std::vector<std::string>{"answered", "freed", "freed"}));
}

TEST(CommandErrorTest, SerializationAndDisplayText) {
  struct Case {
    CommandError error;
    const char* json;
    const char* text;
  };
  // For NotLoggedIn and NoWorkspace the JSON carries the message given, "other", while the display
  // text is a fixed sentence. Only a conflict writes currentVersion. A workbook failure is
  // reported under the kind database, with its cause after a fixed opening.
  const Case cases[] = {
      {CommandError::not_found("Project not found."), R"({"kind":"notFound","message":"Project not found."})",
       "Project not found."},
      {CommandError::invalid("Rate must be a number."), R"({"kind":"invalid","message":"Rate must be a number."})",
       "Rate must be a number."},
      {CommandError::forbidden("This edition is read-only."),
       R"({"kind":"forbidden","message":"This edition is read-only."})", "This edition is read-only."},
      {CommandError{CommandError::Kind::NotLoggedIn, "other", 0}, R"({"kind":"notLoggedIn","message":"other"})",
       "Please log in."},
      {CommandError{CommandError::Kind::NoWorkspace, "other", 0}, R"({"kind":"noWorkspace","message":"other"})",
       "No workspace is open."},
      {CommandError::conflict(3),
       R"({"kind":"conflict","message":"Someone saved a newer copy of this project.","currentVersion":3})",
       "Someone saved a newer copy of this project."},
      {CommandError::workbook("disk full"), R"({"kind":"database","message":"Could not write the workbook: disk full"})",
       "Could not write the workbook: disk full"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(serialize_command_error(c.error), Json::parse(c.json));
    EXPECT_EQ(command_error_text(c.error), c.text);
  }
}

}  // namespace
}  // namespace kv
