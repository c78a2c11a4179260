/*
 * Finds certified or paid certificates whose issued column is null and stores a record for each,
 * periods first and subcontract certificates after. Both entry points share the same two queries
 * and differ in how they write: one stays in the caller's transaction, the other spreads the work
 * over the parts of a WriteParts. The first failure returns at once, so a count comes back only
 * when every certificate was stored.
 */
#include "repo/freeze_issued.hpp"

#include <utility>
#include <vector>

#include "repo/files/write_parts.hpp"
#include "repo/sql.hpp"
#include "repo/subcontracts/certificates.hpp"
#include "repo/valuation/issued.hpp"
#include "repo/valuation/valuation_data.hpp"

namespace kv {

namespace {

// A ?1 of 0 takes every project, and ?2 of 1 admits deleted ones too. The two filters are
// independent: 7 with ?2 at 0 finds nothing when project 7 is deleted.
constexpr std::string_view kUnissuedPeriods =
    "SELECT p.project_id, p.id FROM periods p JOIN projects j ON j.id = p.project_id "
    "WHERE p.status IN ('certified', 'paid') AND p.issued IS NULL AND p.deleted_at IS NULL "
    "AND (j.deleted_at IS NULL OR ?2) AND (?1 = 0 OR p.project_id = ?1) ORDER BY p.project_id, p.no";
// A deleted subcontract is left out whatever ?2 says; that flag only concerns the project.
constexpr std::string_view kUnissuedScCerts =
    "SELECT c.id FROM sc_certificates c JOIN subcontracts s ON s.id = c.subcontract_id "
    "JOIN projects j ON j.id = s.project_id "
    "WHERE c.status IN ('certified', 'paid') AND c.issued IS NULL AND c.deleted_at IS NULL "
    "AND s.deleted_at IS NULL AND (j.deleted_at IS NULL OR ?2) AND (?1 = 0 OR s.project_id = ?1) "
    "ORDER BY c.subcontract_id, c.no";

struct UnissuedCertificates {
  std::vector<std::pair<std::int32_t, std::int32_t>> periods;  // project, period
  std::vector<std::int32_t> certs;
};

// Those of live projects, or of the one project `project_id` whatever its state.
Result<UnissuedCertificates> unissued_of(Connection& conn, std::int32_t project_id, bool hidden_too) {
  // Both lists are read to the end before anything is stored, because storing a record changes the
  // very column the queries filter on.
  UnissuedCertificates out;
  {
    Statement stmt = KV_TRY(bound(conn, kUnissuedPeriods, project_id, hidden_too ? 1 : 0));
    while (KV_TRY(next_row(stmt))) out.periods.emplace_back(stmt.column_int32(0), stmt.column_int32(1));
  }
  {
    Statement stmt = KV_TRY(bound(conn, kUnissuedScCerts, project_id, hidden_too ? 1 : 0));
    while (KV_TRY(next_row(stmt))) out.certs.push_back(stmt.column_int32(0));
  }
  return out;
}

}  // namespace

Result<std::int32_t> freeze_unissued_certificates(Connection& conn, std::int32_t project_id) {
  const UnissuedCertificates unissued = KV_TRY(unissued_of(conn, project_id, false));
  // Each is kept from the figures as they read now, its earlier ones already kept.
  for (const auto& [project, period] : unissued.periods) KV_CHECK(store_issued(conn, project, period));
  for (std::int32_t cert : unissued.certs) KV_CHECK(store_sc_issued(conn, cert));
  return static_cast<std::int32_t>(unissued.periods.size() + unissued.certs.size());
}

Result<std::int32_t> freeze_unissued_in_parts(Connection& conn, std::int32_t project_id, kvx::WriteParts& parts) {
  const UnissuedCertificates unissued = KV_TRY(unissued_of(conn, project_id, true));
  // The writing callback opens a part again after the pause below, and at_point counts one row per
  // call, so a long certificate can be split once the part is due.
  const IssuedInParts in_parts{.writing = [&] { return parts.begin(); },
                               .at_point = [&]() -> Result<void> {
                                 parts.wrote(1);
                                 return parts.at_point();
                               }};
  for (const auto& [project, period] : unissued.periods) {
    KV_CHECK(drop_issued(conn, period));
    // Worked out between the parts: the writes of this import alone change the project.
    KV_CHECK(parts.pause());
    const ValuationData data = KV_TRY(read_valuation(conn, project));
    KV_CHECK(store_issued(conn, data, project, period, in_parts));
  }
  // These are stored inside the running part, one counted row each, and the part may end only
  // between two certificates.
  for (std::int32_t cert : unissued.certs) {
    KV_CHECK(store_sc_issued(conn, cert));
    parts.wrote(1);
    KV_CHECK(parts.at_point());
  }
  return static_cast<std::int32_t>(unissued.periods.size() + unissued.certs.size());
}

}  // namespace kv
