#pragma once
// What is derived from a record's description (base/describe.hpp), which
// stands beside the record it describes:
//
//   described_type<T>()      the type registration (TypeRegistration)
//   record_json(value)       the record's JSON form, keys in field order
//   decode_record<T>(json)   the record from JSON, with the decoder's texts
//   read_record_arg<T>(...)  a record argument, refused as ArgumentError
//   read_row<T>(statement)   a row whose columns stand in field order
//   read_rows<T>(statement)  every row of a statement so
//
// and how the codecs base/describe.hpp names write and read their members
// (CodecOps). A record whose description says `positional = true` may also
// come as the list of its values in field order.
//
// A stored record whose JSON form is that of another record's registration
// (the saved row beside the record as the caller sends it) is described too,
// with its own members, and declared a twin of the registered type
// (RecordTwin): a unit test holds every twin's keys and types to the
// registration, so the two cannot drift apart.
#include <array>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/describe.hpp"
#include "base/command.hpp"
#include "base/json.hpp"
#include "base/json_text.hpp"
#include "base/type_desc.hpp"
#include "repo/db.hpp"
#include "repo/json_record.hpp"
#include "repo/sql.hpp"

namespace kv {

template <auto ToText>
struct CodecOps<AsText<ToText>> : AsText<ToText> {
  template <class V>
  static Json encode(const V& value) {
    return Json(ToText(value));
  }
  template <class V>
  static std::string text(const V& value) {
    return ToText(value);
  }
};

template <>
struct CodecOps<AsI32> : AsI32 {
  template <class V>
  static Json encode(V value) {
    return Json(static_cast<std::int32_t>(value));
  }
  template <class V>
  static bool decode(const Json& value, V& out, std::string& reason) {
    auto n = json_int32(value, &reason);
    if (!n) return false;
    out = *n;
    return true;
  }
};

// The registration of an enumeration from its texts.
template <class E, std::size_t N>
NamedType enum_type_of(std::string_view path, const EnumTexts<E, N>& texts, std::string_view doc = {}) {
  std::vector<std::string_view> variants;
  for (const auto& [e, text] : texts.values) variants.push_back(text);
  return enum_type(path, std::move(variants), doc);
}

// The unknown-variant refusal of an enumeration read from a text, worded as
// the argument decoders word it ("expected `sub` or `appr`").
std::string unknown_variant_text(std::string_view text, const std::vector<std::string_view>& variants);

template <const auto& Texts>
struct CodecOps<AsEnum<Texts>> : AsEnum<Texts> {
  template <class E>
  static Json encode(E value) {
    return Json(enum_text(Texts, value));
  }
  template <class E>
  static std::string text(E value) {
    return std::string(enum_text(Texts, value));
  }
  template <class E>
  static bool decode(const Json& value, E& out, std::string& reason) {
    if (!value.is_string()) {
      reason = "invalid type: " + json_value_description(value) + ", expected a string";
      return false;
    }
    const auto& text = value.get_ref<const std::string&>();
    std::vector<std::string_view> variants;
    for (const auto& [e, t] : Texts.values) {
      if (t == text) return out = e, true;
      variants.push_back(t);
    }
    reason = unknown_variant_text(text, variants);
    return false;
  }
};

namespace record_detail {

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
// A span is written as a list (a fixed table's rows); it is never read.
template <class T>
struct is_span : std::false_type {};
template <class T, std::size_t N>
struct is_span<std::span<T, N>> : std::true_type {};
template <class T>
struct is_text_map : std::false_type {};
template <class V, class Cmp, class A>
struct is_text_map<std::map<std::string, V, Cmp, A>> : std::true_type {};

template <class T>
struct is_pair : std::false_type {};
template <class A, class B>
struct is_pair<std::pair<A, B>> : std::true_type {};

template <class F>
struct field_traits;
template <class C, class M, class Codec>
struct field_traits<Field<C, M, Codec>> {
  using member_type = M;
  using codec = Codec;
  static constexpr bool skipped = false;
  static constexpr bool read = true;
  static constexpr bool stored = true;
};
template <class M>
struct field_traits<Skipped<M>> {
  using member_type = M;
  using codec = Plain;
  static constexpr bool skipped = true;
  static constexpr bool read = true;
  static constexpr bool stored = false;
};
template <class C, class M, class Codec>
struct field_traits<Unread<C, M, Codec>> {
  using member_type = M;
  using codec = Codec;
  static constexpr bool skipped = false;
  static constexpr bool read = false;
  static constexpr bool stored = true;
};
template <class C, class R, class Codec>
struct field_traits<Computed<C, R, Codec>> {
  using member_type = std::decay_t<R>;
  using codec = Codec;
  static constexpr bool skipped = false;
  static constexpr bool read = false;
  static constexpr bool stored = false;
};

// The value a written field takes from the record.
template <class F, class T>
decltype(auto) field_value(const F& field, const T& value) {
  if constexpr (requires { field.get; }) {
    return field.get(value);
  } else {
    return (value.*(field.member));
  }
}

// Keeps derived notations alive for the registry, which holds string_views.
std::string_view keep_text(std::string text);

// "repo::measure::Ir" -> "Ir"; "domain::report::Block as ReportBlock" -> "ReportBlock".
constexpr std::string_view wire_name(std::string_view path) {
  if (auto as = path.find(" as "); as != std::string_view::npos) return path.substr(as + 4);
  auto colons = path.rfind("::");
  return colons == std::string_view::npos ? path : path.substr(colons + 2);
}

template <class M, class Codec>
std::string notation_of() {
  if constexpr (WholeCodec<Codec>) {
    if constexpr (requires { CodecOps<Codec>::notation_text(); }) {
      return CodecOps<Codec>::notation_text();
    } else {
      return std::string(CodecOps<Codec>::notation);
    }
  } else if constexpr (is_optional<M>::value) {
    return notation_of<typename M::value_type, Codec>() + "?";
  } else if constexpr (is_vector<M>::value || is_span<M>::value) {
    return "list<" + notation_of<typename M::value_type, Codec>() + ">";
  } else if constexpr (is_text_map<M>::value) {
    return "map<string, " + notation_of<typename M::mapped_type, Codec>() + ">";
  } else if constexpr (is_pair<M>::value) {
    return "(" + notation_of<typename M::first_type, Codec>() + ", " + notation_of<typename M::second_type, Codec>() +
           ")";
  } else if constexpr (!std::is_base_of_v<Plain, Codec>) {
    if constexpr (requires { CodecOps<Codec>::notation_text(); }) {
      return CodecOps<Codec>::notation_text();
    } else {
      return std::string(CodecOps<Codec>::notation);
    }
  } else if constexpr (std::is_same_v<M, std::string> || std::is_same_v<M, std::string_view>) {
    return "string";
  } else if constexpr (std::is_same_v<M, std::int32_t>) {
    return "i32";
  } else if constexpr (std::is_same_v<M, bool>) {
    return "bool";
  } else if constexpr (std::is_integral_v<M>) {
    return "i32";  // the wire's one integer (a percentage held in a byte, a count)
  } else if constexpr (Described<M>) {
    return std::string(wire_name(Describe<M>::path));
  } else if constexpr (std::is_same_v<M, Json>) {
    return {};  // a JSON value kept as it stands: its field names its notation
  } else {
    static_assert(sizeof(M) == 0, "a field of this type needs a notation of its own (FieldOpts::notation)");
    return {};
  }
}

template <class F>
FieldDesc field_desc(const F& field) {
  using traits = field_traits<F>;
  std::string_view notation = field.opts.notation;
  if (notation.empty()) notation = keep_text(notation_of<typename traits::member_type, typename traits::codec>());
  return FieldDesc{field.key, notation, field.opts.optional, field.opts.label, field.opts.doc};
}

template <class T>
constexpr std::string_view doc_of() {
  if constexpr (requires { Describe<T>::doc; }) {
    return Describe<T>::doc;
  } else {
    return {};
  }
}

template <class Codec, class M>
Json encode_value(const M& value);

// The type of the member a member pointer names.
template <class C, class M>
M member_of(M C::*);

}  // namespace record_detail

template <auto Inner, class Codec>
struct CodecOps<Within<Inner, Codec>> : Within<Inner, Codec> {
  template <class V>
  static Json encode(const V& value) {
    return record_detail::encode_value<Codec>(value.*Inner);
  }
  static std::string notation_text() {
    using Member = std::remove_cvref_t<decltype(record_detail::member_of(Inner))>;
    return record_detail::notation_of<Member, Codec>();
  }
};

template <class R>
struct CodecOps<AsTuple<R>> : AsTuple<R> {
  static std::string notation_text() {
    std::string out = "(";
    std::apply(
        [&](const auto&... field) {
          auto one = [&](const auto& f) {
            using traits = record_detail::field_traits<std::decay_t<decltype(f)>>;
            if (out.size() > 1) out += ", ";
            out += record_detail::notation_of<typename traits::member_type, typename traits::codec>();
          };
          (one(field), ...);
        },
        Describe<R>::fields);
    return out + ")";
  }
  static Json encode(const R& value) {
    Json out = Json::array();
    std::apply(
        [&](const auto&... field) {
          auto one = [&](const auto& f) {
            using traits = record_detail::field_traits<std::decay_t<decltype(f)>>;
            out.push_back(record_detail::encode_value<typename traits::codec>(value.*(f.member)));
          };
          (one(field), ...);
        },
        Describe<R>::fields);
    return out;
  }
};

// The JSON form of a described record: each field in order under its key.
template <Described T>
Json record_json(const T& value) {
  static_assert(record_detail::checked_description<T>());
  Json out = Json::object();
  // Each key is written once: appended without the lookup of an insert.
  using Entries = std::vector<std::pair<const std::string, Json>>;
  Entries& entries = static_cast<Entries&>(out.get_ref<Json::object_t&>());
  entries.reserve(std::tuple_size_v<std::decay_t<decltype(Describe<T>::fields)>>);
  std::apply(
      [&](const auto&... field) {
        auto put = [&](const auto& f) {
          using traits = record_detail::field_traits<std::decay_t<decltype(f)>>;
          if constexpr (!traits::skipped) {
            entries.emplace_back(std::string(f.key), record_detail::encode_value<typename traits::codec>(
                                                         record_detail::field_value(f, value)));
          }
        };
        (put(field), ...);
      },
      Describe<T>::fields);
  return out;
}

// The same with the value under `key` given rather than written from its
// member (a large list sent as a ready part).
template <Described T>
Json record_json_with(const T& value, std::string_view key, Json given) {
  static_assert(record_detail::checked_description<T>());
  Json out = Json::object();
  // Room for every member first: a member moved as the object grows is copied.
  out.get_ref<Json::object_t&>().reserve(std::tuple_size_v<std::decay_t<decltype(Describe<T>::fields)>>);
  std::apply(
      [&](const auto&... field) {
        auto put = [&](const auto& f) {
          using traits = record_detail::field_traits<std::decay_t<decltype(f)>>;
          if constexpr (!traits::skipped) {
            if (f.key == key) {
              out[std::string(f.key)] = std::move(given);
            } else {
              out[std::string(f.key)] = record_detail::encode_value<typename traits::codec>(record_detail::field_value(f, value));
            }
          }
        };
        (put(field), ...);
      },
      Describe<T>::fields);
  return out;
}

// The keys of a described record in field order.
template <Described T>
constexpr auto record_keys() {
  static_assert(record_detail::checked_description<T>());
  return std::apply([](const auto&... field) { return std::array<std::string_view, sizeof...(field)>{field.key...}; },
                    Describe<T>::fields);
}

// A list of described records as a JSON array.
template <Described T>
Json records_json(const std::vector<T>& values) {
  Json out = Json::array();
  for (const T& value : values) out.push_back(record_json(value));
  return out;
}

namespace record_detail {
template <class Codec, class M>
void put_value(std::string& out, const M& value);
}  // namespace record_detail

// The record's JSON text appended to `out`, byte for byte what record_json
// dumps compactly, without building the tree: for the largest lists.
template <Described T>
void put_record_text(std::string& out, const T& value) {
  static_assert(record_detail::checked_description<T>());
  out += '{';
  bool first = true;
  std::apply(
      [&](const auto&... field) {
        auto put = [&](const auto& f) {
          using traits = record_detail::field_traits<std::decay_t<decltype(f)>>;
          if constexpr (!traits::skipped) {
            if (!first) out += ',';
            first = false;
            out += '"';
            out.append(f.key);
            out.append("\":", 2);
            record_detail::put_value<typename traits::codec>(out, record_detail::field_value(f, value));
          }
        };
        (put(field), ...);
      },
      Describe<T>::fields);
  out += '}';
}

namespace record_detail {
template <std::size_t N>
constexpr std::size_t index_of(const std::array<std::string_view, N>& keys, std::string_view key) {
  for (std::size_t i = 0; i < N; ++i) {
    if (keys[i] == key) return i;
  }
  return N;
}
}  // namespace record_detail

// The record's text as put_record_text writes it, up to the last of the
// fields `Places::keys` names (in field order): of each of those only the key
// is written, and where its value goes (from the record's first byte) is kept
// in `at`, in the order of the keys; the last one's value and all after it
// are the caller's. For a list whose records keep their text from reply to
// reply and have a few values written into it anew each time.
template <class Places, Described T>
void put_record_text_around(std::string& out, const T& value, std::array<std::uint32_t, Places::keys.size()>& at) {
  static_assert(record_detail::checked_description<T>());
  using Fields = std::decay_t<decltype(Describe<T>::fields)>;
  const std::size_t start = out.size();
  out += '{';
  bool first = true;
  bool done = false;
  auto put = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
    constexpr const auto& f = std::get<J>(Describe<T>::fields);
    using traits = record_detail::field_traits<std::decay_t<decltype(f)>>;
    if constexpr (!traits::skipped) {
      if (done) return;
      if (!first) out += ',';
      first = false;
      out += '"';
      out.append(f.key);
      out.append("\":", 2);
      constexpr std::size_t place = record_detail::index_of(Places::keys, f.key);
      if constexpr (place < Places::keys.size()) {
        at[place] = static_cast<std::uint32_t>(out.size() - start);
        done = place + 1 == Places::keys.size();
      } else {
        record_detail::put_value<typename traits::codec>(out, record_detail::field_value(f, value));
      }
    }
  };
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (put(std::integral_constant<std::size_t, I>{}), ...);
  }(std::make_index_sequence<std::tuple_size_v<Fields>>{});
}

