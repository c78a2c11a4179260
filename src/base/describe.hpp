#pragma once
// A record's description: a specialisation of Describe naming its wire type
// and, once each, its fields: the JSON key, the member, and (when it is not
// the member as it stands) how the member travels, by a codec named here.
// The description stands beside its record, in whatever layer the record
// lives; it needs nothing but this header, which holds no JSON and no
// database. What is derived from a description (the type registration, the
// JSON form, the decoder, the row reader) is repo/record.hpp's, as is how
// each codec named here writes and reads (CodecOps).
//
//   template <> struct Describe<IrInput> {
//     static constexpr std::string_view path = "repo::measure::Ir";
//     static constexpr auto fields = std::tuple{
//         Field{"id", &IrInput::id, {.optional = true}},
//         Field{"no", &IrInput::no, {.label = "IR no."}},
//         Field{"qty", &IrInput::qty}};
//   };
//
// A description may also say what a refusal of a value that is no record
// says was expected (`expected`, by default "struct Name"), that the record
// may come as the list of its values in field order (`positional = true`),
// its documentation (`doc`), and the members that do not travel
// (`other_members`).
//
// A codec of a record's own (a map written in an order of its own, a tagged
// union) is declared beside the description as a type with its `notation`
// (and `whole = true` when it takes the member whole); a specialisation of
// CodecOps beside the code that writes the JSON gives its `encode` (and
// `put`, `decode`, `from_column`).
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/own_length_rule.hpp"

namespace kv {

template <class T>
struct Describe;

template <class T>
concept Described = requires { Describe<T>::fields; };

// How a codec writes and reads its member: the codec itself, unless a
// specialisation says so for a codec that is only named where its record is
// described (repo/record.hpp gives those of the codecs below).
template <class Codec>
struct CodecOps : Codec {};

// What a field's registration carries beside its key and type (FieldDesc).
// `notation`: the wire type when it is not the one derived from the member.
struct FieldOpts {
  bool optional = false;
  std::string_view label = {};
  std::string_view doc = {};
  std::string_view notation = {};
};

// The member travels as it stands: texts, i32, booleans, optionals, lists,
// maps of text keys and described records.
struct Plain {};

// A codec that takes the member whole (a map written in an order of its
// own) says `whole = true`; any other codec takes the innermost values of
// optionals, lists and maps.
template <class Codec>
concept WholeCodec = requires { requires Codec::whole; };

// The member travels as the text a function writes of it (a scaled figure as
// its decimal text); such a field is only ever written, never read back.
template <auto ToText>
struct AsText {
  static constexpr std::string_view notation = "string";
};

// The member, an integer wider than i32 that its checks keep within it (a
// count of days held as int64), travels as an i32.
struct AsI32 {
  static constexpr std::string_view notation = "i32";
};

// An enumeration's texts, in the order of its registration.
template <class E, std::size_t N>
struct EnumTexts {
  std::string_view name;  // the registered enumeration ("Which")
  std::array<std::pair<E, std::string_view>, N> values;
};

// The text of one value; empty for a value the table lacks.
template <class E, std::size_t N>
std::string_view enum_text(const EnumTexts<E, N>& texts, E value) {
  for (const auto& [e, text] : texts.values) {
    if (e == value) return text;
  }
  return {};
}

// The member is an enumeration travelling as one of its texts.
template <const auto& Texts>
struct AsEnum {
  static constexpr std::string_view notation = Texts.name;
};

template <class C, class M, class Codec = Plain>
struct Field {
  std::string_view key;
  M C::*member;
  FieldOpts opts = {};
  Codec codec = {};
};

// A field the wire record holds that its C++ record keeps nowhere (a figure
// worked out again whatever is sent): checked when read, never written.
template <class M>
struct Skipped {
  std::string_view key;
  FieldOpts opts = {};
};

// A member the record sends that is never read back (a figure the system
// works out whatever is sent): written, and ignored when read.
template <class C, class M, class Codec = Plain>
struct Unread {
  std::string_view key;
  M C::*member;
  FieldOpts opts = {};
  Codec codec = {};
};

// A field worked out from the record each time it is written (a member of a
// nested record, a total): written, never read, and no column of a row.
//   Computed{"rate", +[](const Row& r) { return r.header.rate_s; }, {}, AsText<scaled_text_from_s>{}}
template <class C, class R, class Codec = Plain>
struct Computed {
  std::string_view key;
  R (*get)(const C&);
  FieldOpts opts = {};
  Codec codec = {};
};

namespace record_detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class F>
struct stored_form;
template <class R, class A>
struct stored_form<R (*)(A)> {
  using type = std::remove_cvref_t<A>;
};

}  // namespace record_detail

// The member travels as it stands and is read from its column through a
// function of what the column holds (a scaled figure into its text, a JSON
// text into a list): Field{"vatPct", &Terms::vat_pct, {}, FromColumn<scaled_text_from_s>{}}.
// An optional member reads a null column as none unless the function takes
// the optional itself.
template <auto Convert>
struct FromColumn : Plain {
  static constexpr bool reads_null =
      record_detail::is_optional<typename record_detail::stored_form<decltype(Convert)>::type>::value;
};

// The member is a record kept whole of which one member travels (a figure of
// the terms a view holds), as that member's type and codec would.
template <auto Inner, class Codec = Plain>
struct Within {};

