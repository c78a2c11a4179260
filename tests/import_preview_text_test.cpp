// The import preview read straight from the loopback's text: where the text
// is read that way it answers exactly what the tree and the preview's own
// decoder answer; every other form is left to the tree, which then finds and
// names what is wrong (the loopback's refusals and the decoder's reasons).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/json_parse.hpp"
#include "base/stored_text.hpp"
#include "commands/boq/import_wire.hpp"
#include "lib/dispatcher.hpp"

namespace kv {
namespace {

using Members = std::vector<std::pair<std::string, std::string>>;  // key, value as JSON text

// Joins keys and values as they are, without escaping, so a case can supply an escaped key or a
// value of the wrong type. The vector keeps the order given and would keep a repeated key too,
// which a map could not. The size test adds a comma once something follows the opening brace.
std::string object_text(const Members& members) {
  std::string out = "{";
  for (const auto& [key, value] : members) {
    if (out.size() > 1) out += ',';
    out += '"' + key + "\":" + value;
  }
  return out + '}';
}

// A complete row in the form the text reader takes. Values are JSON text, so a string brings its
// own quotes while the two flags are bare words.
Members plain_row() {
  return {{"billNo", R"("1")"},       {"ref", R"("A1")"},    {"description", R"("Excavation")"},
          {"unit", R"("m3")"},        {"qty", R"("10")"},    {"rate", R"("2.50")"},
          {"remarks", R"("")"},       {"isSubItem", "false"}, {"isSummary", "false"}};
}
// The item count is a bare integer and the amounts are quoted strings; several cases depend on
// that difference.
Members plain_bill() {
  return {{"no", R"("1")"}, {"name", R"("Earthworks")"}, {"items", "2"}, {"computed", R"("25.00")"},
          {"stated", R"("25.00")"}};
}
const std::string kFinding = R"({"severity":"warning","area":"Bill 1","text":"Row 4: no rate.","fix":"Add it."})";

// Replaces the value where the key stands, or appends the member when the key is new: a new qty
// stays fifth in a plain row, while note becomes the tenth member. The list is taken by value, so
// the caller's own copy does not change.
Members with(Members members, const std::string& key, const std::string& value) {
  for (auto& [k, v] : members) {
    if (k == key) {
      v = value;
      return members;
    }
  }
  members.emplace_back(key, value);
  return members;
}
Members without(Members members, const std::string& key) {
  std::erase_if(members, [&](const auto& m) { return m.first == key; });
  return members;
}

// Each argument goes between the list brackets untouched. An empty string gives an empty list, two
// objects need their own comma, and a trailing comma makes the whole body malformed.
std::string body_of(const std::string& rows, const std::string& bills, const std::string& findings = kFinding) {
  return R"({"projectId":1,"version":2,"preview":{"rows":[)" + rows + R"(],"bills":[)" + bills + R"(],"findings":[)" +
         findings + "]}}";
}
// The varied row comes second, after a plain one, so the reader has already taken a good row when
// it meets the odd one.
std::string body_with_row(const Members& row) {
  return body_of(object_text(plain_row()) + "," + object_text(row), object_text(plain_bill()));
}
std::string body_with_bill(const Members& bill) { return body_of(object_text(plain_row()), object_text(bill)); }
// Only the quotes are added. Escapes and raw bytes in the text reach the parser as written, so the
// caller must escape whatever should be valid.
std::string body_with_text(const std::string& field, const std::string& text) {
  return body_with_row(with(plain_row(), field, '"' + text + '"'));
}

const CommandSpec& apply_spec() {
  for (const CommandSpec& c : command_table()) {
    if (c.name == "import_boq_preview") return c;
  }
  throw std::logic_error("no import_boq_preview");
}

// What the general way makes of the text: "not JSON", the loopback's
// refusal, the stored-text rule's message, the decoder's reason, or "" when
// the preview decodes.
std::string tree_verdict(const std::string& body) {
  ParsedArgs parsed = parse_args_json(body, 1, &apply_spec());
  // Has to come first, since the later steps look up members in the parsed value.
  if (parsed.value.is_discarded()) return "not JSON";
  if (auto refused = parse_refusal_text("import_boq_preview", parsed)) return *refused;
  // Runs before decoding, so a quantity one character over the limit is reported as too long by
  // this rule, although the decoder would only see a string.
  if (auto texts = check_argument_texts(apply_spec(), parsed.value); !texts) return texts.error().message;
  std::string reason;
  if (!decode_record<boq::ImportPreview>(parsed.value["preview"], &reason)) return reason;
  return "";
}

// For each body, checks that the text reader accepts it, that the arguments it did not read by
// text equal the tree's, and that the preview it built equals the decoded one.
TEST(ImportPreviewText, ThePlainFormReadsAsTheTreeDecodes) {
  Members reordered = plain_row();
  std::reverse(reordered.begin(), reordered.end());
  // Uses all four JSON white space characters and puts the preview before the version, so neither
  // spacing nor argument order may matter.
  const std::string spaced =
      " \n{ \"projectId\" : 1 ,\t\"preview\"\r\n: { \"findings\" : [ ] , \"bills\" : [ ] , \"rows\" : [ " +
      object_text(plain_row()) + " ] } , \"version\" : 2 } \n";
  const std::pair<std::string, std::string> cases[] = {
      {"plain", body_with_row(plain_row())},
      {"no bill number", body_with_row(with(plain_row(), "billNo", "null"))},
      {"keys in another order", body_with_row(reordered)},
      {"white space everywhere, lists in another order", spaced},
      {"escapes", body_with_text("description", R"(q\"b\\s\/n\nt\tr\rb\bf\f)")},
      {"unicode escapes, a pair and a NUL", body_with_text("remarks", R"(\u00e9\u20AC\ud83d\ude00\u0000x)")},
      {"UTF-8 as it stands", body_with_text("description", "é € 😀 حفر")},
      {"a generic text at the length limit", body_with_text("qty", std::string(kMaxCellChars, '9'))},
      {"a flag set", body_with_row(with(with(plain_row(), "isSummary", "true"), "isSubItem", "true"))},
      {"item counts at the ends of i32", body_of(object_text(plain_row()), object_text(with(plain_bill(), "items", "2147483647")) +
                                                                             "," +
                                                                             object_text(with(plain_bill(), "items", "-2147483648")))},
      {"empty lists", body_of("", "", "")},
      {"other arguments: negative, a text, an extra key",
       R"({"projectId":-1,"version":"2","extra":null,"preview":{"rows":[],"bills":[],"findings":[]}})"},
      {"a preview that is no object", R"({"projectId":1,"version":2,"preview":null})"},
  };
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    std::optional<ArgsReadByText> read = read_args_by_text(body, apply_spec());
    ASSERT_TRUE(read);
    Json tree = parse_args_json(body, 1, &apply_spec()).value;
    // Takes the arguments read by text out of the tree; what is left must be exactly what the
    // reader put in its object.
    Json rest = tree;
    for (const auto& [key, value] : read->read) rest.erase(std::string(key));
    EXPECT_EQ(read->object.dump(), rest.dump());  // the same values and kinds, in the same order
    // With no argument read by text, the comparison above has already covered everything and there
    // is no preview to compare.
    if (read->read.empty()) continue;
    // Stops here if the tree refuses the body, because value() below needs a successful decode.
    ASSERT_EQ(tree_verdict(body), "");
    // The static_cast below does no check at run time, so there must be exactly one entry, the
    // preview.
    ASSERT_EQ(read->read.size(), 1u);
    const boq::ImportPreview& by_text = static_cast<boq::PreviewArgument&>(*read->read[0].second).preview;
    const boq::ImportPreview by_tree = decode_record<boq::ImportPreview>(tree["preview"]).value();
    EXPECT_EQ(by_text.rows, by_tree.rows);
    EXPECT_EQ(by_text.bills, by_tree.bills);
    EXPECT_EQ(by_text.findings, by_tree.findings);
  }
}

// Pairs each body with what the tree makes of it. An empty verdict means the tree decodes the body
// without complaint, so being declined by the text reader does not make a body wrong: an extra
// key, a byte order mark or 1.0 for the project id only sends it the longer way.
TEST(ImportPreviewText, EveryOtherFormIsLeftToTheTree) {
  const std::string row = object_text(plain_row()), bill = object_text(plain_bill());
  // Opens the messages for a key repeated inside the preview; a repeated version is reported under
  // its own argument instead.
  const std::string refusal = "invalid args `preview` for command `import_boq_preview`: ";
  // The limit case is 32,768 characters, one too many for qty yet accepted in a description. The
  // count 2147483648 is one past the largest i32. Among the unreadable bytes, C0 AF is an overlong
  // form, ED A0 80 encodes a surrogate, F4 90 80 80 lies above U+10FFFF and E2 82 is cut short.
  // The escapes after them are surrogates without a proper partner.
  const std::pair<std::string, std::string> cases[] = {
      // JSON the tree reads, and what it makes of it.
      {body_with_text("qty", std::string(kMaxCellChars + 1, '9')), "Qty is too long (32,767 characters at most)."},
      {body_with_text("description", std::string(kMaxCellChars + 1, 'd')), ""},
      {body_with_row(without(plain_row(), "remarks")), "missing field `remarks`"},
      {body_with_row(with(plain_row(), "note", R"("x")")), ""},
      {body_with_row(with(plain_row(), "qty", "10")), "invalid type: integer `10`, expected a string"},
      {body_with_row(with(plain_row(), "isSummary", R"("true")")), "invalid type: string \"true\", expected a boolean"},
      {body_with_row(with(plain_row(), "billNo", "5")), "invalid type: integer `5`, expected a string"},
      {body_with_row(with(plain_row(), "ref", R"(["A1"])")), "invalid type: sequence, expected a string"},
      {body_with_bill(with(plain_bill(), "items", R"("3")")), "invalid type: string \"3\", expected i32"},
      {body_with_bill(with(plain_bill(), "items", "1.5")), "invalid type: floating point `1.5`, expected i32"},
      {body_with_bill(with(plain_bill(), "items", "1e2")), "invalid type: floating point `100.0`, expected i32"},
      {body_with_bill(with(plain_bill(), "items", "2147483648")), "invalid value: integer `2147483648`, expected i32"},
      {body_with_bill(with(plain_bill(), "items", "12345678901234567890")),
       "invalid value: integer `12345678901234567890`, expected i32"},
      {body_of(R"(["1","A1","d","m","1","2","",false,false])", bill), ""},
      {R"({"projectId":1,"version":2,"preview":{"rows":{"a":)" + row + R"(},"bills":[],"findings":[]}})",
       "invalid type: map, expected a sequence"},
      {body_with_row(with(plain_row(), "r\\u0065f", R"("B")")), refusal + "duplicate field `ref`"},
      {body_with_row(plain_row()).insert(1, R"("version":3,)"), "invalid args `version` for command "
                                                                 "`import_boq_preview`: duplicate field `version`"},
      {R"({"projectId":1.0,"version":2,"preview":{"rows":[],"bills":[],"findings":[]}})", ""},
      {R"({"projectId":-0,"version":2,"preview":{"rows":[],"bills":[],"findings":[]}})", ""},
      {R"({"projectId":[1],"version":2,"preview":{"rows":[],"bills":[],"findings":[]}})", ""},
      // The record as the list of its members.
      {R"({"projectId":1,"version":2,"preview":[[],[],[]]})", ""},
      {R"({"projectId":1,"version":2,"preview":[[],[]]})",
       "invalid length 2, expected struct ImportPreview with 3 elements"},
      {"\xEF\xBB\xBF" + body_with_row(plain_row()), ""},
      // Text the tree does not read at all.
      {body_with_text("description", "\x80"), "not JSON"},
      {body_with_text("description", "\xC0\xAF"), "not JSON"},
      {body_with_text("description", "\xED\xA0\x80"), "not JSON"},
      {body_with_text("description", "\xF4\x90\x80\x80"), "not JSON"},
      {body_with_text("description", "\xE2\x82"), "not JSON"},
      {body_with_text("description", R"(\ud800)"), "not JSON"},
      {body_with_text("description", R"(\udc00\ud800)"), "not JSON"},
      {body_with_text("description", R"(\ud800\u0041)"), "not JSON"},
      {body_with_text("description", R"(\q)"), "not JSON"},
      {body_with_text("description", "tab\there"), "not JSON"},
      {body_of(row + ",", bill), "not JSON"},
      {body_of(row, bill) + "x", "not JSON"},
      {body_of(row, bill).substr(0, 200), "not JSON"},
  };
  for (const auto& [body, verdict] : cases) {
    // The label is cut because some bodies run past 32,767 characters.
    SCOPED_TRACE(body.substr(0, 160));
    EXPECT_FALSE(read_args_by_text(body, apply_spec()));
    EXPECT_EQ(tree_verdict(body), verdict);
  }
}

// Plain runs of a text are passed over eight bytes at a time: whatever
// stops a run is found at every place in and across those eight bytes.
TEST(ImportPreviewText, WhatEndsAPlainRunIsFoundWhereverItStands) {
  // The flag says whether the text reader takes the mark. The byte 7f is plain ASCII and passes;
  // 1f must be escaped in JSON, 80 cannot start a character, and C3 lacks its second byte whether
  // a letter or the closing quote follows.
  const std::pair<std::string, bool> marks[] = {
      {R"(\")", true}, {R"(\\)", true}, {R"(\u00e9)", true}, {"é", true}, {"€", true}, {"\x7f", true},
      {"\x1f", false}, {"\x80", false}, {"\xC3", false},
  };
  for (const auto& [mark, read] : marks) {
    // Twenty letters surround the mark at all 21 places, more than two groups of eight, so it
    // meets each position in a group wherever the groups begin.
    for (std::size_t at = 0; at <= 20; ++at) {
      const std::string text = std::string(at, 'a') + mark + std::string(20 - at, 'b');
      const std::string body = body_with_text("description", text);
      SCOPED_TRACE(text);
      std::optional<ArgsReadByText> by_text = read_args_by_text(body, apply_spec());
      ASSERT_EQ(bool(by_text), read);
      if (!read) continue;
      const Json tree = parse_args_json(body, 1, &apply_spec()).value;
      const auto& preview = static_cast<boq::PreviewArgument&>(*by_text->read[0].second).preview;
      // Comparing the rows is enough, as only a description changes between the bodies.
      EXPECT_EQ(preview.rows, decode_record<boq::ImportPreview>(tree["preview"]).value().rows);
    }
  }
}

TEST(ImportPreviewText, OnlyCommandsWithATextReaderReadTheirTextThatWay) {
  // Has the same preview parameter name and type as the import command but no text reader. The
  // body is one the import command reads by text, so the refusal comes from the spec and not from
  // the form.
  CommandSpec plain{.name = "demo", .params = {{"projectId", "i32"}, {"preview", "ImportPreview", ParamType::Any}}};
  EXPECT_FALSE(read_args_by_text(body_with_row(plain_row()), plain));
}

}  // namespace
}  // namespace kv
