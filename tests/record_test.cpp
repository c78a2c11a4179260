// Records described once: the registration, JSON form, decoder and row reader
// all come from one field table, and a stored twin keeps to its registration.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/command.hpp"
#include "base/decimal.hpp"
#include "base/type_desc.hpp"
#include "repo/db.hpp"
#include "repo/record.hpp"

namespace kv {

namespace {

// The plain record the others build on: an element of Sample's list, the read-only member of
// Judged and the base of the flagged lines. Neither member is optional, so a missing key is
// refused.
struct Line {
  std::string text;
  std::int32_t count = 0;
};

// Mixes the kinds of member a description has to handle. Two are std::optional, but the
// description marks just id as optional; the decoder accepts either one missing or null.
struct Sample {
  std::optional<std::int32_t> id;
  std::string name;
  bool done = false;
  std::vector<Line> lines;
  std::vector<std::string> tags;
  std::optional<std::string> note;
};

// Travels as the texts of kSideTexts, not as a number.
enum class Side { Left, Right };
struct Choice {
  Side side = Side::Left;
  std::vector<std::pair<std::string, std::string>> moves;
};

// Holds the rate as an integer in ten-thousandths, so 12500 goes out as "1.25". It has two fields,
// which is why a whole row read into it must have two columns.
struct StoredSample {
  std::optional<std::int32_t> id;
  std::int64_t rate_s = 0;
};

// Read from columns that hold another form: cents, a JSON list, joined keys.
struct Converted {
  // The members already hold the form that travels; the conversions below run when a row is read,
  // not when JSON is written.
  std::string amount;
  std::optional<std::string> rate;
  std::vector<std::pair<std::string, std::string>> moves;
  std::vector<std::string> roles;
};

// Takes an optional so that a null column reaches the conversion; the returned "none" shows that
// the null was converted and not passed over.
std::optional<std::string> rate_text(std::optional<std::int64_t> scaled) {
  if (!scaled) return "none";
  return scaled_text_from_s(*scaled);
}

// Expects a list of two-text arrays, as in [["a","b"]].
std::vector<std::pair<std::string, std::string>> moves_of(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  // Parsing with exceptions off turns malformed text such as x into a discarded value. That is no
  // array, so the next line returns an empty list for it.
  const Json list = Json::parse(text, nullptr, false);
  if (!list.is_array()) return out;
  for (const Json& pair : list) out.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  return out;
}

// Goes out as the bare tuple of its values, so its member order, and not its keys, is what the
// reader of the JSON relies on.
struct Tally {
  std::string label;
  std::int32_t count = 0;
  std::optional<std::string> amount;
};
// The count of days is 64 bits wide in memory but travels, and is range-checked when read, as an
// i32.
struct Tallies {
  std::int64_t days = 0;
  std::vector<Tally> tallies;
};

// Figures sent but never read back, a member written as a whole, and a
// record that may also come as the array of its values.
struct Priced {
  // The rate does not travel under its own name; it feeds the computed "doubled". A decoded record
  // therefore keeps a rate of 0, and writing it again gives "doubled":"0".
  std::string name;
  std::int64_t rate_s = 0;
  std::string total;
  std::string note;
  std::vector<std::pair<std::int32_t, std::int32_t>> codes;
};

// A codec that takes the member as one value instead of item by item. The notation is what the
// registration shows for the field.
struct CodeMap {
  static constexpr bool whole = true;
  static constexpr std::string_view notation = "map<i32, i32>";
  // JSON object keys are texts, so the ids are written as decimal text: the pair 3, 4 becomes
  // {"3":4}.
  static Json encode(const std::vector<std::pair<std::int32_t, std::int32_t>>& pairs) {
    Json out = Json::object();
    for (const auto& [id, value] : pairs) out[std::to_string(id)] = value;
    return out;
  }
  // Reads through a map of texts to i32, so a wrong value is refused with the usual decoder
  // reason. The pairs come out in the order of their key texts, where "10" stands before "2", and
  // are appended to what out already holds.
  static bool decode(const Json& value, std::vector<std::pair<std::int32_t, std::int32_t>>& out, std::string& reason) {
    std::map<std::string, std::int32_t> read;
    if (!record_detail::decode_value(value, read, reason)) return false;
    for (const auto& [id, code] : read) out.emplace_back(std::stoi(id), code);
    return true;
  }
};

// A member the description leaves out, and the same record naming it as one
// that does not travel; a record over a base, whose members it names too.
struct MemberLeftOut {
  // Its description names one of the two members, so the check on descriptions has to find it
  // incomplete.
  std::string name;
  std::int32_t kept = 0;
};
// Has the same members as the one above; the difference lies in its description, which accounts
// for the second.
struct MemberKeptApart {
  std::string name;
  std::int32_t kept = 0;
};
// A complete description of this record has to name the two inherited members besides its own
// flag.
struct FlaggedLine : Line {
  bool flag = false;
};
// Same shape as FlaggedLine, but described without the inherited count, to show that a gap in the
// base is noticed too.
struct FlaggedLineShort : Line {
  bool flag = false;
};

}  // namespace

// Leaves out kept on purpose; adding it here would break the negative assertion further down.
template <>
struct Describe<MemberLeftOut> {
  static constexpr std::string_view path = "tests::MemberLeftOut";
  static constexpr auto fields = std::tuple{Field{"name", &MemberLeftOut::name}};
};
// Naming kept under other_members accounts for it without giving it a key, a notation or a place
// in the JSON.
template <>
struct Describe<MemberKeptApart> {
  static constexpr std::string_view path = "tests::MemberKeptApart";
  static constexpr auto fields = std::tuple{Field{"name", &MemberKeptApart::name}};
  static constexpr auto other_members = std::tuple{&MemberKeptApart::kept};
};
// Inherited members are named through the derived type, just like its own.
template <>
struct Describe<FlaggedLine> {
  static constexpr std::string_view path = "tests::FlaggedLine";
  static constexpr auto fields = std::tuple{Field{"text", &FlaggedLine::text}, Field{"count", &FlaggedLine::count},
                                            Field{"flag", &FlaggedLine::flag}};
};
template <>
struct Describe<FlaggedLineShort> {
  static constexpr std::string_view path = "tests::FlaggedLineShort";
  static constexpr auto fields = std::tuple{Field{"text", &FlaggedLineShort::text}, Field{"flag", &FlaggedLineShort::flag}};
};

template <>
struct Describe<Line> {
  static constexpr std::string_view path = "tests::Line";
  static constexpr auto fields = std::tuple{Field{"text", &Line::text}, Field{"count", &Line::count}};
};
// The order of this tuple is the order of the registration, of the JSON keys and of the decoder's
// checks. "worked" has no member behind it: the registration lists it as a string and the decoder
// requires its key, but record_json does not write it.
template <>
struct Describe<Sample> {
  static constexpr std::string_view path = "tests::Sample";
  static constexpr std::string_view doc = " A record of every kind of field.";
  static constexpr auto fields = std::tuple{Field{"id", &Sample::id, {.optional = true}},
                                            Field{"name", &Sample::name, {.label = "Sample name"}},
                                            Field{"done", &Sample::done},
                                            Field{"lines", &Sample::lines},
                                            Skipped<std::string>{"worked"},
                                            Field{"tags", &Sample::tags},
                                            Field{"note", &Sample::note, {.doc = " Free text."}}};
};
// The key differs from the member: rate_s travels as "rate", through a text codec, so its notation
// is string and not an integer. The empty braces are default options, needed to reach the codec
// argument.
template <>
struct Describe<StoredSample> {
  static constexpr std::string_view path = "tests::StoredSample";
  static constexpr auto fields =
      std::tuple{Field{"id", &StoredSample::id}, Field{"rate", &StoredSample::rate_s, {}, AsText<scaled_text_from_s>{}}};
};

// FromColumn changes how a column is read and leaves the JSON form to the member's type. The roles
// need no conversion, since a list of texts already reads from comma-joined text.
template <>
struct Describe<Converted> {
  static constexpr std::string_view path = "tests::Converted";
  static constexpr auto fields =
      std::tuple{Field{"amount", &Converted::amount, {}, FromColumn<money_text_from_c>{}},
                 Field{"rate", &Converted::rate, {}, FromColumn<rate_text>{}},
                 Field{"moves", &Converted::moves, {}, FromColumn<moves_of>{}},
                 Field{"roles", &Converted::roles}};
};

// May be sent as an object or as the list of its values. The object may leave out the name, but
// the list must hold both elements, with null for no name.
struct Pos {
  std::int32_t id = 0;
  std::optional<std::string> name;
};
template <>
struct Describe<Pos> {
  static constexpr std::string_view path = "tests::Pos";
  static constexpr bool positional = true;
  static constexpr auto fields = std::tuple{Field{"id", &Pos::id}, Field{"name", &Pos::name, {.optional = true}}};
};

// Has no path, unlike the records registered by name here; it is used through AsTuple, and the
// registration shows just the types of its values.
template <>
struct Describe<Tally> {
  static constexpr auto fields =
      std::tuple{Field{"label", &Tally::label}, Field{"count", &Tally::count}, Field{"amount", &Tally::amount}};
};
// AsI32 narrows the wide member for the wire; AsTuple makes the list's notation list<(string, i32,
// string?)>.
template <>
struct Describe<Tallies> {
  static constexpr std::string_view path = "tests::Tallies";
  static constexpr auto fields = std::tuple{Field{"days", &Tallies::days, {}, AsI32{}},
                                            Field{"tallies", &Tallies::tallies, {}, AsTuple<Tally>{}}};
};

// A flat list of text pairs travelling as an object, written as its own text.
struct PairsAsObject {
  // Marks the codec as handling the whole member, so the list of pairs is not written as a list of
  // tuples.
  static constexpr bool whole = true;
  static constexpr std::string_view notation = "map<string, string>";
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // Keys keep the order of the pairs; with a repeated key the later value replaces the earlier
  // one.
  static Json encode(const Pairs& pairs) {
    Json out = Json::object();
    for (const auto& [k, v] : pairs) out[k] = v;
    return out;
  }
  // Used by the text writer, while the tree goes through encode, so the two outputs differ by this
  // one space. It goes in before the last character, which is the closing brace put_json has just
  // written.
  static void put(std::string& out, const Pairs& pairs) {
    put_json(out, encode(pairs));
    out.insert(out.size() - 1, " ");  // proves the codec's own writer is the one used
  }
  // The map sorts the keys, so pairs sent as z, b are stored as b, z. Unlike CodeMap, assign
  // replaces whatever out held.
  static bool decode(const Json& value, Pairs& out, std::string& reason) {
    std::map<std::string, std::string> texts;
    if (!record_detail::decode_value(value, texts, reason)) return false;
    out.assign(texts.begin(), texts.end());
    return true;
  }
};
// Its last two members are worked out by the program; a caller may send them back, but they must
// not overwrite anything.
struct Judged {
  std::string name;
  std::vector<std::pair<std::string, std::string>> values;
  std::optional<std::string> verdict;  // worked out on every read
  std::optional<Line> best;            // likewise
};
// ReadOnly repeats the member's own type, by which the sent value is checked before it is dropped.
template <>
struct Describe<Judged> {
  static constexpr std::string_view path = "tests::Judged";
  static constexpr auto fields =
      std::tuple{Field{"name", &Judged::name}, Field{"values", &Judged::values, {}, PairsAsObject{}},
                 Field{"verdict", &Judged::verdict, {.optional = true}, ReadOnly<std::optional<std::string>>{}},
                 Field{"best", &Judged::best, {.optional = true}, ReadOnly<std::optional<Line>>{}}};
};

// The order of the entries is also the order in which a refusal lists the accepted texts: `left`
// or `right`.
inline constexpr EnumTexts<Side, 2> kSideTexts{"Side", {{{Side::Left, "left"}, {Side::Right, "right"}}}};
template <>
struct Describe<Choice> {
  static constexpr std::string_view path = "tests::Choice";
  static constexpr auto fields =
      std::tuple{Field{"side", &Choice::side, {}, AsEnum<kSideTexts>{}}, Field{"moves", &Choice::moves}};
};

// The expected text stands in for "struct Priced" in refusals, which is why they say "expected
// struct". The array form has five places, with those of "doubled" and "total" counted though
// their values are not read. The computed field reads the rate without naming it as a member, so
// other_members has to account for it.
template <>
struct Describe<Priced> {
  static constexpr std::string_view path = "tests::Priced";
  static constexpr bool positional = true;
  static constexpr std::string_view expected = "struct";
  static constexpr auto fields =
      std::tuple{Field{"name", &Priced::name},
                 Computed{"doubled", +[](const Priced& p) { return p.rate_s * 2; }, {}, AsText<scaled_text_from_s>{}},
                 Unread{"total", &Priced::total, {.optional = true}},
                 Field{"note", &Priced::note, {.optional = true}},
                 Field{"codes", &Priced::codes, {}, CodeMap{}}};
  static constexpr auto other_members = std::tuple{&Priced::rate_s};
};

namespace {

TEST(Record, TheRegistrationIsDerivedFromTheFieldTable) {
  NamedType type = described_type<Sample>();
  EXPECT_EQ(type.name, "Sample");
  EXPECT_EQ(type.doc, " A record of every kind of field.");
  std::vector<std::string> fields;
  for (const FieldDesc& f : type.fields) {
    // Packs one field into a text as name:notation, then (optional), [label] and the doc. In
    // "id:i32?(optional)" the question mark comes from the member's type and the word from the
    // field's options, so "note" shows the first without the second.
    fields.push_back(std::string(f.name) + ":" + std::string(f.notation) + (f.optional ? "(optional)" : "") +
                     (f.label.empty() ? "" : "[" + std::string(f.label) + "]") + std::string(f.doc));
  }
  EXPECT_EQ(fields, (std::vector<std::string>{"id:i32?(optional)", "name:string[Sample name]", "done:bool",
                                              "lines:list<Line>", "worked:string", "tags:list<string>",
                                              "note:string? Free text."}));
  // The notation follows the codec, not the 64-bit integer it converts.
  EXPECT_EQ(described_type<StoredSample>().fields[1].notation, "string");
}

TEST(Record, WritesItsFieldsInOrderAndReadsThemBack) {
  Sample s{.id = 4, .name = "Wall", .done = true, .lines = {{"a", 2}}, .tags = {"x"}, .note = std::nullopt};
  Json j = record_json(s);
  EXPECT_EQ(j.dump(), R"({"id":4,"name":"Wall","done":true,"lines":[{"text":"a","count":2}],"tags":["x"],"note":null})");
  // The record does not write this key but the decoder insists on it, so its own output would be
  // refused without this line.
  j["worked"] = "anything";
  auto back = decode_record<Sample>(j);
  ASSERT_TRUE(back);
  // Comparing the written forms shows that the members survived the round trip; the added key
  // leaves no trace.
  EXPECT_EQ(record_json(*back), record_json(s));
  // 12500 divided by 10,000 is 1.25; the trailing zeros are dropped.
  EXPECT_EQ(record_json(StoredSample{.id = std::nullopt, .rate_s = 12'500}).dump(), R"({"id":null,"rate":"1.25"})");
}

// The texts are those of the argument decoders (JsonRecord), first problem first.
TEST(Record, RefusesAMalformedRecordWithTheDecodersTexts) {
  // Holds the required keys and leaves out id and note. It is itself among the accepted values
  // below, so a refusal in the table comes from the one change made to it.
  const Json good = Json::parse(R"({"name":"n","done":false,"lines":[],"worked":"","tags":[]})");
  struct Case {
    const char* what;
    Json value;
    const char* reason;
  };
  // Copies the sound record and changes one key; the next helper removes one.
  auto with = [&](const char* key, Json v) {
    Json j = good;
    j[key] = std::move(v);
    return j;
  };
  auto without = [&](const char* key) {
    Json j = good;
    j.erase(key);
    return j;
  };
  // A number too large for an i32 is an "invalid value", while a value of another kind is an
  // "invalid type". In the last case both name and done are wrong, and the name is reported
  // because it stands first in the field table.
  const std::vector<Case> cases = {
      {"not an object", Json(5), "invalid type: integer `5`, expected struct Sample"},
      {"missing key", without("name"), "missing field `name`"},
      {"missing skipped key", without("worked"), "missing field `worked`"},
      {"text of the wrong type", with("name", 3), "invalid type: integer `3`, expected a string"},
      {"null text", with("name", nullptr), "invalid type: null, expected a string"},
      {"boolean", with("done", "yes"), "invalid type: string \"yes\", expected a boolean"},
      {"i32 out of range", with("id", 3'000'000'000LL), "invalid value: integer `3000000000`, expected i32"},
      {"list", with("lines", Json::object()), "invalid type: map, expected a sequence"},
      {"record in a list", with("lines", Json::parse(R"([{"text":"a"}])")), "missing field `count`"},
      {"text in a list", with("tags", Json::parse("[1]")), "invalid type: integer `1`, expected a string"},
      {"first problem first", Json::parse(R"({"name":2,"done":1,"lines":[],"worked":"","tags":[]})"),
       "invalid type: integer `2`, expected a string"},
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_FALSE(decode_record<Sample>(c.value, &reason)) << c.what;
    EXPECT_EQ(reason, c.reason) << c.what;
  }
  // A null id and a key the description does not know are both accepted.
  for (Json ok : {good, with("id", nullptr), with("note", "x"), with("extra", 1)}) {
    std::string reason;
    EXPECT_TRUE(decode_record<Sample>(ok, &reason)) << ok.dump() << ": " << reason;
  }
}

TEST(Record, EnumerationsAndPairsTravelAsTextsAndTuples) {
  NamedType type = described_type<Choice>();
  EXPECT_EQ(type.fields[0].notation, "Side");
  EXPECT_EQ(type.fields[1].notation, "list<(string, string)>");
  Choice c{.side = Side::Right, .moves = {{"2026-01-31", "2026-02-01"}}};
  std::string text;
  put_record_text(text, c);
  // The text writer and the tree's dump have to agree byte for byte, so a single expected text
  // serves for both and for the round trip.
  EXPECT_EQ(text, R"({"side":"right","moves":[["2026-01-31","2026-02-01"]]})");
  EXPECT_EQ(record_json(c).dump(), text);
  EXPECT_EQ(record_json(*decode_record<Choice>(Json::parse(text))).dump(), text);
  // The three tuple cases fail at different steps: the item is no list, the list has one element,
  // and its second element is no text.
  const std::vector<std::pair<const char*, const char*>> refused = {
      {R"({"side":"up","moves":[]})", "unknown variant `up`, expected `left` or `right`"},
      {R"({"side":1,"moves":[]})", "invalid type: integer `1`, expected a string"},
      {R"({"side":"left","moves":["a"]})", "invalid type: string \"a\", expected a tuple of size 2"},
      {R"({"side":"left","moves":[["a"]]})", "invalid length 1, expected a tuple of size 2"},
      {R"({"side":"left","moves":[["a",2]]})", "invalid type: integer `2`, expected a string"},
  };
  for (const auto& [json, reason] : refused) {
    std::string why;
    EXPECT_FALSE(decode_record<Choice>(Json::parse(json), &why)) << json;
    EXPECT_EQ(why, reason) << json;
  }
  // Two accepted texts are joined by "or", as in the first refusal above; from three on they are
  // listed after "one of".
  EXPECT_EQ(unknown_variant_text("x", {"a", "b", "c"}), "unknown variant `x`, expected one of `a`, `b`, `c`");
}

TEST(Record, APositionalRecordMayComeAsTheListOfItsValues) {
  // The second text is the record written again, or the refusal when the value cannot be read. [3]
  // is refused for its length, though {"id":3} may leave the name out.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"([3,"a"])", R"({"id":3,"name":"a"})"},
      {R"([3,null])", R"({"id":3,"name":null})"},
      {R"({"id":3})", R"({"id":3,"name":null})"},
      {R"([3])", "invalid length 1, expected struct Pos with 2 elements"},
      {R"(["3",null])", "invalid type: string \"3\", expected i32"},
      {R"("x")", "invalid type: string \"x\", expected struct Pos"},
  };
  for (const auto& [json, want] : cases) {
    std::string reason;
    auto got = decode_record<Pos>(Json::parse(json), &reason);
    EXPECT_EQ(got ? record_json(*got).dump() : reason, want) << json;
  }
  std::string reason;
  // Line is not declared positional, so even a list with the right values in the right order is
  // refused.
  EXPECT_FALSE(decode_record<Line>(Json::parse(R"(["a",1])"), &reason));
  EXPECT_EQ(reason, "invalid type: sequence, expected struct Line");
}

// A wide count travels as an i32; a record in a list may travel as the tuple of its values.
TEST(Record, WideCountsTravelAsI32AndRecordsAsTuples) {
  NamedType type = described_type<Tallies>();
  EXPECT_EQ(type.fields[0].notation, "i32");
  EXPECT_EQ(type.fields[1].notation, "list<(string, i32, string?)>");
  // The second tally has a null amount, which must keep its place in the tuple; dropping it would
  // change the length.
  const Tallies t{.days = 28, .tallies = {{"Design", 2, "10.00"}, {"", 0, std::nullopt}}};
  std::string text;
  put_record_text(text, t);
  EXPECT_EQ(text, R"({"days":28,"tallies":[["Design",2,"10.00"],["",0,null]]})");
  EXPECT_EQ(record_json(t).dump(), text);
  // An empty reason marks the value that has to be read.
  const std::vector<std::pair<const char*, const char*>> days = {
      {"60", ""}, {"\"60\"", "invalid type: string \"60\", expected i32"},
      {"3000000000", "invalid value: integer `3000000000`, expected i32"}};
  for (const auto& [json, reason] : days) {
    std::int64_t out = 0;
    std::string why;
    // A reason whose first character is the terminator is empty, so the comparison expects success
    // for 60 and failure for the other two.
    EXPECT_EQ(record_detail::decode_value<AsI32>(Json::parse(json), out, why), *reason == 0) << json;
    EXPECT_EQ(why, reason) << json;
    if (*reason == 0) EXPECT_EQ(out, 60);
  }
}

// Worked-out and sent-only fields are written and never read; a key the
// registration calls optional may be left out; the array form is read by
// position, and the refusals name what was expected as the record says.
TEST(Record, WritesWorkedOutFiguresAndReadsTheArrayForm) {
  std::vector<std::string> fields;
  for (const FieldDesc& f : described_type<Priced>().fields) {
    fields.push_back(std::string(f.name) + ":" + std::string(f.notation) + (f.optional ? "(optional)" : ""));
  }
  // "total" and "note" are plain strings that may be left out, hence no question mark. Leaving a
  // key out is not the same as sending null, which one of the cases below refuses.
  EXPECT_EQ(fields, (std::vector<std::string>{"name:string", "doubled:string", "total:string(optional)",
                                              "note:string(optional)", "codes:map<i32, i32>"}));
  // The list of keys includes the computed and the unread field, in the order of the table.
  EXPECT_EQ(record_keys<Priced>(), (std::array<std::string_view, 5>{"name", "doubled", "total", "note", "codes"}));
  // The rate of 12500 is doubled to 25000 and written as "2.5"; the rate itself does not appear.
  const Priced p{.name = "a", .rate_s = 12'500, .total = "9", .note = "", .codes = {{3, 4}}};
  const std::string written = R"({"name":"a","doubled":"2.5","total":"9","note":"","codes":{"3":4}})";
  EXPECT_EQ(record_json(p).dump(), written);
  std::string text;
  put_record_text(text, p);
  EXPECT_EQ(text, written);

  struct Case {
    const char* json;
    const char* read;  // the record read back, or the refusal
  };
  // In the first case "doubled" and "total" hold numbers where texts are registered, and still
  // pass because they are not read; they come back as "0" and "". In the array form the second and
  // third places are skipped likewise, but they must be there: four elements are refused.
  const std::vector<Case> cases = {
      {R"({"name":"b","doubled":1,"total":5,"codes":{"1":2}})",
       R"({"name":"b","doubled":"0","total":"","note":"","codes":{"1":2}})"},
      {R"(["c",null,"t","n",{}])", R"({"name":"c","doubled":"0","total":"","note":"n","codes":{}})"},
      {R"({"name":"b"})", "missing field `codes`"},
      {R"({"name":"b","note":null,"codes":{}})", "invalid type: null, expected a string"},
      {R"({"name":"b","codes":[]})", "invalid type: sequence, expected a map"},
      {R"(["c",null,"t","n"])", "invalid length 4, expected struct with 5 elements"},
      {R"([1,null,"t","n",{}])", "invalid type: integer `1`, expected a string"},
      {"5", "invalid type: integer `5`, expected struct"},
  };
  for (const Case& c : cases) {
    std::string reason;
    auto read = decode_record<Priced>(Json::parse(c.json), &reason);
    EXPECT_EQ(read ? record_json(*read).dump() : reason, c.read) << c.json;
  }
}

// Any other argument reads through the same decoders, refused under its key.
TEST(Record, ReadsAListArgumentOfPlainValues) {
  // One list is sound, one goes wrong at its second element and one argument is no list, to tell
  // an element's refusal from that of the whole.
  const Json object = Json::parse(R"({"ids":[1,2],"bad":[1,"x"],"texts":"x"})");
  const Args args("any", object);
  EXPECT_EQ(read_value_arg<std::vector<std::int32_t>>(args, "ids"), (std::vector<std::int32_t>{1, 2}));
  const std::vector<std::pair<const char*, const char*>> refused = {
      {"bad", "invalid type: string \"x\", expected i32"}, {"texts", "invalid type: string \"x\", expected a sequence"}};
  for (const auto& [key, reason] : refused) {
    // The reader reports a bad argument by throwing. Coming past the call without an exception is
    // therefore recorded as a failure.
    try {
      (void)read_value_arg<std::vector<std::int32_t>>(args, key);
      ADD_FAILURE() << key;
    } catch (const ArgumentError& e) {
      // The key is the argument's name, not the position of the bad element.
      EXPECT_EQ(e.key, key);
      EXPECT_EQ(e.reason, reason);
    }
  }
}

// A read-only field is written from its member and checked when read, but what
// is sent is never kept; a whole codec may write its own text.
TEST(Record, ReadOnlyFieldsAreWrittenAndCheckedButNeverKept) {
  NamedType type = described_type<Judged>();
  // Stops the test here if the count is wrong, since the lines below index the fields.
  ASSERT_EQ(type.fields.size(), 4u);
  EXPECT_EQ(type.fields[1].notation, "map<string, string>");
  EXPECT_EQ(type.fields[2].notation, "string?");
  EXPECT_EQ(type.fields[3].notation, "Line?");
  const Judged j{.name = "a", .values = {{"k", "v"}}, .verdict = "late", .best = Line{"x", 1}};
  // The tree is written through the codec's encode, so there is no space before the brace; the
  // text below has one.
  EXPECT_EQ(record_json(j).dump(),
            R"({"name":"a","values":{"k":"v"},"verdict":"late","best":{"text":"x","count":1}})");
  std::string text;
  put_record_text(text, j);
  EXPECT_EQ(text, R"({"name":"a","values":{"k":"v" },"verdict":"late","best":{"text":"x","count":1}})");

  // An empty reason means the record is read. The last two cases show that a read-only value is
  // still checked in full, down to the missing count of the nested line.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"({"name":"a","values":{"z":"1","b":"2"},"verdict":"late","best":{"text":"x","count":1}})", ""},
      {R"({"name":"a","values":{},"verdict":null})", ""},
      {R"({"name":"a","values":{"k":1}})", "invalid type: integer `1`, expected a string"},
      {R"({"name":"a","values":{},"verdict":5})", "invalid type: integer `5`, expected a string"},
      {R"({"name":"a","values":{},"best":{"text":"x"}})", "missing field `count`"}};
  for (const auto& [json, reason] : cases) {
    std::string why;
    auto out = decode_record<Judged>(Json::parse(json), &why);
    EXPECT_EQ(out.has_value(), *reason == 0) << json;
    EXPECT_EQ(why, reason) << json;
    if (out) {
      // The first case sends a valid verdict and a valid line, yet both members stay empty.
      EXPECT_FALSE(out->verdict) << json;
      EXPECT_FALSE(out->best) << json;
    }
  }
  // Reads the first case again to look at its pairs: sent as z then b, they come back sorted by
  // key.
  auto sorted = decode_record<Judged>(Json::parse(std::get<0>(cases[0])));
  ASSERT_TRUE(sorted);
  EXPECT_EQ(sorted->values, (PairsAsObject::Pairs{{"b", "2"}, {"z", "1"}}));
}

// The text writer gives the bytes of the tree's compact dump, escapes included.
TEST(Record, TheTextWriterWritesWhatTheTreeDumps) {
  // The empty record covers empty lists and nulls. The other holds a quote, a backslash, a line
  // break, a control character and a letter outside ASCII, with a negative number and the largest
  // i32.
  for (const Sample& s : {Sample{}, Sample{.id = -1, .name = "q\"\\\n\u00e9\u0001", .done = true,
                                         .lines = {{"", 0}, {"x", 2'147'483'647}}, .tags = {"", "t"}, .note = "n"}}) {
    std::string text;
    put_record_text(text, s);
    EXPECT_EQ(text, record_json(s).dump());
  }
}

TEST(Record, ReadsARowWhoseColumnsStandInFieldOrder) {
  auto conn = Connection::open_in_memory();
  ASSERT_TRUE(conn);
  // The first row has a null id; the second has a small negative rate, where -3 ten-thousandths
  // must come out as -0.0003 with its sign and leading zeros.
  auto stmt = conn->prepare("SELECT NULL, 12500 UNION ALL SELECT 7, -3");
  ASSERT_TRUE(stmt);
  std::vector<std::string> rows;
  while (*stmt->step()) rows.push_back(record_json(read_row<StoredSample>(*stmt)).dump());
  EXPECT_EQ(rows, (std::vector<std::string>{R"({"id":null,"rate":"1.25"})", R"({"id":7,"rate":"-0.0003"})"}));
}

// Every use of a description (its registration, JSON form, decoder, row
// reader) asserts that it names each member of its record; a member added
// without its line does not build.
static_assert(!describes_every_member<MemberLeftOut>());
// A member named under other_members counts as accounted for, though it has no field.
static_assert(describes_every_member<MemberKeptApart>());
// Passes because the members of the base are named too; the next line fails to be complete for
// want of one of them.
static_assert(describes_every_member<FlaggedLine>());
static_assert(!describes_every_member<FlaggedLineShort>());
// Priced is complete through its other_members entry for the rate. Sample shows that a skipped key
// without a member does not upset the check.
static_assert(describes_every_member<Priced>() && describes_every_member<Sample>());

TEST(Record, ReadsEveryRowOfAStatement) {
  auto conn = Connection::open_in_memory();
  ASSERT_TRUE(conn);
  auto stmt = conn->prepare("SELECT NULL, 12500 UNION ALL SELECT 7, -3");
  ASSERT_TRUE(stmt);
  // Steps through the statement itself, so it must be given one that has not been stepped yet if
  // the first row is to be included.
  auto rows = read_rows<StoredSample>(*stmt);
  ASSERT_TRUE(rows);
  // Guards the index used on the next line.
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ(record_json((*rows)[1]).dump(), R"({"id":7,"rate":"-0.0003"})");
  // The record's two columns stand between two foreign ones. Reading from column 1, counted from
  // 0, takes 7 and 12500 and ignores both the column before and the one after.
  auto part = conn->prepare("SELECT 'x', 7, 12500, 'y'");
  ASSERT_TRUE(part);
  ASSERT_TRUE(*part->step());
  EXPECT_EQ(record_json(read_row_part<StoredSample>(*part, 1)).dump(), R"({"id":7,"rate":"1.25"})");
}

// A row whose statement holds other columns than its record takes stops the
// process where the checks are built in, naming the record and both counts.
TEST(RecordDeathTest, ARowOfOtherColumnsThanItsRecordStops) {
  // Without the checks the process would not stop, and the death assertions below would fail.
  if (!row_checks_built_in()) GTEST_SKIP() << "a release build reads rows unchecked";
  // In this style the child process runs the test again from its start instead of going on from a
  // fork, so the connection and the statement are set up afresh there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* sql;
    int part_from;  // -1: the whole row
    const char* text;
  };
  // Too many columns are refused as well as too few when the whole row is read. In the last case
  // the start at column 2, counted from 0, leaves one column of three for a record that takes two.
  const Case cases[] = {
      {"SELECT 1, 2, 3", -1, "`tests::StoredSample` takes 2 columns, the statement has 3"},
      {"SELECT 1", -1, "`tests::StoredSample` takes 2 columns, the statement has 1"},
      {"SELECT 1, 2, 3", 2, "`tests::StoredSample` takes 2 columns from column 2, the statement has 3"},
  };
  for (const Case& c : cases) {
    auto conn = Connection::open_in_memory();
    ASSERT_TRUE(conn);
    auto stmt = conn->prepare(c.sql);
    ASSERT_TRUE(stmt);
    // The row has to be there before it is read, so that the stop comes from the count of columns
    // and not from a statement without a row.
    ASSERT_TRUE(*stmt->step());
    // The text is matched as a pattern against what the dying process writes to its error output,
    // so a stop for another reason does not pass.
    EXPECT_DEATH(
        {
          if (c.part_from < 0) {
            (void)read_row<StoredSample>(*stmt);
          } else {
            (void)read_row_part<StoredSample>(*stmt, c.part_from);
          }
        },
        c.text)
        << c.sql;
  }
}

// A codec's conversion reads its column (a null included); a list of texts
// reads from its items joined by commas. The record travels as its members
// stand, whatever its columns held.
TEST(Record, ReadsColumnsThroughTheirConversions) {
  auto conn = Connection::open_in_memory();
  ASSERT_TRUE(conn);
  // The rows pair ordinary values with awkward ones: a null rate, text that is no JSON, and roles
  // that are empty, null or padded with commas.
  auto stmt = conn->prepare(
      "SELECT 12345, 25000, '[[\"a\",\"b\"]]', 'admin,qs' UNION ALL SELECT -5, NULL, 'x', '' "
      "UNION ALL SELECT 0, 1, '[]', ',pm,,' UNION ALL SELECT 1, 0, '[]', NULL");
  ASSERT_TRUE(stmt);
  std::vector<std::string> rows;
  while (*stmt->step()) rows.push_back(record_json(read_row<Converted>(*stmt)).dump());
  // 12345 cents give "123.45" and -5 give "-0.05", while the rate is in ten-thousandths, so 1
  // gives "0.0001". Empty items between commas are dropped: ",pm,," leaves just "pm".
  EXPECT_EQ(rows, (std::vector<std::string>{
                      R"({"amount":"123.45","rate":"2.5","moves":[["a","b"]],"roles":["admin","qs"]})",
                      R"({"amount":"-0.05","rate":"none","moves":[],"roles":[]})",
                      R"({"amount":"0.00","rate":"0.0001","moves":[],"roles":["pm"]})",
                      R"({"amount":"0.01","rate":"0","moves":[],"roles":[]})"}));
  std::vector<std::string> fields;
  for (const FieldDesc& f : described_type<Converted>().fields) fields.push_back(std::string(f.notation));
  // The notations follow the members' types; the integer and JSON columns they are read from do
  // not show.
  EXPECT_EQ(fields, (std::vector<std::string>{"string", "string?", "list<(string, string)>", "list<string>"}));
}

// Every stored record that travels as a registered type holds to that
// registration: the same keys in the same order, of the same types.
TEST(Record, EveryTwinAgreesWithItsRegistration) {
  (void)command_table();
  // With no twins recorded the loop below would pass without comparing anything.
  ASSERT_FALSE(recorded_twins().empty());
  for (auto describe : recorded_twins()) {
    NamedType twin = describe();
    const NamedType* registered = find_named_type(twin.name);
    // A twin is matched to its registration by name, and the pointer is followed below, so a
    // missing one has to end the test here.
    ASSERT_NE(registered, nullptr) << twin.name;
    // A twin may come with its notations alone. They are parsed here so that the comparison has
    // types to work on.
    if (twin.field_types.empty()) {
      for (const FieldDesc& f : twin.fields) twin.field_types.push_back(parse_type(f.notation, nullptr).value());
    }
    // No mismatch is an empty optional; otherwise the failure prints the difference that was found
    // along with the twin's name.
    EXPECT_EQ(twin_mismatch(*registered, twin), std::nullopt) << twin.name;
  }
}

}  // namespace
}  // namespace kv
