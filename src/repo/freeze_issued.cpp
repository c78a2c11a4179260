#include "repo/freeze_issued.hpp"

#include <utility>
#include <vector>

#include "repo/sql.hpp"
#include "repo/subcontracts/certificates.hpp"
#include "repo/valuation/issued.hpp"

namespace kv {

namespace {

constexpr std::string_view kUnissuedPeriods =
    "SELECT p.project_id, p.id FROM periods p JOIN projects j ON j.id = p.project_id "
    "WHERE p.status IN ('certified', 'paid') AND p.issued IS NULL AND p.deleted_at IS NULL "
    "AND j.deleted_at IS NULL AND (?1 = 0 OR p.project_id = ?1) ORDER BY p.project_id, p.no";
constexpr std::string_view kUnissuedScCerts =
    "SELECT c.id FROM sc_certificates c JOIN subcontracts s ON s.id = c.subcontract_id "
    "JOIN projects j ON j.id = s.project_id "
    "WHERE c.status IN ('certified', 'paid') AND c.issued IS NULL AND c.deleted_at IS NULL "
    "AND s.deleted_at IS NULL AND j.deleted_at IS NULL AND (?1 = 0 OR s.project_id = ?1) "
    "ORDER BY c.subcontract_id, c.no";

}  // namespace

Result<std::int32_t> freeze_unissued_certificates(Connection& conn, std::int32_t project_id) {
  std::vector<std::pair<std::int32_t, std::int32_t>> periods;  // project, period
  {
    Statement stmt = KV_TRY(bound(conn, kUnissuedPeriods, project_id));
    while (KV_TRY(next_row(stmt))) periods.emplace_back(stmt.column_int32(0), stmt.column_int32(1));
  }
  std::vector<std::int32_t> certs;
  {
    Statement stmt = KV_TRY(bound(conn, kUnissuedScCerts, project_id));
    while (KV_TRY(next_row(stmt))) certs.push_back(stmt.column_int32(0));
  }
  // Each is kept from the figures as they read now, its earlier ones already kept.
  for (const auto& [project, period] : periods) KV_CHECK(store_issued(conn, project, period));
  for (std::int32_t cert : certs) KV_CHECK(store_sc_issued(conn, cert));
  return static_cast<std::int32_t>(periods.size() + certs.size());
}

}  // namespace kv
