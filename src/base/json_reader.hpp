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

 private:
  void skip_space();
  bool expect(char c);
  bool read_escape(std::string& out);

  const char* at_;
  const char* end_;
  bool failed_ = false;
};

}  // namespace kv
