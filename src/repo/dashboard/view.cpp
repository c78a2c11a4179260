/*
 * Supplies the dashboard's section catalogue and keeps each user's choice of visible sections as
 * JSON text in one user setting. The catalogue is the single source for titles, for checking keys
 * on save and for the default layout, so its order is also the default display order. Loading
 * falls back to that default when nothing usable is stored, while database errors are passed on to
 * the caller.
 */
#include "repo/dashboard/view.hpp"

#include "base/type_desc.hpp"
#include "repo/db_helpers.hpp"
#include "repo/reports/report_json.hpp"
#include "repo/users/user_settings.hpp"

namespace kv::dash {

namespace {

const TypeRegistration kTileType{described_type<Tile>()};
const TypeRegistration kAlertViewType{described_type<AlertView>()};
const TypeRegistration kDashSectionType{described_type<DashSection>()};
const TypeRegistration kDashboardViewType{described_type<DashboardView>()};
const TypeRegistration kSectionLayoutType{described_type<SectionLayout>()};

constexpr std::string_view kLayoutKey = "dashboard.sections";

SectionLayout default_layout() {
  SectionLayout layout;
  for (const auto& [key, title] : section_catalogue()) layout.visible.emplace_back(key);
  return layout;
}

}  // namespace

const std::vector<std::pair<std::string_view, std::string_view>>& section_catalogue() {
  // Built on the first call and then shared; the views point at string literals, so they stay
  // valid. Saved layouts hold these keys, so a renamed key would make an old layout fail at its
  // next save.
  static const std::vector<std::pair<std::string_view, std::string_view>> catalogue{
      {"exec", "Executive summary"},
      {"key", "Key figures"},
      {"attention", "Attention points"},
      {"ew", "Early warnings"},
      {"av", "Anticipated variations"},
      {"concerns", "Areas of concern"},
      {"remarks", "Remarks & commentary"},
      {"contract", "Contract & time"},
      {"retention", "Retention, advance & deductions"},
      {"ipc", "IPA & IPC summary"},
      {"by_bill", "Approved payment by main category"},
      {"variations", "Variations"},
      {"ps", "Provisional sums"},
      {"pc", "Prime cost sums"},
      {"cost", "Cost performance"},
      {"cashflow", "Cash flow & S-curve"},
      {"subcontractors", "Subcontractors"},
      {"claims", "Claims, EOT & risks"},
      {"other", "Other information"},
      {"compared", "Projects compared"},
  };
  return catalogue;
}

std::string section_title(std::string_view key) {
  for (const auto& [k, title] : section_catalogue()) {
    if (k == key) return std::string(title);
  }
  return std::string(key);
}

bool is_section_key(std::string_view key) {
  for (const auto& [k, title] : section_catalogue()) {
    if (k == key) return true;
  }
  return false;
}

Result<SectionLayout> load_section_layout(Connection& conn, std::int32_t user_id) {
  auto stored = get_user_setting(conn, user_id, kLayoutKey);
  if (!stored) return fail(map_db_error(stored.error()));
  if (!*stored) return default_layout();
  // With exceptions switched off, malformed text comes back as a discarded value. Valid JSON of
  // another shape is caught by the decoding below.
  Json parsed = Json::parse(**stored, nullptr, false);
  if (parsed.is_discarded()) return default_layout();
  return decode_record<SectionLayout>(parsed).value_or(default_layout());
}

Result<void> save_section_layout(Connection& conn, std::int32_t user_id, const SectionLayout& layout) {
  // Checked in full before the write, so a refused layout leaves the stored one as it was. An
  // empty list passes and is stored as such.
  for (const std::string& key : layout.visible) {
    if (!is_section_key(key)) return fail(CommandError::invalid("Unknown section."));
  }
  if (auto done = put_user_setting(conn, user_id, kLayoutKey, record_json(layout).dump()); !done) {
    return fail(map_db_error(done.error()));
  }
  return {};
}

std::string money_text(const Decimal& amount) { return decimal_text_2dp(amount); }

std::string trimmed_text(const Decimal& value) { return decimal_text(value); }

}  // namespace kv::dash
