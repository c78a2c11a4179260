#pragma once
// The save of a site record kept by id (position, staff member, expense): the
// record decoded from its argument, checked, then written in one project
// change with its audit row.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/command.hpp"
#include "commands/project_write.hpp"
#include "repo/site/records.hpp"

namespace kv {

// One kind of record: how it is read from the call, checked and written, the
// table that holds it, the text when a sent id is not a live record of the
// project, and its audit row's entity and image.
template <class Input, class Record>
struct SiteRecordSave {
  std::string_view arg;  // the argument that holds the record
  Input (*read)(const Args& args, std::string_view key);
  Result<Record> (*check)(Connection& conn, std::int32_t project_id, const Input& input);
  Result<std::int32_t> (*write)(Connection& conn, std::int32_t project_id, const Record& record);
  Json (*audit_image)(const Input& input);
  ProjectTable table;
  std::string_view not_found;
  std::string_view entity;
};

// Reads `projectId`, `version` and the record argument, checks the record
// before the change (its failure writes nothing), then inside one change: a
// sent id must be a live record of the project (else notFound `not_found`),
// the record is written, and the audit row is `entity` "save" with the image
// of the input. Answers the record's id.
template <class Input, class Record>
Result<Json> save_site_record(Call& call, const SiteRecordSave<Input, Record>& kind) {
  const std::int32_t project_id = call.args.integer("projectId");
  const Input input = kind.read(call.args, kind.arg);
  const Record record = KV_TRY(kind.check(*call.gate->connection, project_id, input));
  auto outcome = KV_TRY(write_project_change(
      call, project_id, call.args.integer("version"), [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
        if (record.id) KV_CHECK(record_of_project(conn, kind.table, *record.id, project_id, kind.not_found));
        const std::int32_t id = KV_TRY(kind.write(conn, project_id, record));
        return ProjectChange{Json(id), AuditEvent{.entity = std::string(kind.entity),
                                                  .entity_id = id,
                                                  .action = "save",
                                                  .after = kind.audit_image(input)}};
      }));
  return std::move(outcome.result);
}

}  // namespace kv
