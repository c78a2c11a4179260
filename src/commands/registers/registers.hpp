#pragma once
// The commercial registers and contractual notices as every consumer reads and
// writes them. Each of these checks the signed-in user's access itself, so
// reports, the dashboard, audits and the demo generator get the same refusals
// as the screens.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "auth/gate.hpp"
#include "base/command.hpp"
#include "domain/registers/notices.hpp"
#include "domain/registers/register_rows.hpp"

namespace kv {

// One register of one project, with computed columns, flags, totals and the
// row counts of all nine; today is taken once for the call.
Result<RegisterView> load_register_view(GateContext& gate, std::int32_t project_id, std::string_view key);
// The same for a caller holding its own connection and session (a report job).
Result<RegisterView> load_register_view(Connection& conn, const Session& session, std::int32_t project_id,
                                        std::string_view key);

struct RegisterRowInput {
  std::optional<std::int32_t> id;
  std::string ref;
  std::string status;
  RegisterValues values;
};

// Checks and stores one row (new without id); the row's id.
Result<std::int32_t> upsert_register_row(Call& call, std::int32_t project_id, std::int32_t version,
                                         std::string_view key, const RegisterRowInput& row);

Result<std::vector<NoticeTemplate>> load_notice_templates(GateContext& gate);

// The project's live notices by number, each judged against today.
Result<std::vector<Notice>> list_notice_rows(GateContext& gate, std::int32_t project_id);
Result<std::vector<Notice>> list_notice_rows(Connection& conn, const Session& session, std::int32_t project_id);

// An unsaved notice from a template, numbered and with its known placeholders filled.
Result<Notice> build_notice_draft(GateContext& gate, std::int32_t project_id, std::int32_t template_id);

// Checks and stores one notice (new without id), linking its claim; the notice's id.
Result<std::int32_t> store_notice(Call& call, std::int32_t project_id, std::int32_t version, const Notice& notice);

// Wire forms.
Json to_json(const RegisterDef& def);
Json to_json(const RegisterView& view);
Json to_json(const TimeBar& bar);
Json to_json(const Notice& notice);
Json to_json(const NoticeTemplate& t);
RegisterRowInput read_register_row_arg(const Args& args, std::string_view key);
Notice read_notice_arg(const Args& args, std::string_view key);
NoticeTemplate read_notice_template_arg(const Args& args, std::string_view key);
// Exactly four texts, else the decoder's refusal "an array of length 4".
std::array<std::string, 4> read_weights_arg(const Args& args, std::string_view key);

}  // namespace kv
