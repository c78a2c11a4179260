#pragma once
// The access rows of a window added after the first workspaces: a workspace
// made before it holds none, so nobody, the Administrator included, could open
// it until it is given the access its catalogue row carries.
#include <span>

#include "auth/module_catalogue.hpp"
#include "repo/db.hpp"

namespace kv {

// Gives the system roles the access each window carries (ModuleDef::granted),
// once in a workspace's life: the windows given are kept in app_meta
// ('granted_windows'), so one an administrator later shuts to every role stays
// shut. A role's row already there keeps its level; a role the workspace lacks
// is passed over. One transaction; on failure nothing changes.
DbResult<void> grant_later_windows(Connection& conn, std::span<const ModuleDef> windows = modules());

}  // namespace kv
