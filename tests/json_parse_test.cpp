// The argument parse of the shells: a key given twice in any object is found
// and named with the argument it sits under.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/json_parse.hpp"

namespace kv {
namespace {

TEST(ArgsParse, RepeatedKeysAreNamedWithTheirArgument) {
  struct Case {
    std::string text;
    std::size_t level;
    std::string found;  // "argument/key", or "" for none
  };
  const Case cases[] = {
      {R"({"id": 1, "version": 2})", 1, ""},
      {R"({"id": 1, "id": 2})", 1, "id/id"},
      {R"({"payment": {"amount": "1", "type": "x", "amount": "2"}, "version": 1})", 1, "payment/amount"},
      {R"({"edits": [{"lineId": 1}, {"lineId": 2, "qtyCum": "1", "lineId": 3}]})", 1, "edits/lineId"},
      {R"({"a": {"x": 1}, "b": {"x": 1}})", 1, ""},
      {R"({"id": 7, "cmd": "get", "args": {"id": 1, "id": 2}})", 2, "id/id"},
      {R"({"id": 7, "args": {"line": {"qty": "1", "qty": "2"}}})", 2, "line/qty"},
      {R"({"id": 7, "id": 8, "args": {}})", 2, "id/id"},
  };
  for (const Case& c : cases) {
    ParsedArgs parsed = parse_args_json(c.text, c.level);
    EXPECT_FALSE(parsed.value.is_discarded()) << c.text;
    std::string found = parsed.repeated ? parsed.repeated->argument + "/" + parsed.repeated->key : "";
    EXPECT_EQ(found, c.found) << c.text;
  }
  EXPECT_TRUE(parse_args_json("{\"id\": ").value.is_discarded());
  EXPECT_EQ(repeated_key_reason({"payment", "amount"}), "duplicate field `amount`");
}

}  // namespace
}  // namespace kv
