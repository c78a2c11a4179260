#pragma once
// The enterprise project structure: one tree of named nodes per workspace,
// soft-deleted, ordered among siblings by `sort`.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "repo/db.hpp"
#include "repo/record.hpp"

namespace kv {

struct EpsNode {
  std::int32_t id = 0;
  std::optional<std::int32_t> parent_id;
  std::string name;
  std::int32_t sort = 0;
};

inline constexpr std::string_view kEpsNodeNotFound = "EPS node not found.";

// Every live node, ordered by sort, then name.
Result<std::vector<EpsNode>> list_eps_nodes(Connection& conn);

// A live node with this id, else notFound "EPS node not found.".
Result<void> eps_node_exists(Connection& conn, std::int32_t id);

// One after the highest live sort under `parent_id` (none: the top level); 0 for the first.
Result<std::int32_t> next_eps_sort(Connection& conn, std::optional<std::int32_t> parent_id);

// Inserts a live node with a new ULID; returns its id.
Result<std::int32_t> insert_eps_node(Connection& conn, std::optional<std::int32_t> parent_id,
                                     const std::string& name, std::int32_t sort);

// The stored name and parent of a node (deleted ones included); no row is "Not found.".
Result<std::string> eps_node_name(Connection& conn, std::int32_t id);
Result<std::optional<std::int32_t>> eps_node_parent(Connection& conn, std::int32_t id);

Result<void> rename_eps_node(Connection& conn, std::int32_t id, const std::string& name);
Result<void> set_eps_parent(Connection& conn, std::int32_t id, std::optional<std::int32_t> parent_id,
                            std::int32_t sort);

// Live child nodes plus live projects filed directly under the node.
Result<std::int64_t> count_eps_contents(Connection& conn, std::int32_t id);
// The number of live top-level nodes.
Result<std::int64_t> count_top_level_eps_nodes(Connection& conn);

Result<void> soft_delete_eps_node(Connection& conn, std::int32_t id);

template <>
struct Describe<EpsNode> {
  static constexpr std::string_view path = "repo::projects::EpsNode";
  static constexpr auto fields = std::tuple{Field{"id", &EpsNode::id}, Field{"parentId", &EpsNode::parent_id},
                                            Field{"name", &EpsNode::name}, Field{"sort", &EpsNode::sort}};
};

}  // namespace kv
