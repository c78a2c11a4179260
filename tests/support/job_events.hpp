#pragma once
// The "job://progress" events a test's jobs send, kept by job id, for tests
// that start a job through the dispatcher and wait for its end.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "support/hang_guard.hpp"

namespace kv::testing {

// Job events by job id, with a hook run on each event (on the job's thread).
class JobEvents {
 public:
  std::function<void(const Json&)> hook;

  void add(const Json& e) {
    if (hook) hook(e);
    std::lock_guard lock(mutex_);
    events_[e["jobId"].get<std::string>()].push_back(e);
    changed_.notify_all();
  }
  // The final event of the job: "status" or "failed: error".
  std::string wait_final(const std::string& id) {
    std::unique_lock lock(mutex_);
    const bool ended = changed_.wait_for(lock, test::kHangGuard, [&] {
      auto it = events_.find(id);
      return it != events_.end() && it->second.back()["status"] != "running";
    });
    if (!ended) return "still running";
    const Json& last = events_[id].back();
    std::string status = last["status"].get<std::string>();
    return last["error"].is_null() ? status : status + ": " + last["error"].get<std::string>();
  }
  std::vector<int> percents(const std::string& id) {
    std::lock_guard lock(mutex_);
    std::vector<int> out;
    for (const Json& e : events_[id]) out.push_back(e["progress"].get<int>());
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::vector<Json>> events_;
};

}  // namespace kv::testing
