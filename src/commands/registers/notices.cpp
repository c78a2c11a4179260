// The notice commands: templates (list, save, delete), the notice list,
// drafting, saving and deleting notices, and the Word letter.
#include "base/clock.hpp"
#include "base/local_date.hpp"
#include "commands/families.hpp"
#include "commands/project_write.hpp"
#include "commands/registers/registers.hpp"
#include "domain/calendar_date.hpp"
#include "export/registers/notice_letter.hpp"
#include "repo/boq/paste.hpp"
#include "repo/registers/notice_store.hpp"
#include "repo/registers/register_store.hpp"
#include "workspace/output_path.hpp"

namespace kv {

// Both the template listing and the draft builder read through here, so a draft can be built from
// exactly the templates the list shows.
Result<std::vector<NoticeTemplate>> load_notice_templates(GateContext& gate) {
  return read_notice_templates(*gate.connection);
}

Result<std::vector<Notice>> list_notice_rows(GateContext& gate, std::int32_t project_id) {
  return list_notice_rows(*gate.connection, gate.session, project_id);
}

// Reads the stored notices, then lets judge_notice work on each in place before they are returned.
// A failed read ends the call before any judging.
Result<std::vector<Notice>> list_notice_rows(Connection& conn, const Session& session, std::int32_t project_id) {
  std::vector<Notice> notices = KV_TRY(read_notices(conn, project_id));
  // The day is taken once, before the loop, so every notice in one answer is judged against the
  // same date even if midnight passes meanwhile.
  auto today = local_calendar_day();
  for (Notice& n : notices) judge_notice(n, today);
  return notices;
}

// Puts together an unsaved notice from a template and the project's details; nothing is stored
// here. The id is not assigned, and a notice without one is what store_notice inserts as new.
Result<Notice> build_notice_draft(GateContext& gate, std::int32_t project_id, std::int32_t template_id) {
  std::vector<NoticeTemplate> templates = KV_TRY(load_notice_templates(gate));
  auto it = std::find_if(templates.begin(), templates.end(), [&](const NoticeTemplate& t) { return t.id == template_id; });
  if (it == templates.end()) return fail(CommandError::not_found(kTemplateNotFound));
  Connection& conn = *gate.connection;
  DraftProject project = KV_TRY(read_draft_project(conn, project_id));
  // The number follows from how many notices the project has: with a count of 4 the draft is
  // numbered from 5. It is not reserved, so two drafts built with no save between them carry the
  // same number.
  std::int64_t count = KV_TRY(count_notices(conn, project_id));
  Notice n;
  n.no = notice_number(count + 1);
  n.template_id = template_id;
  n.kind = it->kind;
  n.clause = it->clause;
  n.date = calendar_date_text(local_calendar_day());
  n.days = it->days;
  // The client is addressed only when the project has no consultant text.
  n.recipient = project.consultant.empty() ? project.client : project.consultant;
  n.subject = it->title;
  n.status = "draft";
  // The placeholders take the values already set on the notice, so the number and recipient must
  // be assigned before this call for the body to agree with the fields. The letter export is later
  // handed only the body.
  n.body = fill_placeholders(it->body, {{"project", project.label},
                                        {"ref", n.no},
                                        {"clause", it->clause},
                                        {"to", n.recipient},
                                        {"sender", gate.session.name},
                                        {"subject", it->title}});
  return n;
}

// Updates the notice when it carries an id and inserts it otherwise, answering the id in both
// cases. The checked copy is what gets written. The notice check and the claim check both come
// before the write is opened, so a refusal there starts no project change.
Result<std::int32_t> store_notice(Call& call, std::int32_t project_id, std::int32_t version, const Notice& notice) {
  Notice n = KV_TRY(check_notice(notice));
  // A linked claim has to be a row of the "claims" register in this same project. The id of a row
  // in another register, or in another project, is answered as a missing claim. A notice without a
  // claim skips the lookup.
  if (n.claim_id) {
    RegisterRowOwner owner = KV_TRY(register_row_owner(*call.gate->connection, *n.claim_id));
    if (owner.project_id != project_id || owner.register_key != "claims") {
      return fail(CommandError::not_found("Claim not found."));
    }
  }
  auto outcome = write_project_change(call, project_id, version, [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
    // One timestamp serves both the notice row and the claim's notice date, so the two writes of a
    // save agree.
    std::string now = now_rfc3339();
    std::int32_t id = 0;
    if (n.id) {
      // A missing notice and a notice of another project get the same answer. Other lookup errors
      // are passed on first, so a failed read is not reported as a missing notice; that test also
      // has to stand before the owner value is read.
      auto owner = notice_project(conn, *n.id);
      if (!owner && owner.error().kind != CommandError::Kind::NotFound) return fail(owner.error());
      if (!owner || *owner != project_id) return fail(CommandError::not_found(kNoticeNotFound));
      KV_CHECK(update_notice(conn, n, now));
      id = *n.id;
    } else {
      id = KV_TRY(insert_notice(conn, project_id, n, now));
    }
    // Only a dated notice that is past "draft" marks its claim as notified. Saving a draft linked
    // to claim 7 leaves claim 7 untouched; saving it again with another status and a date records
    // that date on the claim, within the same project change as the notice.
    if (n.claim_id && n.status != "draft" && n.date) KV_CHECK(record_claim_notice_date(conn, *n.claim_id, *n.date, now));
    return ProjectChange{Json(id), AuditEvent{.entity = "notice",
                                              .entity_id = id,
                                              .action = n.id ? "update" : "create",
                                              .after = Json{{"no", notice.no}, {"status", n.status}}}};
  });
  if (!outcome) return fail(outcome.error());
  // Both branches of the change put an integer id into the result, which is what makes this
  // conversion valid.
  return outcome->result.get<std::int32_t>();
}

namespace {

Result<Json> list_notice_templates_command(Call& call) {
  return records_json(KV_TRY(load_notice_templates(*call.gate)));
}

// The checked copy is stored, while the audit row keeps the title as it was sent. Templates belong
// to no project, so the change takes no project version.
Result<Json> save_notice_template_command(Call& call) {
  NoticeTemplate sent = read_record_arg<NoticeTemplate>(call.args, "template");
  NoticeTemplate t = KV_TRY(check_notice_template(sent));
  // The built-in check, the write and the audit row land together or not at all.
  return write_audited_change(call, [&](Connection& conn) -> Result<ProjectChange> {
    std::string now = now_rfc3339();
    std::int32_t id = 0;
    // A template without an id skips the built-in check and is inserted; this is how a copy of a
    // built-in one is saved.
    if (t.id) {
      // The stored row is asked by id, not the record that was sent, and on the connection that
      // then does the update.
      if (KV_TRY(notice_template_is_builtin(conn, *t.id))) {
        return fail(CommandError::invalid("Built-in templates cannot be changed. Save a copy instead."));
      }
      KV_CHECK(update_notice_template(conn, *t.id, t, now));
      id = *t.id;
    } else {
      id = KV_TRY(insert_notice_template(conn, t, now));
    }
    return ProjectChange{Json(id), AuditEvent{.entity = "notice_template",
                                              .entity_id = id,
                                              .action = "save",
                                              .after = Json{{"title", sent.title}}}};
  });
}

// Refuses built-in templates by the same stored flag as saving does, inside the same change as the
// deletion and its audit row.
Result<Json> delete_notice_template_command(Call& call) {
  std::int32_t id = call.args.integer("id");
  return write_audited_change(call, [&](Connection& conn) -> Result<ProjectChange> {
    if (KV_TRY(notice_template_is_builtin(conn, id))) {
      return fail(CommandError::invalid("Built-in templates cannot be deleted."));
    }
    KV_CHECK(delete_notice_template(conn, id, now_rfc3339()));
    return ProjectChange{Json(nullptr), AuditEvent{.entity = "notice_template", .entity_id = id, .action = "delete"}};
  });
}

Result<Json> list_notices_command(Call& call) {
  return records_json(KV_TRY(list_notice_rows(*call.gate, call.args.integer("projectId"))));
}

Result<Json> draft_notice_command(Call& call) {
  return record_json(KV_TRY(build_notice_draft(*call.gate, call.args.integer("projectId"), call.args.integer("templateId"))));
}

Result<Json> save_notice_command(Call& call) {
  Notice n = read_record_arg<Notice>(call.args, "notice");
  // The reply is the notice's id, which is how the caller learns the id of a newly inserted
  // notice.
  return Json(KV_TRY(store_notice(call, call.args.integer("projectId"), call.args.integer("version"), n)));
}

Result<Json> delete_notice_command(Call& call) {
  std::int32_t id = call.args.integer("id");
  // The command receives only the notice id, so the project whose version is passed on is looked
  // up from the stored notice. An unknown id ends here, before a change is opened.
  std::int32_t project_id = KV_TRY(notice_project(*call.gate->connection, id));
  auto outcome = write_project_change(call, project_id, call.args.integer("version"),
                                      [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
                                        KV_CHECK(delete_notice_row(conn, id, now_rfc3339()));
                                        return ProjectChange{Json(nullptr), AuditEvent{.entity = "notice",
                                                                                       .entity_id = id,
                                                                                       .action = "delete"}};
                                      });
  if (!outcome) return fail(outcome.error());
  return Json(nullptr);
}

// Finds the notice through its project's list, then writes its body to the requested path and logs
// the export.
Result<Json> export_notice_letter_command(Call& call) {
  std::int32_t id = call.args.integer("id");
  std::string path = call.args.text("path");
  std::int32_t project_id = KV_TRY(notice_project(*call.gate->connection, id));
  std::vector<Notice> notices = KV_TRY(list_notice_rows(*call.gate, project_id));
  auto it = std::find_if(notices.begin(), notices.end(), [&](const Notice& n) { return n.id == id; });
  // Covers a notice whose project was found but which the project's list does not hold.
  if (it == notices.end()) return fail(CommandError::not_found(kNoticeNotFound));
  // The file is written to the path this check answers, and a refusal leaves no letter behind. The
  // export log below records the path as the caller gave it.
  const std::filesystem::path target = KV_TRY(check_output_path(call.state, path));
  KV_CHECK(write_notice_letter(it->body, target));
  // The letter is written; a log row that cannot be written does not undo it.
  (void)boq::record_export(*call.gate->connection, call.gate->user_id, "notice", path);
  return Json(nullptr);
}

}  // namespace

// Registers each command with its parameters, result type and access rule. The result names have
// to match what the bodies return: "i32" for a saved id, "unit" for a null reply. Template
// commands leave the project argument of their rule empty, since templates are shared between
// projects.
void add_notice_commands(CommandList& t) {
  t.push_back({.name = "list_notice_templates",
               .params = {},
               .result = "list<NoticeTemplate>",
               .body = list_notice_templates_command,
               .access = AccessRule{"notices", Level::Read, {}}});
  t.push_back({.name = "save_notice_template",
               .params = {{"template", "NoticeTemplate"}},
               .result = "i32",
               .body = save_notice_template_command,
               .access = AccessRule{"notices", Level::Write, {}}});
  t.push_back({.name = "delete_notice_template",
               .params = {{"id", "i32"}},
               .result = "unit",
               .body = delete_notice_template_command,
               .access = AccessRule{"notices", Level::Write, {}}});
  t.push_back({.name = "list_notices",
               .params = {{"projectId", "i32"}},
               .result = "list<Notice>",
               .body = list_notices_command,
               .access = AccessRule{"notices", Level::Read, "projectId"}});
  // Read access is enough, because drafting stores nothing.
  t.push_back({.name = "draft_notice",
               .params = {{"projectId", "i32"}, {"templateId", "i32"}},
               .result = "Notice",
               .body = draft_notice_command,
               .access = AccessRule{"notices", Level::Read, "projectId"}});
  t.push_back({.name = "save_notice",
               .params = {{"projectId", "i32"}, {"version", "i32"}, {"notice", "Notice"}},
               .result = "i32",
               .body = save_notice_command,
               .access = AccessRule{"notices", Level::Write, "projectId"}});
  // With no project argument to check access by, the rule goes by the row id in the notices table;
  // the letter export below does the same.
  t.push_back({.name = "delete_notice",
               .params = {{"id", "i32"}, {"version", "i32"}},
               .result = "unit",
               .body = delete_notice_command,
               .access = row_access("notices", Level::Write, "id", "notices")});
  t.push_back({.name = "export_notice_letter",
               .params = {{"id", "i32"}, {"path", "string"}},
               .result = "unit",
               .body = export_notice_letter_command,
               .access = row_access("notices", Level::Read, "id", "notices")});
}

}  // namespace kv
