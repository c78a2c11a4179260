// Does not build: a described record whose member has no line in its
// description. With -DKV_EVERY_MEMBER_NAMED the member is named and it builds,
// so what stops the build is that member alone. The record is described as
// any record is, beside it with base/describe.hpp alone; the check fails where
// the description is used (its JSON form), and with -DKV_DESCRIPTION_ALONE
// where a layer that sees nothing but the description checks it.
#include <cstdint>
#include <string>

#include "base/describe.hpp"

namespace kv {

struct LeftOutMember {
  std::string name;
  std::int32_t count = 0;
};

template <>
struct Describe<LeftOutMember> {
  static constexpr std::string_view path = "tests::LeftOutMember";
#ifdef KV_EVERY_MEMBER_NAMED
  static constexpr auto fields = std::tuple{Field{"name", &LeftOutMember::name}, Field{"count", &LeftOutMember::count}};
#else
  static constexpr auto fields = std::tuple{Field{"name", &LeftOutMember::name}};
#endif
};

}  // namespace kv

#ifdef KV_DESCRIPTION_ALONE
static_assert(kv::record_detail::checked_description<kv::LeftOutMember>());
#else
#include "repo/record.hpp"

namespace kv {

Json left_out_member_json() { return record_json(LeftOutMember{}); }

}  // namespace kv
#endif
