#pragma once
// Provisional and prime-cost sums: which items they are, their valuation at
// a cut-off, and the instructions that spend them. No access checks here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/decimal.hpp"
#include "base/result.hpp"
#include "domain/change/sum_records.hpp"
#include "repo/db.hpp"
#include "repo/record.hpp"

namespace kv::change {

// One recognised sum item.
struct PsItem {
  std::int32_t id = 0;
  std::string reference;
  std::string description;
  std::string bill;
  Decimal qty;
  Decimal rate;
  bool is_pc = false;
};

// One instruction; `amount` and `qty` are number texts (in replies: amount
// with two places, qty without trailing zeros or null).
struct Instruction {
  std::optional<std::int32_t> id;
  std::int32_t item_id = 0;
  std::string reference;
  std::string date;
  std::string description;
  std::string amount;
  std::optional<std::string> qty;
};

// The project's live, non-summary items of live bills (bill sort, item sort)
// that are PS or PC sums by basis (item's, else bill's pay rule, else the
// contract type's), bill kind or wording. No contract row is notFound "Not found.".
Result<std::vector<PsItem>> load_ps_items(Connection& conn, std::int32_t project_id);

// The sums of the project at the cut-off (YYYY-MM-DD): instructions dated on
// or before it, certified quantities from the live certified or paid
// application with the highest number and a cut-off on or before it.
Result<std::vector<SumRow>> load_ps_sum_rows(Connection& conn, std::int32_t project_id, std::string_view cutoff);

// The live instructions of the item dated on or before the cut-off, summed ×100.
Result<std::int64_t> instructed_c_to(Connection& conn, std::int32_t item_id, std::string_view cutoff);

// The project's live instructions by date, then reference (as text).
Result<std::vector<Instruction>> load_instructions(Connection& conn, std::int32_t project_id);

// An instruction as its writer stores it.
struct StoredInstruction {
  std::int32_t item_id = 0;
  std::string reference;
  std::string date;
  std::string description;
  std::int64_t amount_c = 0;
  std::optional<std::int64_t> qty_s;
};
Result<std::int32_t> insert_instruction(Connection& conn, std::int32_t project_id, const StoredInstruction& in);
Result<void> update_instruction(Connection& conn, std::int32_t id, const StoredInstruction& in);
Result<void> soft_delete_instruction(Connection& conn, std::int32_t id);

}  // namespace kv::change

namespace kv {

template <>
struct Describe<change::Instruction> {
  using R = change::Instruction;
  static constexpr std::string_view path = "repo::change::Instruction";
  static constexpr auto fields = std::tuple{Field{"id", &R::id, {.optional = true}},
                                            Field{"itemId", &R::item_id},
                                            Field{"ref", &R::reference, {.label = "Reference"}},
                                            Field{"date", &R::date},
                                            Field{"description", &R::description},
                                            Field{"amount", &R::amount, {}, FromColumn<money_text_from_c>{}},
                                            Field{"qty", &R::qty, {.optional = true}, FromColumn<scaled_text_from_s>{}}};
};

}  // namespace kv
