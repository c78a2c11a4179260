/*
 * Moves a project's terms between the Terms record and its contracts and project_settings rows.
 * Reading joins both tables in one query, while writing is split into one UPDATE per table, so a
 * caller that changes both must call both. The cut-off exceptions and the order of sources are
 * stored as JSON text inside project_settings.
 */
#include "repo/valuation/terms.hpp"

#include <nlohmann/json.hpp>

#include "base/decimal.hpp"
#include "base/json.hpp"
#include "repo/sql.hpp"

namespace kv {

std::string exceptions_json(const std::vector<CutoffException>& pairs) {
  // Starting from an explicit array makes an empty list \"[]\" and not null. The replace handler
  // puts a substitute character for invalid UTF-8, where the default one would throw.
  Json list = Json::array();
  for (const auto& [regular, moved] : pairs) list.push_back(Json::array({regular, moved}));
  return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::vector<CutoffException> exceptions_from_json(const std::string& text) {
  // Parsing without exceptions yields a discarded value for malformed text; that is no array, so
  // it ends as an empty list.
  Json value = Json::parse(text, nullptr, false);
  std::vector<CutoffException> pairs;
  if (!value.is_array()) return {};
  for (const Json& pair : value) {
    // One bad entry drops the whole list: [[\"a\",\"b\"],[\"c\"]] gives no pairs, not just the
    // first.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) return {};
    pairs.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return pairs;
}

constexpr std::string_view kReadTerms =
    "SELECT c.type, c.form, c.method_of_measurement, c.start, c.completion, c.signed, c.dlp_days,\n"
    "       ps.retention_pct_s, ps.retention_limit_pct_s, ps.advance_pct_s, ps.recovery_pct_s, ps.vat_pct_s,\n"
    "       ps.mos_pct_s, ps.ipa_days, ps.ipc_days, ps.pay_days, ps.cutoff_rule, ps.cutoff_day, ps.cutoff_exceptions\n"
    "  FROM contracts c JOIN project_settings ps ON ps.project_id = c.project_id\n"
    " WHERE c.project_id = ?1";

Result<Terms> read_terms(Connection& conn, std::int32_t project_id) {
  Statement row = KV_TRY(single(conn, kReadTerms, project_id));
  return read_row<Terms>(row);
}

// The project id is ?1 although it stands last in the text, so it is passed first and the columns
// follow in order.
constexpr std::string_view kUpdateContract =
    "UPDATE contracts SET type = ?2, form = ?3, method_of_measurement = ?4, start = ?5, completion = ?6, "
    "signed = ?7, dlp_days = ?8 WHERE project_id = ?1";

Result<void> update_contract_terms(Connection& conn, std::int32_t project_id, const Terms& t) {
  return execute(conn, kUpdateContract, project_id, t.contract_type, t.form, t.method_of_measurement, t.start,
                 t.completion, t.signed_on, t.dlp_days);
}

constexpr std::string_view kUpdateSettings =
    "UPDATE project_settings SET retention_pct_s = ?2, retention_limit_pct_s = ?3, advance_pct_s = ?4,\n"
    "       recovery_pct_s = ?5, vat_pct_s = ?6, mos_pct_s = ?7, ipa_days = ?8, ipc_days = ?9, pay_days = ?10,\n"
    "       cutoff_rule = ?11, cutoff_day = ?12, cutoff_exceptions = ?13 WHERE project_id = ?1";

// Percentages and day counts come from `s`, but the rule, cut-off day and exceptions from `t`;
// changing a percentage in `t` alone stores nothing new.
Result<void> update_settings_terms(Connection& conn, std::int32_t project_id, const ScaledSettings& s,
                                   const Terms& t) {
  const ScaledPercentages& p = s.pct;
  return execute(conn, kUpdateSettings, project_id, p.retention_pct_s, p.retention_limit_pct_s, p.advance_pct_s,
                 p.recovery_pct_s, p.vat_pct_s, p.mos_pct_s, s.ipa_days, s.ipc_days, s.pay_days, t.cutoff_rule,
                 t.cutoff_day, exceptions_json(t.cutoff_exceptions));
}

constexpr std::string_view kUpdatePrecedence = "UPDATE project_settings SET precedence = ?2 WHERE project_id = ?1";

// Replaces the stored order as a whole, so `order` must be the complete list.
Result<void> update_precedence(Connection& conn, std::int32_t project_id, const std::vector<std::string>& order) {
  Json list = Json::array();
  for (const auto& key : order) list.push_back(key);
  return execute(conn, kUpdatePrecedence, project_id,
                 list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace kv
