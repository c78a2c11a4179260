#pragma once
// The commercial registers and contractual notices as every consumer reads and
// writes them. None checks access: a command that reads or writes them declares
// `registers` or `notices` in its entry's rule, and one that only shows them
// as a part of its answer (the dashboard, a backup) asks can_read first.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "auth/gate.hpp"
#include "base/command.hpp"
#include "domain/registers/notices.hpp"
#include "domain/registers/register_rows.hpp"
#include "repo/record.hpp"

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

template <>
struct CodecOps<RegisterValuesJson> : RegisterValuesJson {
  static Json encode(const RegisterValues& values);
  static void put(std::string& out, const RegisterValues& values);
  static bool decode(const Json& value, RegisterValues& out, std::string& reason);
};

template <>
struct CodecOps<RegisterDefJson> : RegisterDefJson {
  static Json encode(const RegisterDef* def);
};

template <>
struct CodecOps<WeightTexts> : WeightTexts {
  static Json encode(const std::array<std::string, 4>& texts) { return Json(texts); }
};

// The rows as the JSON text of their tree, written once.
template <>
struct CodecOps<RegisterRowsText> : RegisterRowsText {
  static Json encode(const std::vector<RegisterRowView>& rows);
};

// The values are checked under the register's column labels.
template <>
struct Describe<RegisterRowInput> {
  using T = RegisterRowInput;
  static constexpr std::string_view path = "repo::registers::RegisterRowInput";
  static constexpr auto fields = std::tuple{
      Field{"id", &T::id, {.optional = true}}, Field{"ref", &T::ref, {.label = "Ref."}}, Field{"status", &T::status},
      Field{"values", &T::values, {.label = kOwnLengthRule}, RegisterValuesJson{}}};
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

// Exactly four texts, else the decoder's refusal "an array of length 4".
std::array<std::string, 4> read_weights_arg(const Args& args, std::string_view key);

}  // namespace kv
