#pragma once
// Reading the JSON out of an assistant's answer: the span from its first
// bracket to the last matching closer, the contract particulars in it, and the
// BOQ rows it lists.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "import/boq/file.hpp"
#include "repo/record.hpp"

namespace kv::ai {

// The JSON value of a reply, and whether some object in it names a member twice
// (the value then keeps the later one).
struct ReplyJson {
  Json value;
  bool repeated_member = false;
};

// From the first "[" or "{" of the text through the last "]" (or "}") after
// it, read as JSON; none when there is no such span, it is not JSON or it
// passes the limits of the argument parse (base/json_parse.hpp). Prose and
// code fences around it are left out.
std::optional<ReplyJson> extract_reply_json(std::string_view reply);

// One contract particular as the assistant offers it.
struct AiParticular {
  std::string key;
  std::string label;
  std::string value;
  std::optional<std::int32_t> page;
};

}  // namespace kv::ai

template <>
struct kv::Describe<kv::ai::AiParticular> {
  using T = ai::AiParticular;
  static constexpr std::string_view path = "commands::ai::AiParticular";
  static constexpr auto fields = std::tuple{Field{"key", &T::key}, Field{"label", &T::label},
                                            Field{"value", &T::value}, Field{"page", &T::page, {.optional = true}}};
};

namespace kv::ai {

// The particulars of a reply: an array whose elements are objects with text
// `key`, `label` and `value` and an optional `page` (null or a whole number in
// the 32-bit range; other members ignored), or arrays of exactly those four
// values in that order. No JSON: invalid "The AI assistant did not return a
// list of particulars."; anything else, a member given twice included: invalid
// "The AI assistant's list could not be read.".
Result<std::vector<AiParticular>> read_particulars(const std::optional<ReplyJson>& reply);

// An AiParticular argument: the same two forms; throws ArgumentError naming
// `arg` with the reason.
AiParticular particular_from_json(const Json& value, std::string_view arg);

// The text of a row member: a string's characters, any other value its compact
// JSON, a missing member ""; then every comma removed and double quotes
// trimmed from both ends.
std::string json_field_text(const Json& row, std::string_view member);

// One BOQ row of the reply as a PDF BOQ line; none when its ref is empty (also
// for an element that is no object). Bill number and name "" or "null" are
// none; "null" is removed from quantity, rate and amount; a heading only for
// JSON true; the page a whole number of 0 or more, else 1.
std::optional<import::PdfBoqLine> boq_line_from_ai_row(const Json& row);

}  // namespace kv::ai
