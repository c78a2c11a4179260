// The compact-object scanner: what it takes, what it leaves to a full JSON
// reader, and that what it reads is what SQLite's JSON functions read; and
// the UTF-8 check run beside it.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/flat_json.hpp"
#include "base/utf8_chars.hpp"
#include "repo/db.hpp"

namespace kv {
namespace {

// The members as "key=kind:value" lines.
std::string members_of(std::string_view text) {
  std::vector<FlatMember> members;
  if (!scan_flat_object(text, members)) return "refused";
  std::string out;
  for (const FlatMember& m : members) {
    out += fmt::format("{}=", m.key);
    if (m.kind == FlatMember::Kind::Null) out += "null";
    else if (m.kind == FlatMember::Kind::Integer) out += fmt::format("int:{}", m.integer);
    else out += "text:" + flat_text(m);
    out += ';';
  }
  return out;
}

TEST(FlatJson, TakesCompactObjectsOfScalars) {
  struct Case {
    std::string_view text, members;
  };
  const Case cases[] = {
      {"{}", ""},
      {R"({"a":null,"b":-12,"c":"x"})", "a=null;b=int:-12;c=text:x;"},
      {R"({"d":0,"e":999999999999999999})", "d=int:0;e=int:999999999999999999;"},
      {R"({"t":"say \"hi\" \\ \/ a\tb\nc\r\b\f"})", "t=text:say \"hi\" \\ / a\tb\nc\r\b\f;"},
      {"{\"u\":\"\xc3\xa9\xff\"}", "u=text:\xc3\xa9\xff;"},  // bytes from 0x80 as they are
      {R"({"b":1,"a":2})", "b=int:1;a=int:2;"},               // any key order
      {R"({"":""})", "=text:;"},
  };
  for (const Case& c : cases) EXPECT_EQ(members_of(c.text), c.members) << c.text;
}

TEST(FlatJson, LeavesEverythingElseToAFullReader) {
  for (std::string_view text : {
           "", "{", "}", "[]", "null", R"({"a":1)", R"({"a":1}x)", R"({"a":1,})", R"({,})",
           R"({ "a":1})", R"({"a": 1})", R"({"a":1 })",                 // white space
           R"({"a":{}})", R"({"a":[1]})", R"({"a":true})", R"({"a":false})",  // nested and true/false
           R"({"a":1.5})", R"({"a":1e3})", R"({"a":-0})", R"({"a":01})", R"({"a":-})",
           R"({"a":1234567890123456789})",                                // more than 18 digits
           R"({"a":"\u0041"})", R"({"a":"\x"})", "{\"a\":\"\t\"}",        // \u, unknown escape, control byte
           R"({"a":"x)", R"({"a\"":1})", R"({"a":1,"a":2})", R"({"b":1,"a":2,"b":3})", R"({"a":nul})",
       }) {
    EXPECT_EQ(members_of(text), "refused") << text;
  }
}

TEST(FlatJson, ReadsWhatSqliteReads) {
  auto conn = Connection::open_in_memory();
  ASSERT_TRUE(conn);
  for (std::string_view text : {
           R"({"a":null,"b":-12,"c":"x","d":""})",
           R"({"t":"say \"hi\" \\ \/ a\tb\nc\r\b\f end"})",
           "{\"u\":\"\xc3\xa9 caf\xc3\xa9\",\"n\":42}",
       }) {
    std::vector<FlatMember> members;
    ASSERT_TRUE(scan_flat_object(text, members)) << text;
    for (const FlatMember& m : members) {
      auto stmt = conn->prepare("SELECT json_type(?1, ?2), json_extract(?1, ?2)");
      ASSERT_TRUE(stmt);
      stmt->bind(1, text).bind(2, fmt::format("$.\"{}\"", m.key));
      ASSERT_TRUE(stmt->single_row());
      const std::string type = stmt->column_text(0);
      if (m.kind == FlatMember::Kind::Null) {
        EXPECT_EQ(type, "null");
      } else if (m.kind == FlatMember::Kind::Integer) {
        EXPECT_EQ(type, "integer");
        EXPECT_EQ(stmt->column_int64(1), m.integer);
      } else {
        EXPECT_EQ(type, "text");
        EXPECT_EQ(stmt->column_text(1), flat_text(m));
        EXPECT_TRUE(flat_text_equals(m, stmt->column_text(1)));
        EXPECT_FALSE(flat_text_equals(m, stmt->column_text(1) + "x"));
        if (!stmt->column_text(1).empty()) EXPECT_FALSE(flat_text_equals(m, stmt->column_text(1).substr(1)));
      }
    }
  }
}

// Plain bytes are passed over a word at a time: each special byte is found
// wherever it falls in a long string, before, on and after a word's edge.
TEST(FlatJson, FindsEachSpecialByteWhereverItFallsInALongString) {
  struct Case {
    std::string_view what, inserted, read;  // read: "refused", or the text with `inserted` read
  };
  const Case cases[] = {
      {"escape", "\\n", "\n"},
      {"escaped quote", "\\\"", "\""},
      {"byte from 0x80", "\xc3\xa9", "\xc3\xa9"},
      {"control byte", "\x1f", "refused"},
      {"tab", "\t", "refused"},
      {"unknown escape", "\\x", "refused"},
  };
  for (const Case& c : cases) {
    for (std::size_t at = 0; at <= 20; ++at) {
      const std::string before(at, 'a'), after(20 - at, 'b');
      const std::string text = "{\"k\":\"" + before + std::string(c.inserted) + after + "\"}";
      const std::string expected = c.read == "refused" ? "refused" : "k=text:" + before + std::string(c.read) + after + ";";
      EXPECT_EQ(members_of(text), expected) << c.what << " at " << at;
    }
  }
  // The closing quote ends the string wherever it falls, and a missing one is refused.
  for (std::size_t size = 0; size <= 20; ++size) {
    const std::string value(size, 'v');
    EXPECT_EQ(members_of("{\"k\":\"" + value + "\",\"l\":1}"), "k=text:" + value + ";l=int:1;") << size;
    EXPECT_EQ(members_of("{\"k\":\"" + value + "}"), "refused") << size;
  }
}

TEST(Utf8Check, FindsTheFirstInvalidByteAfterAnyRunOfAscii) {
  for (std::size_t at = 0; at <= 20; ++at) {
    const std::string ascii(at, 'a');
    EXPECT_EQ(first_invalid_utf8(ascii), std::string_view::npos) << at;
    EXPECT_EQ(first_invalid_utf8(ascii + "\xff" + ascii), at) << at;
    EXPECT_EQ(first_invalid_utf8(ascii + "\xc3"), at) << at;  // cut short at the end
    EXPECT_EQ(first_invalid_utf8(ascii + "\xc3\xa9" + ascii + "\xe2\x82"), 2 * at + 2) << at;
    EXPECT_TRUE(is_valid_utf8(ascii + "\xe2\x82\xac" + ascii)) << at;
  }
}

}  // namespace
}  // namespace kv