// The record's text as put_record_text writes it, but for the value of the
// field `key`: what comes before that value is appended to `head`, what comes
// after it to `tail` (a long list the caller writes between them).
template <Described T>
void put_record_text_split(std::string& head, std::string& tail, const T& value, std::string_view key) {
  static_assert(record_detail::checked_description<T>());
  std::string* out = &head;
  *out += '{';
  bool first = true;
  std::apply(
      [&](const auto&... field) {
        auto put = [&](const auto& f) {
          using traits = record_detail::field_traits<std::decay_t<decltype(f)>>;
          if constexpr (!traits::skipped) {
            if (!first) *out += ',';
            first = false;
            *out += '"';
            out->append(f.key);
            out->append("\":", 2);
            if (f.key == key) {
              out = &tail;
            } else {
              record_detail::put_value<typename traits::codec>(*out, record_detail::field_value(f, value));
            }
          }
        };
        (put(field), ...);
      },
      Describe<T>::fields);
  *out += '}';
}

namespace record_detail {

template <class Codec, class M>
void put_value(std::string& out, const M& value) {
  if constexpr (WholeCodec<Codec>) {
    if constexpr (requires { CodecOps<Codec>::put(out, value); }) {
      CodecOps<Codec>::put(out, value);  // a whole codec that writes its own text
    } else {
      put_json(out, CodecOps<Codec>::encode(value));
    }
  } else if constexpr (is_optional<M>::value) {
    if (value) {
      put_value<Codec>(out, *value);
    } else {
      out.append("null", 4);
    }
  } else if constexpr (is_vector<M>::value || is_span<M>::value) {
    out += '[';
    bool first = true;
    for (const auto& item : value) {
      if (!first) out += ',';
      first = false;
      put_value<Codec>(out, item);
    }
    out += ']';
  } else if constexpr (is_pair<M>::value) {
    out += '[';
    put_value<Codec>(out, value.first);
    out += ',';
    put_value<Codec>(out, value.second);
    out += ']';
  } else if constexpr (!std::is_base_of_v<Plain, Codec>) {
    if constexpr (requires { CodecOps<Codec>::put(out, value); }) {
      CodecOps<Codec>::put(out, value);  // a codec that writes its own text
    } else if constexpr (requires { CodecOps<Codec>::text(value); }) {
      put_json_string(out, CodecOps<Codec>::text(value));
    } else {
      put_json(out, CodecOps<Codec>::encode(value));
    }
  } else if constexpr (std::is_same_v<M, std::string>) {
    put_json_string(out, value);
  } else if constexpr (std::is_same_v<M, bool>) {
    put_json_bool(out, value);
  } else if constexpr (std::is_integral_v<M>) {
    put_json_int(out, value);
  } else if constexpr (Described<M>) {
    put_record_text(out, value);
  } else {
    put_json(out, Json(value));
  }
}

template <class Codec, class M>
Json encode_value(const M& value) {
  if constexpr (WholeCodec<Codec>) {
    return CodecOps<Codec>::encode(value);
  } else if constexpr (is_optional<M>::value) {
    return value ? encode_value<Codec>(*value) : Json(nullptr);
  } else if constexpr (is_vector<M>::value || is_span<M>::value) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(encode_value<Codec>(item));
    return out;
  } else if constexpr (is_text_map<M>::value) {
    Json out = Json::object();
    for (const auto& [key, item] : value) out[key] = encode_value<Codec>(item);
    return out;
  } else if constexpr (is_pair<M>::value) {
    return Json::array({encode_value<Codec>(value.first), encode_value<Codec>(value.second)});
  } else if constexpr (!std::is_base_of_v<Plain, Codec>) {
    return CodecOps<Codec>::encode(value);
  } else if constexpr (Described<M>) {
    return record_json(value);
  } else {
    return Json(value);
  }
}