// The member is a described record travelling as the list of its values in
// field order (a family's line of totals as "(string, i32, string)").
template <class R>
struct AsTuple {};

// The member is written as `Codec` writes it, but what is sent for it is only
// checked, never kept (a figure filled in on every read).
template <class M, class Codec = Plain>
struct ReadOnly {
  static constexpr bool whole = true;
};

namespace record_detail {

// Every member of a described record is named by its description: by a field
// that reads or writes it, or in the description's `other_members` (a tuple
// of member pointers), one that does not travel (a stored column, a
// builder) or that computed fields write from. A record is counted as an
// aggregate: the most initialisers its braces take, a base class taking
// one; the members of a base are counted in the base.
struct AnyMember {
  template <class M>
  operator M() const;
};

template <class T, class... Taken>
consteval std::size_t member_count() {
  if constexpr (requires { T{Taken{}..., AnyMember{}}; }) {
    return member_count<T, Taken..., AnyMember>();
  } else {
    return sizeof...(Taken);
  }
}

template <class F>
constexpr auto member_pointer(const F& field) {
  if constexpr (requires { field.member; }) {
    return std::tuple{field.member};
  } else {
    return std::tuple{};
  }
}

template <class P>
struct member_class;
template <class C, class M>
struct member_class<M C::*> {
  using type = C;
};

template <class A, class B>
constexpr bool same_member(A a, B b) {
  if constexpr (std::is_same_v<A, B>) {
    return a == b;
  } else {
    return false;
  }
}

template <class A, class B>
constexpr bool same_class(A, B) {
  return std::is_same_v<typename member_class<A>::type, typename member_class<B>::type>;
}

// Whether no pointer before the K-th names the same member (the same class).
template <std::size_t K, class Pointers>
constexpr bool first_of_member(const Pointers& pointers) {
  return [&]<std::size_t... J>(std::index_sequence<J...>) {
    return !(same_member(std::get<J>(pointers), std::get<K>(pointers)) || ...);
  }(std::make_index_sequence<K>{});
}
template <std::size_t K, class Pointers>
constexpr bool first_of_class(const Pointers& pointers) {
  return [&]<std::size_t... J>(std::index_sequence<J...>) {
    return !(same_class(std::get<J>(pointers), std::get<K>(pointers)) || ...);
  }(std::make_index_sequence<K>{});
}

// The members of class C the pointers name, each once.
template <class C, class Pointers>
constexpr std::size_t named_members_of(const Pointers& pointers) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (std::size_t{0} + ... +
            ((std::is_same_v<typename member_class<std::tuple_element_t<I, Pointers>>::type, C> &&
              first_of_member<I>(pointers))
                 ? 1
                 : 0));
  }(std::make_index_sequence<std::tuple_size_v<Pointers>>{});
}

template <class T>
constexpr auto named_members() {
  constexpr auto by_fields =
      std::apply([](const auto&... field) { return std::tuple_cat(member_pointer(field)...); }, Describe<T>::fields);
  if constexpr (requires { Describe<T>::other_members; }) {
    return std::tuple_cat(by_fields, Describe<T>::other_members);
  } else {
    return by_fields;
  }
}

// Fails to build, naming the record and both counts, when a member has no
// line in its description.
template <class T, std::size_t Members, std::size_t Named>
struct EveryMemberDescribed {
  static_assert(Members == Named,
                "every member of a described record needs its line in Describe (a field, or `other_members`)");
  static constexpr bool value = Members == Named;
};

// The members a description names: the record's own, and each base once.
template <class T>
constexpr std::size_t named_count() {
  constexpr auto named = named_members<T>();
  using Named = std::decay_t<decltype(named)>;
  return named_members_of<T>(named) + [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (std::size_t{0} + ... +
            ((!std::is_same_v<typename member_class<std::tuple_element_t<I, Named>>::type, T> &&
              first_of_class<I>(named))
                 ? 1
                 : 0));
  }(std::make_index_sequence<std::tuple_size_v<Named>>{});
}

// Every base whose members the description names has them all named.
template <class T>
constexpr bool bases_tie() {
  constexpr auto named = named_members<T>();
  using Named = std::decay_t<decltype(named)>;
  auto base_ties = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
    using C = typename member_class<std::tuple_element_t<K, Named>>::type;
    if constexpr (std::is_same_v<C, T> || !first_of_class<K>(named)) {
      return true;
    } else {
      return member_count<C>() == named_members_of<C>(named);
    }
  };
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (true && ... && base_ties(std::integral_constant<std::size_t, I>{}));
  }(std::make_index_sequence<std::tuple_size_v<Named>>{});
}

template <class T>
constexpr bool members_tie() {
  return member_count<T>() == named_count<T>() && bases_tie<T>();
}

template <class T>
constexpr bool checked_description() {
  static_assert(std::is_aggregate_v<T>, "a described record is an aggregate");
  if constexpr (member_count<T>() != named_count<T>()) {
    return EveryMemberDescribed<T, member_count<T>(), named_count<T>()>::value;
  } else {
    static_assert(bases_tie<T>(), "every member of a described record's base needs its line in Describe");
    return true;
  }
}


}  // namespace record_detail

// Whether a record's description names each of its members (what every use
// of a description asserts).
template <Described T>
constexpr bool describes_every_member() {
  return record_detail::members_tie<T>();
}

}  // namespace kv
