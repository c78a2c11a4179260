#pragma once
// Subcontracts: one project's agreements with members of the subcontractor
// pool, with their own payment terms. Percentages are stored ×10,000, the
// agreed value in cents (NULL: the sum of the lines).
#include <cstdint>
#include <optional>
#include <string>

#include "base/decimal.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "domain/valuation/terms.hpp"
#include "repo/db.hpp"
#include "repo/record.hpp"

namespace kv {

// The terms of one subcontract as typed (texts unparsed) or as read back
// (percentages in the plain form, the value in the money form).
struct SubcontractInput {
  std::optional<std::int32_t> id;
  std::int32_t subcontractor_id = 0;
  std::string ref;
  std::string package;
  std::optional<std::string> value;
  std::string retention_pct;
  std::string retention_limit_pct;
  std::string advance_pct;
  std::string recovery_pct;
  std::string vat_pct;
  std::int32_t pay_days = 0;
  std::string mos_pct;
  std::string status;
};

template <>
struct Describe<SubcontractInput> {
  using T = SubcontractInput;
  using Cents = FromColumn<money_text_from_c>;
  using Scaled = FromColumn<scaled_text_from_s>;
  static constexpr std::string_view path = "repo::subcontract::SubcontractInput";
  static constexpr auto fields = std::tuple{Field{"id", &T::id, {.optional = true}},
                                            Field{"subcontractorId", &T::subcontractor_id},
                                            Field{"ref", &T::ref, {.label = "Subcontract ref."}},
                                            Field{"package", &T::package},
                                            Field{"value", &T::value, {.optional = true}, Cents{}},
                                            Field{"retentionPct", &T::retention_pct, {}, Scaled{}},
                                            Field{"retentionLimitPct", &T::retention_limit_pct, {}, Scaled{}},
                                            Field{"advancePct", &T::advance_pct, {}, Scaled{}},
                                            Field{"recoveryPct", &T::recovery_pct, {}, Scaled{}},
                                            Field{"vatPct", &T::vat_pct, {}, Scaled{}},
                                            Field{"payDays", &T::pay_days},
                                            Field{"mosPct", &T::mos_pct, {}, Scaled{}},
                                            Field{"status", &T::status}};
};

// The checked, scaled form of a SubcontractInput, ready to bind.
struct SubcontractRowValues {
  std::optional<std::int32_t> id;
  std::int32_t subcontractor_id = 0;
  std::string ref;  // trimmed
  std::string package;
  std::optional<std::int64_t> value_c;
  ScaledPercentages pct;
  std::int32_t pay_days = 0;
  std::string status;
};

inline constexpr std::string_view kSubcontractNotFound = "Subcontract not found.";

// The proposal for a new subcontract: "SC-" and the count of the project's
// subcontracts (deleted ones too) plus one, at least three digits; the project's
// percentages; its pay days, at most 60.
Result<SubcontractInput> make_subcontract_defaults(Connection& conn, std::int32_t project_id);

// The checks before any write, first failure returned: reference, status, live
// pool entry, value, then the six percentages.
Result<SubcontractRowValues> check_subcontract(Connection& conn, const SubcontractInput& input);

// Inserts or updates (a live subcontract of `project_id` only) the checked row; its id.
Result<std::int32_t> store_subcontract_row(Connection& conn, std::int32_t project_id, const SubcontractRowValues& row);

// The project of a live subcontract, else notFound "Subcontract not found.".
Result<std::int32_t> subcontract_project(Connection& conn, std::int32_t subcontract_id);

Result<bool> subcontract_has_certificates(Connection& conn, std::int32_t subcontract_id);

Result<void> soft_delete_subcontract(Connection& conn, std::int32_t subcontract_id);

// The plain text of a ×10,000 column value (100000 -> "10", 25000 -> "2.5").
std::string scaled_column_text(std::int64_t scaled);

}  // namespace kv