inline void mismatch(std::string& reason, const Json& value, std::string_view expected) {
  reason = "invalid type: " + json_value_description(value) + ", expected " + std::string(expected);
}

template <Described T>
bool decode_into(const Json& value, T& out, std::string& reason);

// Reads one value of the member's type (through the codec, when it reads);
// false with the reason when it is not one.
template <class Codec = Plain, class M>
bool decode_value(const Json& value, M& out, std::string& reason) {
  if constexpr (WholeCodec<Codec>) {
    static_assert(requires { CodecOps<Codec>::decode(value, out, reason); }, "this codec only writes");
    return CodecOps<Codec>::decode(value, out, reason);
  } else if constexpr (is_optional<M>::value) {
    if (value.is_null()) {
      out.reset();
      return true;
    }
    typename M::value_type inner{};
    if (!decode_value<Codec>(value, inner, reason)) return false;
    out = std::move(inner);
    return true;
  } else if constexpr (is_vector<M>::value) {
    if (!value.is_array()) return mismatch(reason, value, "a sequence"), false;
    out.clear();
    out.reserve(value.size());
    for (const Json& item : value) {
      typename M::value_type one{};
      if (!decode_value<Codec>(item, one, reason)) return out.clear(), false;
      out.push_back(std::move(one));
    }
    return true;
  } else if constexpr (is_text_map<M>::value) {
    if (!value.is_object()) return mismatch(reason, value, "a map"), false;
    out.clear();
    for (const auto& [key, item] : value.items()) {
      typename M::mapped_type one{};
      if (!decode_value<Codec>(item, one, reason)) return out.clear(), false;
      out[key] = std::move(one);
    }
    return true;
  } else if constexpr (is_pair<M>::value) {
    if (!value.is_array()) return mismatch(reason, value, "a tuple of size 2"), false;
    if (value.size() != 2) {
      reason = "invalid length " + std::to_string(value.size()) + ", expected a tuple of size 2";
      return false;
    }
    return decode_value<Codec>(value[0], out.first, reason) && decode_value<Codec>(value[1], out.second, reason);
  } else if constexpr (!std::is_base_of_v<Plain, Codec>) {
    static_assert(requires { CodecOps<Codec>::decode(value, out, reason); }, "this codec only writes");
    return CodecOps<Codec>::decode(value, out, reason);
  } else if constexpr (std::is_same_v<M, std::string>) {
    if (!value.is_string()) return mismatch(reason, value, "a string"), false;
    out = value.get<std::string>();
    return true;
  } else if constexpr (std::is_same_v<M, std::int32_t>) {
    auto n = json_int32(value, &reason);
    if (!n) return false;
    out = *n;
    return true;
  } else if constexpr (std::is_same_v<M, bool>) {
    if (!value.is_boolean()) return mismatch(reason, value, "a boolean"), false;
    out = value.get<bool>();
    return true;
  } else if constexpr (Described<M>) {
    return decode_into(value, out, reason);
  } else if constexpr (std::is_same_v<M, Json>) {
    out = value;
    return true;
  } else {
    static_assert(sizeof(M) == 0, "no decoder for a field of this type");
    return false;
  }
}

