#pragma once
// A check for the command fixtures: every answer of a call through them, and
// every argument of a call that succeeded, must be of the type the command's
// table entry declares (keys, JSON kinds, null only where the type allows it).
#include <gtest/gtest.h>

#include <string_view>

#include "base/command.hpp"
#include "base/type_desc.hpp"
#include "lib/catalogue.hpp"
#include "lib/dispatcher.hpp"

namespace kv::testing {

inline void expect_declared_types(std::string_view name, const Json& args, const Reply& reply) {
  const CommandSpec* entry = nullptr;
  for (const CommandSpec& e : command_table()) {
    if (e.name == name) entry = &e;
  }
  if (!entry || reply.status == Reply::Status::Rejected) return;
  if (reply.status == Reply::Status::Error) {
    TypeDesc error_type;
    error_type.kind = TypeDesc::Kind::Named;
    error_type.name = "CommandError";
    if (auto m = value_mismatch(reply.value, error_type)) ADD_FAILURE() << name << " error answer: " << *m;
    return;
  }
  for (const Param& p : entry->params) {
    auto it = args.find(p.key);
    if (it == args.end() || it->is_null()) continue;
    auto type = parse_type(argument_notation(p), nullptr);
    if (!type) continue;  // the catalogue test names entries without a declared type
    if (auto m = value_mismatch(*it, *type, /*positional=*/true)) ADD_FAILURE() << name << " argument " << p.key << ": " << *m;
  }
  auto form = parse_result(entry->result, nullptr);
  if (!form) return;
  if (form->kind == ResultForm::Kind::None) {
    EXPECT_TRUE(reply.value.is_null()) << name << " answers no value, got " << reply.value.dump();
  } else if (auto m = value_mismatch(reply.value, form->type)) {
    ADD_FAILURE() << name << " answer (" << result_notation(*form) << "): " << *m;
  }
}

}  // namespace kv::testing
