#pragma once
// Bulk writes of BOQ items with the full-text index brought in step once for
// the whole batch. The index's row triggers cost far more than the rows
// themselves on a large batch (the index flushes its pending terms at the end
// of every statement), so a bulk write takes the triggers out inside its own
// transaction, removes and re-adds the entries of the rows it writes with one
// statement each, and puts the triggers back exactly as stored before the
// transaction ends. A rollback puts them back as well; at every commit the
// schema is the one stored before, and the index holds what the triggers
// would have made.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "repo/db.hpp"

namespace kv::boq {

// Below this many rows the triggers are cheaper than taking them out.
inline constexpr std::size_t kBulkIndexRows = 64;

class HeldIndex {
 public:
  // Takes the triggers out; refuses outside a transaction.
  static Result<HeldIndex> hold(Connection& conn);
  // The index entries of these items (each once) as their rows stand now.
  Result<void> remove_entries(const std::vector<std::int32_t>& item_ids);
  Result<void> add_entries(const std::vector<std::int32_t>& item_ids);
  // Puts the triggers back; must run before the transaction commits.
  Result<void> release();

 private:
  explicit HeldIndex(Connection& conn) : conn_(&conn) {}
  Result<void> write_entries(const std::vector<std::int32_t>& item_ids, std::string_view by_list,
                             std::string_view by_range);
  Connection* conn_;
  std::vector<std::string> triggers_;  // their stored text
};

}  // namespace kv::boq