// One field's value.
template <class F, class T>
bool decode_field_value(const F& field, const Json& value, T& out, std::string& reason) {
  using traits = field_traits<F>;
  if constexpr (!traits::read) {
    return true;
  } else if constexpr (traits::skipped) {
    typename traits::member_type ignored{};
    return decode_value(value, ignored, reason);
  } else {
    return decode_value<typename traits::codec>(value, out.*(field.member), reason);
  }
}

// One field: a missing key is refused unless the member is optional (then it
// reads as none, as a null does) or the key is (the member keeps its default).
template <class F, class T>
bool decode_field(const F& field, const Json& object, T& out, std::string& reason) {
  using traits = field_traits<F>;
  using M = typename traits::member_type;
  if constexpr (!traits::read) return true;
  auto it = object.find(field.key);
  if (it == object.end()) {
    if constexpr (is_optional<M>::value) {
      if constexpr (!traits::skipped) (out.*(field.member)).reset();
      return true;
    } else {
      if (field.opts.optional) return true;
      reason = "missing field `" + std::string(field.key) + "`";
      return false;
    }
  }
  return decode_field_value(field, *it, out, reason);
}

// What the refusal of a value that is no record says was expected: "struct
// Name" unless the description says otherwise (`expected`).
template <Described T>
std::string expected_record() {
  if constexpr (requires { Describe<T>::expected; }) {
    return std::string(Describe<T>::expected);
  } else {
    return "struct " + std::string(wire_name(Describe<T>::path));
  }
}

