#pragma once
// Errors are values: every operation answers its value or a CommandError.
#include <tl/expected.hpp>

#include "base/command_error.hpp"

namespace kv {

template <class T>
using Result = tl::expected<T, CommandError>;

// A successful Result<void>.
inline Result<void> ok() { return {}; }

inline tl::unexpected<CommandError> fail(CommandError error) {
  return tl::unexpected<CommandError>(std::move(error));
}

}  // namespace kv

// Propagates the error of a Result expression, otherwise yields its value.
// `auto x = KV_TRY(load(...));`
#define KV_TRY(expr)                                                         \
  ({                                                                         \
    auto&& kv_try_result_ = (expr);                                          \
    if (!kv_try_result_) return ::kv::fail(std::move(kv_try_result_).error()); \
    std::move(kv_try_result_).value();                                       \
  })

// The same for Result<void>.
#define KV_CHECK(expr)                                                       \
  do {                                                                       \
    auto&& kv_check_result_ = (expr);                                        \
    if (!kv_check_result_) return ::kv::fail(std::move(kv_check_result_).error()); \
  } while (0)
