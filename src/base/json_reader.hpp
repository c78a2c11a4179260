#pragma once
// A pull reader over JSON text, for the decoders that take the plain form of a
// large argument straight from the text instead of through a tree. It reads
// only text that the argument parse (base/json_parse.hpp) reads with the same
// values; on anything else (a number with a fraction or exponent or past 18
// digits, an escaped key, a byte-order mark, bytes that are no UTF-8, broken
// JSON) it gives up, every later read fails, and the caller reads the text the
// general way, which then finds and names whatever was wrong.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

class JsonReader {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object, Other };

  explicit JsonReader(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  bool failed() const { return failed_; }
  // Gives up on the text; answers false, so that a decoder can `return reader.give_up();`.
  bool give_up();

  // The kind of the next value by its first byte, after white space (Other: none).
  Kind peek();

  // An object: begin_object() reads its '{'; then member(n, key) for n = 0,
  // 1, ... reads the separator and the n-th key with its ':', answering false
  // at the closing '}' (read) or when the reader gave up. A key is a text
  // without escapes; it stays valid while the text does.
  bool begin_object();
  bool member(std::size_t n, std::string_view& key);
  // A list the same way: begin_array(), then element(n) before each element.
  bool begin_array();
  bool element(std::size_t n);

  // One value of the kind named; anything else gives up.
  bool read_string(std::string& out);
  bool read_bool(bool& out);
  bool read_null();
  // An integer of at most 18 digits, as the parse reads it (not -0).
  bool read_integer(std::int64_t& out);

  // Whether only white space is left (else gives up).
  bool finish();

  // A part of a list read apart from the rest: in a reader over the text of
  // some of a list's elements alone, with no bracket around them, run(n)
  // before each element reads its separator, answering false where the text
  // ends (read whole) or when the reader gave up.
  bool run(std::size_t n);

  // The text not read yet. skip_to(at) goes on at `at` inside it, past text
  // read apart (by readers over parts of it); the caller vouches that the
  // text skipped reads as what it stands for.
  std::string_view rest() const { return std::string_view(at_, std::size_t(end_ - at_)); }
  void skip_to(const char* at) { at_ = at; }

 private:
  void skip_space();
  bool expect(char c);
  bool read_escape(std::string& out);

  const char* at_;
  const char* end_;
  bool failed_ = false;
};

}  // namespace kv
