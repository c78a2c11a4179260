#pragma once
// Subcontract certificates and payments as stored: the basis of the
// certificate arithmetic read in a few statements, the lines and payments as
// shown, the owner lookups, and the paid state that follows from payments.
// Every figure is worked out again on each read, except those a certified
// certificate keeps (store_sc_issued).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "domain/subcontracts/certificate.hpp"
#include "repo/db.hpp"
#include "repo/record.hpp"

namespace kv {

inline constexpr std::string_view kScCertNotFound = "Certificate not found.";
inline constexpr std::string_view kScPaymentNotFound = "Payment not found.";

// A live subcontract line with the BOQ item it links to (deleted items too).
struct ScLine {
  std::int32_t id = 0;
  std::optional<std::int32_t> boq_item_id;
  std::optional<std::string> item_ref;
  std::string sub_item_code;
  std::string description;
  std::string unit;
  std::int64_t qty_s = 0;
  std::int64_t rate_s = 0;
  std::optional<std::int64_t> split_pct_s;
  std::optional<std::int64_t> split_qty_s;
  std::optional<std::int64_t> boq_rate_s;
  Decimal amount;  // quantity × rate to the cent, worked out when read
};

template <>
struct Describe<ScLine> {
  using T = ScLine;
  using Scaled = AsText<scaled_text_from_s>;
  static constexpr std::string_view path = "repo::subcontract::ScLine";
  static constexpr auto fields = std::tuple{Field{"id", &T::id},
                                            Field{"boqItemId", &T::boq_item_id},
                                            Field{"itemRef", &T::item_ref},
                                            Field{"subItemCode", &T::sub_item_code},
                                            Field{"description", &T::description},
                                            Field{"unit", &T::unit},
                                            Field{"qty", &T::qty_s, {}, Scaled{}},
                                            Field{"rate", &T::rate_s, {}, Scaled{}},
                                            Field{"amount", &T::amount, {}, AsText<decimal_text_2dp>{}},
                                            Field{"splitPct", &T::split_pct_s, {}, Scaled{}},
                                            Field{"splitQty", &T::split_qty_s, {}, Scaled{}},
                                            Field{"boqRate", &T::boq_rate_s, {}, Scaled{}}};
};

// A live payment as stored.
struct ScPaymentRow {
  std::int32_t id = 0;
  std::string type;
  std::string date;
  std::int64_t amount_c = 0;
  std::optional<std::int32_t> cert_id;
  std::string ref;
};

// A stored payment travels as the payment a caller sends (ScPayment).
template <>
struct Describe<ScPaymentRow> {
  using T = ScPaymentRow;
  static constexpr std::string_view path = "repo::subcontract::ScPayment";
  static constexpr auto fields =
      std::tuple{Field{"id", &T::id, {.optional = true, .notation = "i32?"}},
                 Field{"type", &T::type},
                 Field{"date", &T::date},
                 Field{"amount", &T::amount_c, {}, AsText<money_text_from_c>{}},
                 Field{"certId", &T::cert_id, {.optional = true}},
                 Field{"ref", &T::ref, {.label = "Reference"}}};
};

// The stored texts of a certificate that the arithmetic does not read.
struct ScCertTexts {
  std::string ref;
  std::string ded_note;
  std::optional<std::string> submitted_date;
  std::int64_t mos_c = 0;
  std::int64_t ded_c = 0;
};

// The basis of one subcontract with, per certificate in the same order, its texts.
struct ScCertData {
  ScCertBasis basis;
  std::vector<ScCertTexts> texts;
};

// The subcontract of a live certificate, else notFound "Certificate not found.".
Result<std::int32_t> sc_cert_subcontract(Connection& conn, std::int32_t cert_id);

// Terms, live lines, live certificates with their quantities (one read for all)
// and live payments. A subcontract row that is missing gives "Not found.".
Result<ScCertData> load_sc_cert_basis(Connection& conn, std::int32_t subcontract_id);

// Keeps the figures of a certificate being certified, as its lines, terms and
// payments give them now, with its lines' rates and the terms, until it is
// reopened (which clears them). Runs inside the caller's transaction.
Result<void> store_sc_issued(Connection& conn, std::int32_t cert_id);

// Line id -> cumulative quantity of one certificate, rows as stored.
Result<std::map<std::int32_t, Decimal>> load_sc_cert_quantities(Connection& conn, std::int32_t cert_id);

// The live lines by sort, then id.
Result<std::vector<ScLine>> load_sc_lines(Connection& conn, std::int32_t subcontract_id);

// The live payments by date, then id.
Result<std::vector<ScPaymentRow>> load_sc_payments(Connection& conn, std::int32_t subcontract_id);

// Refuses a subcontract whose figures cannot be formed: a line's quantity ×
// rate or a certificate's quantity × the line's rate beyond the decimal range
// (the amount rule of the bill of quantities), or a sum of its certificates'
// figures beyond it. Run inside a change before its commit.
Result<void> check_sc_figures_computable(Connection& conn, std::int32_t subcontract_id);

// Every certified or paid certificate of the subcontract set to paid when its
// interim payments reach a due above 0, else to certified. Runs inside the
// caller's transaction; the first database failure is returned. The figures
// are checked first as check_sc_figures_computable does.
Result<void> refresh_sc_cert_paid_state(Connection& conn, std::int32_t subcontract_id);

}  // namespace kv
