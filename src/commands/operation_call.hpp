#pragma once
// Runs another command's operation for the same signed-in user on the same
// connection, with arguments made by the caller: the entry's access rule and
// every check of its body apply exactly as when the user sends it. Imports
// that create records of other families (the take-over of a running project)
// go through here rather than writing rows of their own.
#include <string_view>

#include "base/command.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace kv {

// `name` must be an entry of the command table that passes the session gate.
// An argument the body cannot decode comes back as an invalid error, and so
// does a text over the stored-text limit (base/stored_text.hpp).
Result<Json> run_operation(Call& outer, std::string_view name, const Json& args);

}  // namespace kv
