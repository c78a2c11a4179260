// The desktop window's messages read as its script handler reads them, then
// run as it runs them: a value nested past the limit in any place is answered
// with the shell's refusal and the process goes on.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "lib/dispatcher.hpp"
#include "repo/app_state.hpp"
#include "shell/bridge_message.hpp"
#include "shell/command_runner.hpp"

namespace kv {
namespace {

TEST(BridgeMessage, DeepValuesAnywhereAreRefusedBeforeAnythingRuns) {
  const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  const std::string past = "recursion limit exceeded";
  struct Case {
    std::string text;
    std::string refusal;  // "" when the call runs
  };
  const Case cases[] = {
      {R"({"id": 7, "kind": "invoke", "cmd": "app_info", "args": {"x": )" + deep + R"(, "y": 1}})",
       "invalid args `x` for command `app_info`: " + past},
      {R"({"id": 7, "kind": "invoke", "cmd": "app_info", "args": {"y": 1, "x": )" + deep + "}}",
       "invalid args `x` for command `app_info`: " + past},
      {R"({"id": 7, "kind": "invoke", "cmd": "app_info", "args": {"x": [1, )" + deep + "]}}",
       "invalid args `x` for command `app_info`: " + past},
      {R"({"id": 7, "kind": "invoke", "cmd": "app_info", "extra": )" + deep + R"(, "args": {}})",
       "invalid args `extra` for command `app_info`: " + past},
      {R"({"id": 7, "kind": )" + deep + R"(, "cmd": "app_info", "args": {}})", "invalid args `kind` for command ``: " + past},
      {R"({"id": 7, "kind": "invoke", "cmd": "app_info", "args": {"x": [[1]]}})", ""},
  };
  AppState state;
  Dispatcher dispatcher{state, command_table()};
  CommandRunner runner{dispatcher};
  for (const Case& c : cases) {
    std::optional<BridgeMessage> msg = read_bridge_message(c.text);
    ASSERT_TRUE(msg) << c.refusal;
    EXPECT_EQ(msg->id, 7);
    EXPECT_EQ(msg->refusal.value_or(""), c.refusal);
    if (!msg->refusal) {
      EXPECT_EQ(runner.call(msg->cmd, std::move(msg->args)).status, Reply::Status::Ok);
    }
  }
  EXPECT_FALSE(read_bridge_message("[" + deep + "]"));  // no id: nothing to answer
}

}  // namespace
}  // namespace kv
