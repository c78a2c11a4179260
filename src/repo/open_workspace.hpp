#pragma once
// The open workspace as the process holds it: its file, connection pool, open
// marker, background jobs and backup bookkeeping. Opened and closed by
// workspace/workspace.hpp; read by every layer that needs a connection.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "repo/boq/figure_cache.hpp"
#include "repo/boq/view_cache.hpp"
#include "repo/pool.hpp"

namespace kv {

struct JobContext;  // jobs/job_runner.hpp
class ValuationCache;  // repo/valuation/valuation_cache.hpp
std::shared_ptr<ValuationCache> make_valuation_cache();

// The backup bookkeeping of the open workspace: the change counter and the
// time when the last automatic or closing copy was made (or the workspace opened).
struct BackupMark {
  std::int64_t last_counter = 0;
  std::chrono::steady_clock::time_point last_backup_at;
};

// Held in AppState::workspace while a workspace is open; created whole by
// open_workspace_file and dropped whole by close_workspace_file or the next open.
struct OpenWorkspace {
  std::filesystem::path path;         // as given to open_workspace_file
  std::filesystem::path marker_path;  // <file name>.open beside it
  std::optional<std::filesystem::path> pre_migration_backup;  // made at this open
  std::shared_ptr<Pool> pool;
  bool recovered = false;  // the marker was already there: the last session ended uncleanly

  // The background jobs of this opening: the progress emitter, the writer of
  // their `jobs` rows and the running-jobs map behind its own mutex. Shared with
  // every job started here, which keeps it alive after a close.
  std::shared_ptr<JobContext> jobs;

  // BOQ figures kept between calls of this opening.
  std::shared_ptr<boq::BoqFigureCache> boq_figures = std::make_shared<boq::BoqFigureCache>();
  // BOQ view replies kept between calls of this opening.
  std::shared_ptr<boq::BoqViewCache> boq_views = std::make_shared<boq::BoqViewCache>();
  // Valuation snapshots kept between calls of this opening.
  std::shared_ptr<ValuationCache> valuations = make_valuation_cache();

  std::mutex backup_mutex;  // guards backup_mark; taken under the slot's read lock
  BackupMark backup_mark;
};

}  // namespace kv