template <class T>
constexpr bool positional() {
  if constexpr (requires { Describe<T>::positional; }) {
    return Describe<T>::positional;
  } else {
    return false;
  }
}

template <Described T>
bool decode_into(const Json& value, T& out, std::string& reason) {
  static_assert(record_detail::checked_description<T>());
  constexpr std::size_t count = std::tuple_size_v<std::decay_t<decltype(Describe<T>::fields)>>;
  if (positional<T>() && value.is_array()) {
    if (value.size() != count) {
      reason = "invalid length " + std::to_string(value.size()) + ", expected " + expected_record<T>() + " with " +
               std::to_string(count) + " elements";
      return false;
    }
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (decode_field_value(std::get<I>(Describe<T>::fields), value[I], out, reason) && ...);
    }(std::make_index_sequence<count>{});
  }
  if (!value.is_object()) {
    reason = "invalid type: " + json_value_description(value) + ", expected " + expected_record<T>();
    return false;
  }
  return std::apply([&](const auto&... field) { return (decode_field(field, value, out, reason) && ...); },
                    Describe<T>::fields);
}

}  // namespace record_detail

// The record from its JSON object: fields read in order, unknown keys
// ignored; the first problem in `reason` ("missing field `no`",
// "invalid type: integer `5`, expected a string").
template <Described T>
std::optional<T> decode_record(const Json& value, std::string* reason = nullptr) {
  T out{};
  std::string why;
  if (!record_detail::decode_into(value, out, why)) {
    if (reason) *reason = std::move(why);
    return std::nullopt;
  }
  return out;
}

