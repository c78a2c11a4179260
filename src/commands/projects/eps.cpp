// The EPS tree: get_eps_tree and the four commands that change it. The tree
// belongs to the workspace, not to a project: no version, no membership.
#include "commands/families.hpp"

#include "repo/record.hpp"
#include "base/opt_json.hpp"
#include "base/type_desc.hpp"
#include "commands/projects/project_json.hpp"
#include "commands/project_write.hpp"
#include "domain/text_fields.hpp"
#include "repo/projects/eps.hpp"
#include "repo/projects/projects.hpp"

namespace kv {

namespace {

// The tree travels flat, as two lists side by side. A node points to its parent by id, and a node
// without a parent is at the top level.
struct EpsTree {
  std::vector<EpsNode> nodes;
  std::vector<ProjectSummary> projects;
};

}  // namespace

// The specialisation has to stand directly in namespace kv, so the unnamed namespace closes around
// it. It must also come before described_type<EpsTree>() below, which is the first use that needs
// it.
template <>
struct Describe<EpsTree> {
  static constexpr std::string_view path = "repo::projects::EpsTree";
  static constexpr auto fields = std::tuple{Field{"nodes", &EpsTree::nodes}, Field{"projects", &EpsTree::projects}};
};

namespace {

// No project_id is set, so the event is tied to the node's id alone.
AuditEvent eps_audit(std::int32_t id, std::string action, std::optional<Json> before, std::optional<Json> after) {
  return AuditEvent{
      .entity = "eps_node", .entity_id = id, .action = std::move(action), .before = before, .after = after};
}

Result<Json> get_eps_tree_command(Call& call) {
  Connection& conn = *call.gate->connection;
  // The project list depends on the user and the admin flag, while the nodes are listed without
  // either.
  return record_json(EpsTree{
      KV_TRY(list_eps_nodes(conn)),
      KV_TRY(list_visible_projects(conn, call.gate->user_id, call.gate->session.is_admin))});
}

const TypeRegistration kEpsTreeType{described_type<EpsTree>()};

Result<Json> add_eps_node_command(Call& call) {
  Connection& conn = *call.gate->connection;
  std::string name = KV_TRY(require_text(call.args.text("name"), "Name"));
  std::optional<std::int32_t> parent = call.args.opt_integer("parentId");
  // A missing parentId means a new top-level node, so there is nothing to look up.
  if (parent) KV_CHECK(eps_node_exists(conn, *parent));
  return write_audited_change(call, [&](Connection& c) -> Result<ProjectChange> {
    // The sort number is asked for inside the write, on the connection it hands over, directly
    // before the insert that uses it.
    std::int32_t sort = KV_TRY(next_eps_sort(c, parent));
    std::int32_t id = KV_TRY(insert_eps_node(c, parent, name, sort));
    return ProjectChange{record_json(EpsNode{id, parent, name, sort}),
                         eps_audit(id, "create", std::nullopt, Json{{"name", name}, {"parentId", opt_json(parent)}})};
  });
}

Result<Json> rename_eps_node_command(Call& call) {
  Connection& conn = *call.gate->connection;
  std::int32_t id = call.args.integer("id");
  KV_CHECK(eps_node_exists(conn, id));
  std::string name = KV_TRY(require_text(call.args.text("name"), "Name"));
  return write_audited_change(call, [&](Connection& c) -> Result<ProjectChange> {
    // The old name has to be read before the update, or the audit row would hold the new name on
    // both sides. Renaming "Roads" to "Rail" records before "Roads" and after "Rail".
    std::string old_name = KV_TRY(eps_node_name(c, id));
    KV_CHECK(rename_eps_node(c, id, name));
    return ProjectChange{Json(nullptr), eps_audit(id, "rename", Json{{"name", old_name}}, Json{{"name", name}})};
  });
}

// Fails when `parent` is the node itself or lies in its subtree.
Result<void> refuse_cycle(Connection& conn, std::int32_t id, std::int32_t parent) {
  // Climbs from the new parent towards the top, looking for `id`. With 1 above 2 above 3, moving 1
  // under 3 visits 3, 2, then 1 and is refused; moving 3 under 1 visits 1, finds no parent and
  // passes. The loop ends only at `id` or at a node without a parent, so it relies on the stored
  // links having no cycle.
  std::optional<std::int32_t> current = parent;
  while (current) {
    if (*current == id) return fail(CommandError::invalid("A node cannot be moved inside itself."));
    current = KV_TRY(eps_node_parent(conn, *current));
  }
  return ok();
}

Result<Json> move_eps_node_command(Call& call) {
  Connection& conn = *call.gate->connection;
  std::int32_t id = call.args.integer("id");
  std::optional<std::int32_t> parent = call.args.opt_integer("parentId");
  KV_CHECK(eps_node_exists(conn, id));
  // The target must exist before the climb starts from it. The early return covers the top level
  // only: a move to the parent the node already has is still written and audited.
  if (parent) {
    KV_CHECK(eps_node_exists(conn, *parent));
    KV_CHECK(refuse_cycle(conn, id, *parent));
  } else if (!KV_TRY(eps_node_parent(conn, id))) {
    return Json(nullptr);  // already at the top level: nothing changes
  }
  return write_audited_change(call, [&](Connection& c) -> Result<ProjectChange> {
    // The node gets a sort number worked out for its new parent, as the old one was given among
    // other siblings.
    std::int32_t sort = KV_TRY(next_eps_sort(c, parent));
    KV_CHECK(set_eps_parent(c, id, parent, sort));
    return ProjectChange{Json(nullptr), eps_audit(id, "move", std::nullopt, Json{{"parentId", opt_json(parent)}})};
  });
}

Result<Json> delete_eps_node_command(Call& call) {
  Connection& conn = *call.gate->connection;
  std::int32_t id = call.args.integer("id");
  KV_CHECK(eps_node_exists(conn, id));
  // This check comes first, so a node with contents is refused whether or not it is at the top
  // level.
  if (KV_TRY(count_eps_contents(conn, id)) > 0) {
    return fail(CommandError::invalid("Only an empty EPS node can be deleted."));
  }
  bool top_level = !KV_TRY(eps_node_parent(conn, id));
  // The count runs only for a top-level node. With one such node, 1 < 2 refuses the deletion; with
  // two it goes ahead and leaves one.
  if (top_level && KV_TRY(count_top_level_eps_nodes(conn)) < 2) {
    return fail(CommandError::invalid("The last top-level EPS node cannot be deleted."));
  }
  return write_audited_change(call, [&](Connection& c) -> Result<ProjectChange> {
    KV_CHECK(soft_delete_eps_node(c, id));
    return ProjectChange{Json(nullptr), eps_audit(id, "delete", std::nullopt, std::nullopt)};
  });
}

// The last field is empty because the `id` these commands take is a node's, not a project's; the
// project commands put the name of their project id parameter there.
constexpr AccessRule kRead{"projects", Level::Read, ""};
constexpr AccessRule kWrite{"projects", Level::Write, ""};

}  // namespace

void add_eps_commands(CommandList& t) {
  t.push_back({.name = "get_eps_tree", .params = {}, .result = "EpsTree", .body = get_eps_tree_command, .access = kRead});
  // The declared types have to agree with the reads in the bodies: `i32?` goes with opt_integer,
  // `i32` with integer.
  t.push_back({.name = "add_eps_node",
               .params = {{"parentId", "i32?"}, {"name", "string", kOwnLengthRule}},
               .result = "EpsNode",
               .body = add_eps_node_command, .access = kWrite});
  t.push_back({.name = "rename_eps_node", .params = {{"id", "i32"}, {"name", "string", kOwnLengthRule}},
               .result = "unit",
               .body = rename_eps_node_command, .access = kWrite});
  t.push_back({.name = "move_eps_node", .params = {{"id", "i32"}, {"parentId", "i32?"}},
               .result = "unit",
               .body = move_eps_node_command, .access = kWrite});
  t.push_back({.name = "delete_eps_node", .params = {{"id", "i32"}}, .result = "unit", .body = delete_eps_node_command,
               .access = kWrite});
}

}  // namespace kv
