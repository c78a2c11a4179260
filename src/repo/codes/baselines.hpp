#pragma once
// Frozen copies of a project's bill of quantities: the baseline headers, their
// rows, and the contract mark that `projects.baseline_id` follows. Rows are
// written once and never changed; a deleted baseline keeps them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/decimal.hpp"
#include "base/result.hpp"
#include "domain/codes/baseline_compare.hpp"
#include "repo/db.hpp"
#include "repo/record.hpp"

namespace kv::boq {

inline constexpr std::string_view kBaselineNotFound = "Baseline not found.";

struct BaselineRow {
  std::int32_t id = 0;
  std::string name;
  bool is_contract = false;
  std::int64_t total_c = 0;
  std::int32_t items = 0;  // every row, summary and variation rows included
  std::string created_at;
};

}  // namespace kv::boq

template <>
struct kv::Describe<kv::boq::BaselineRow> {
  using T = boq::BaselineRow;
  static constexpr std::string_view path = "repo::codes::Baseline";
  static constexpr auto fields =
      std::tuple{Field{"id", &T::id},         Field{"name", &T::name},
                 Field{"isContract", &T::is_contract}, Field{"total", &T::total_c, {}, AsText<money_text_from_c>{}},
                 Field{"items", &T::items},   Field{"createdAt", &T::created_at}};
};

namespace kv::boq {

// The project's live baselines by creation time, then id.
Result<std::vector<BaselineRow>> list_baselines(Connection& conn, std::int32_t project_id);

// One item of a snapshot: every live item of a live bill of the project.
struct SnapshotRow {
  std::int32_t item_id = 0;
  std::int32_t bill_id = 0;
  std::string item_uuid;
  std::string bill_no;
  std::string reference;
  std::string description;
  std::string unit;
  std::int64_t qty_s = 0;
  std::int64_t rate_s = 0;
  bool is_summary = false;
  std::optional<std::int32_t> variation_id;
  std::optional<std::int32_t> parent_id;
};

// The snapshot rows by bill sort, bill id, item sort and item id, in one read.
Result<std::vector<SnapshotRow>> read_snapshot(Connection& conn, std::int32_t project_id);

// Whether the project has a baseline that is not deleted.
Result<bool> has_live_baseline(Connection& conn, std::int32_t project_id);

struct NewBaseline {
  std::int32_t project_id = 0;
  std::string name;
  bool is_contract = false;
  std::int64_t total_c = 0;
  std::int32_t created_by = 0;
};

// Inserts the header and one row per snapshot row in order (`amounts_c` beside
// `rows`); points the project at it when it is the contract baseline. Answers
// its id. The caller holds the transaction.
Result<std::int32_t> insert_baseline(Connection& conn, const NewBaseline& header, const std::vector<SnapshotRow>& rows,
                                     const std::vector<std::int64_t>& amounts_c);

// The project's version plus one, its updated_at left as it is.
Result<void> raise_project_version(Connection& conn, std::int32_t project_id);

// Whether `baseline_id` is a baseline of the project; `live` leaves out deleted ones.
Result<bool> baseline_of_project(Connection& conn, std::int32_t project_id, std::int32_t baseline_id, bool live);

// Moves the contract mark to the baseline (off every other baseline of the
// project) and points the project at it.
Result<void> mark_contract_baseline(Connection& conn, std::int32_t project_id, std::int32_t baseline_id);

// Marks the baseline deleted and not the contract one; when the project
// pointed at it, points it at none and raises its version. Answers whether it did.
Result<bool> delete_baseline(Connection& conn, std::int32_t project_id, std::int32_t baseline_id);

// The baseline's non-summary rows in row order.
Result<std::vector<BaselineLine>> baseline_lines(Connection& conn, std::int32_t baseline_id);

}  // namespace kv::boq