// A record argument; a malformed one is refused under the argument's key.
template <Described T>
T read_record_arg(const Args& args, std::string_view key) {
  std::string reason;
  auto out = decode_record<T>(args.value(key), &reason);
  if (!out) throw ArgumentError{std::string(key), std::move(reason)};
  return std::move(*out);
}

// A list argument of records (its being a list is the dispatcher's check).
template <Described T>
std::vector<T> read_record_list_arg(const Args& args, std::string_view key) {
  std::vector<T> out;
  const Json& list = args.value(key);
  out.reserve(list.size());
  for (const Json& item : list) {
    std::string reason;
    auto one = decode_record<T>(item, &reason);
    if (!one) throw ArgumentError{std::string(key), std::move(reason)};
    out.push_back(std::move(*one));
  }
  return out;
}

// An argument of any type the descriptions carry (a list of pairs, a map of
// texts, a list of ids), read with the same texts.
template <class M>
M read_value_arg(const Args& args, std::string_view key) {
  M out{};
  std::string reason;
  if (!record_detail::decode_value(args.value(key), out, reason)) throw ArgumentError{std::string(key), std::move(reason)};
  return out;
}

// The registration of a described record under its path and documentation.
template <Described T>
NamedType described_type() {
  static_assert(record_detail::checked_description<T>());
  std::vector<FieldDesc> fields;
  std::apply([&](const auto&... field) { (fields.push_back(record_detail::field_desc(field)), ...); },
             Describe<T>::fields);
  return record_type(Describe<T>::path, std::move(fields), record_detail::doc_of<T>());
}

