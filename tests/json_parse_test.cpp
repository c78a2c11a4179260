// The argument parse of the shells: a key given twice in any object is found
// and named with the argument it sits under; a value nested or listed past the
// limits ends the read there, named the same way.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "base/command.hpp"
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

// Values no declared type could take are read through, not built: they stand
// as empty lists or maps, so the decoder names the same kind; duplicates and
// limits inside them are still found.
TEST(ArgsParse, ValuesTheDeclaredTypesCannotTakeAreNotBuilt) {
  CommandSpec demo{.name = "demo",
                   .params = {{"path", "string"}, {"ids", "list<i32>"}, {"input", "BillInput"}, {"any", ParamType::Any},
                              {"own", "DistTarget", ParamType::Any}}};
  struct Case {
    std::string text;
    std::string tree;      // the value read, dumped
    std::string repeated;  // "argument/key" or ""
  };
  const Case cases[] = {
      {R"({"path": ["x", ["y"]], "ids": [1, 2]})", R"({"path":[],"ids":[1,2]})", ""},
      {R"({"path": {"a": 1, "a": 2}})", R"({"path":{}})", "path/a"},
      {R"({"ids": {"k": [1]}, "input": [1], "input2": {"x": [1]}})", R"({"ids":{},"input":[],"input2":{}})", ""},
      {R"({"input": {"name": ["kept"]}, "any": [[1]]})", R"({"input":{"name":["kept"]},"any":[[1]]})", ""},
      // A record its command decodes itself takes the list of its members too.
      {R"({"own": [7, null], "any": {"k": [1]}})", R"({"own":[7,null],"any":{"k":[1]}})", ""},
      {R"({"own": {"billId": [1]}})", R"({"own":{"billId":[1]}})", ""},
  };
  for (const Case& c : cases) {
    ParsedArgs parsed = parse_args_json(c.text, 1, &demo);
    EXPECT_EQ(parsed.value.dump(), c.tree) << c.text;
    EXPECT_EQ(parsed.repeated ? parsed.repeated->argument + "/" + parsed.repeated->key : "", c.repeated) << c.text;
  }
  std::string long_list = "{\"path\": [0";
  for (std::size_t i = 0; i < kMaxArgumentItems; ++i) long_list += ",0";
  ParsedArgs past = parse_args_json(long_list + "]}", 1, &demo);
  ASSERT_TRUE(past.past_limit);
  EXPECT_EQ(past.past_limit->argument, "path");
  EXPECT_EQ(past.past_limit->reason, "invalid length, expected a sequence of at most 2000000 elements");
}

std::string nested(std::size_t depth, std::string_view inner = "") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

std::string zeros(std::size_t n) {
  std::string out = "[";
  for (std::size_t i = 0; i < n; ++i) out += i ? ",0" : "0";
  return out + "]";
}

TEST(ArgsParse, ValuesPastTheLimitsEndTheReadAndNameTheirArgument) {
  const std::string too_deep = nested(1'000'000);
  const std::string deepest = nested(kMaxArgumentDepth - 1);  // with the arguments object: the limit
  const std::string recursion = "recursion limit exceeded";
  const std::string too_long = "invalid length, expected a sequence of at most 2000000 elements";
  std::string wide = "{";
  for (std::size_t i = 0; i <= kMaxArgumentItems; ++i) wide += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
  wide += "}";
  struct Case {
    std::string text;
    std::size_t level;
    std::string found;  // "argument: reason", or "" when the text reads whole
  };
  const Case cases[] = {
      {"{\"x\": " + too_deep + ", \"y\": 1}", 1, "x: " + recursion},
      {"{\"y\": 1, \"x\": " + too_deep + "}", 1, "x: " + recursion},
      {"{\"x\": [1, " + too_deep + ", 2]}", 1, "x: " + recursion},
      {"{\"x\": {\"a\": " + nested(1'000'000, "{\"b\": 1}") + "}}", 1, "x: " + recursion},
      {"{\"x\": " + deepest + "}", 1, ""},
      {"{\"x\": " + nested(kMaxArgumentDepth) + "}", 1, "x: " + recursion},
      {too_deep, 1, ": " + recursion},
      {"{\"id\": 7, \"args\": {\"x\": " + deepest + "}}", 2, ""},
      {"{\"id\": 7, \"args\": {\"y\": 1, \"x\": " + too_deep + "}}", 2, "x: " + recursion},
      {"{\"id\": " + too_deep + ", \"args\": {}}", 2, "id: " + recursion},
      {"{\"x\": " + zeros(kMaxArgumentItems) + "}", 1, ""},
      {"{\"x\": [" + zeros(kMaxArgumentItems + 1) + "]}", 1, "x: " + too_long},
      {"{\"x\": " + wide + "}", 1, "x: invalid length, expected a map of at most 2000000 entries"},
  };
  for (const Case& c : cases) {
    ParsedArgs parsed = parse_args_json(c.text, c.level);
    const std::string label = c.text.substr(0, 60);
    std::string found = parsed.past_limit ? parsed.past_limit->argument + ": " + parsed.past_limit->reason : "";
    EXPECT_EQ(found, c.found) << label;
    EXPECT_FALSE(parsed.value.is_discarded()) << label;
    if (c.level == 2) {
      EXPECT_EQ(parsed.value["id"].is_number(), c.found.rfind("id:", 0) != 0) << label;
    }
  }
}

TEST(ArgsParse, KeysKeepTheirOrderAndAKeyGivenAgainTakesTheLaterValue) {
  ParsedArgs parsed = parse_args_json(R"({"b": [1, {"z": 1, "a": 2}], "a": "x", "b": 3})");
  EXPECT_EQ(parsed.value.dump(), R"({"b":3,"a":"x"})");
  EXPECT_EQ(parse_args_json(R"({"b": [1, {"z": 1, "a": 2}], "c": null})").value.dump(),
            R"({"b":[1,{"z":1,"a":2}],"c":null})");
}

}  // namespace
}  // namespace kv
