#pragma once
// The read-only records of the subcontract window built from one basis: the
// list line of a subcontract, its stored terms, its certificate rows and the
// lines of one certificate. No access check here; the command bodies make it.
#include <cstdint>
#include <map>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "domain/valuation/calendar.hpp"
#include "repo/db.hpp"
#include "repo/subcontracts/certificates.hpp"

namespace kv {

// The SubcontractRow of a subcontract from its loaded basis and figures; a
// missing subcontract or pool row gives "Not found.".
Result<Json> subcontract_row_json(Connection& conn, std::int32_t subcontract_id, const ScCertData& data,
                                  const std::vector<ScCertFigures>& figures, const CalendarDate& today);

// The SubcontractRow read afresh (basis, figures, header).
Result<Json> subcontract_statement(Connection& conn, std::int32_t subcontract_id, const CalendarDate& today);

// The stored terms as a SubcontractInput with its id set.
Result<Json> subcontract_terms_json(Connection& conn, std::int32_t subcontract_id);

// The ScCertRow of the certificate at `index` of the basis.
Json sc_cert_row_json(const ScCertData& data, const std::vector<ScCertFigures>& figures, std::size_t index);

// One ScCertLine per line, from this certificate's and the previous one's
// quantities; a line the certificate was issued with shows its issued rate.
Json sc_cert_lines_json(const std::vector<ScLine>& lines, const std::map<std::int32_t, Decimal>& current,
                        const std::map<std::int32_t, Decimal>& previous,
                        const std::map<std::int32_t, Decimal>& issued_rates);

}  // namespace kv