// How a registered record and a twin described apart differ (keys, their
// order, types, optional keys); empty when they agree.
std::optional<std::string> twin_mismatch(const NamedType& registered, const NamedType& twin);

// Declares a described record the twin of the registered type of the same
// name; `recorded_twins()` lists them for the check above.
struct RecordTwin {
  explicit RecordTwin(NamedType (*describe)());
};
const std::vector<NamedType (*)()>& recorded_twins();

template <Described T>
RecordTwin twin_of() {
  return RecordTwin(&described_type<T>);
}

template <auto Convert>
struct CodecOps<FromColumn<Convert>> : FromColumn<Convert> {
  static auto from_column(const Statement& row, int column);
};

namespace record_detail {

// A list of texts kept in one column, its items joined by commas (what
// group_concat(key, ',') gives): the items, an empty one left out.
std::vector<std::string> joined_texts(const std::string& text);

// A codec that says how its member is read from a column (a list of keys
// joined into one text) reads it; any other member is read as it stands.
template <class Codec, class M>
concept ColumnCodec = requires(const Statement& row, int column) {
  { CodecOps<Codec>::from_column(row, column) } -> std::convertible_to<M>;
};

template <class Codec>
constexpr bool reads_null() {
  if constexpr (requires { Codec::reads_null; }) {
    return Codec::reads_null;
  } else {
    return false;
  }
}

template <class M, class Codec = Plain>
M column_value(const Statement& row, int column) {
  if constexpr (is_optional<M>::value && !reads_null<Codec>()) {
    if (row.is_null(column)) return std::nullopt;
    return column_value<typename M::value_type, Codec>(row, column);
  } else if constexpr (ColumnCodec<Codec, M>) {
    return CodecOps<Codec>::from_column(row, column);
  } else if constexpr (std::is_same_v<M, std::string>) {
    return row.column_text(column);
  } else if constexpr (std::is_same_v<M, bool>) {
    return row.column_int64(column) != 0;
  } else if constexpr (std::is_integral_v<M>) {
    return static_cast<M>(row.column_int64(column));
  } else if constexpr (std::is_same_v<M, std::vector<std::string>>) {
    return joined_texts(row.column_text(column));
  } else {
    static_assert(sizeof(M) == 0, "a row reader reads texts, integers and booleans (else its codec's from_column)");
  }
}

}  // namespace record_detail

template <auto Convert>
auto CodecOps<FromColumn<Convert>>::from_column(const Statement& row, int column) {
  using Stored = typename record_detail::stored_form<decltype(Convert)>::type;
  return Convert(record_detail::column_value<Stored>(row, column));
}

namespace record_detail {

// The columns a row of the record takes: its stored fields (a skipped or
// computed field takes none; an unread one does).
template <class T>
constexpr int stored_columns() {
  return std::apply(
      [](const auto&... field) {
        return (0 + ... + (field_traits<std::decay_t<decltype(field)>>::stored ? 1 : 0));
      },
      Describe<T>::fields);
}

// Where row checks are built in (every build but a release one), stops the
// process, naming the record and both counts, when the statement's columns
// are not the record's: `whole`, exactly `first + count` of them; else at
// least.
void check_row_columns(const Statement& row, std::string_view record, int first, int count, bool whole);

}  // namespace record_detail

// Whether this build checks rows against their statements' columns.
bool row_checks_built_in();

namespace record_detail {

template <class T>
T row_from(const Statement& row, int first) {
  T out{};
  int column = first;
  std::apply(
      [&](const auto&... field) {
        auto one = [&](const auto& f) {
          using traits = field_traits<std::decay_t<decltype(f)>>;
          if constexpr (traits::stored) {
            out.*(f.member) = column_value<typename traits::member_type, typename traits::codec>(row, column++);
          }
        };
        (one(field), ...);
      },
      Describe<T>::fields);
  return out;
}

}  // namespace record_detail

// A described record from a row whose columns are its stored fields in order
// (a skipped or computed field takes no column; an unread one does), and no
// others.
template <Described T>
T read_row(const Statement& row) {
  static_assert(record_detail::checked_description<T>());
  record_detail::check_row_columns(row, Describe<T>::path, 0, record_detail::stored_columns<T>(), true);
  return record_detail::row_from<T>(row, 0);
}

// The same from part of a row: its columns from `first` on, the statement's
// other columns the caller's.
template <Described T>
T read_row_part(const Statement& row, int first) {
  static_assert(record_detail::checked_description<T>());
  record_detail::check_row_columns(row, Describe<T>::path, first, record_detail::stored_columns<T>(), false);
  return record_detail::row_from<T>(row, first);
}

// Every row the statement gives, each read as read_row reads it; the first
// failure of a step is answered.
template <Described T>
Result<std::vector<T>> read_rows(Statement& stmt) {
  std::vector<T> out;
  while (KV_TRY(next_row(stmt))) out.push_back(read_row<T>(stmt));
  return out;
}

template <class M, class Codec>
struct CodecOps<ReadOnly<M, Codec>> : ReadOnly<M, Codec> {
  static std::string notation_text() { return record_detail::notation_of<M, Codec>(); }
  static Json encode(const M& value) { return record_detail::encode_value<Codec>(value); }
  static bool decode(const Json& value, M&, std::string& reason) {
    M ignored{};
    return record_detail::decode_value<Codec>(value, ignored, reason);
  }
};

}  // namespace kv
