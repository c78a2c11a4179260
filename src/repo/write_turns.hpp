#pragma once
// Turns at the write lock among the writers of this process. SQLite lets one
// writer in at a time and has the others retry after pauses; a long write made
// as a run of short transactions (a project file's import) would take the lock
// again at once after each commit and keep the others out until its end. So
// every writer says when it asks for the lock (`Asking`, taken around the
// BEGIN IMMEDIATE of a transaction and the first step of a statement that
// writes on its own), and the long write, between its parts, lets those that
// asked meanwhile in first (`let_asking_in`).
#include <chrono>
#include <cstdint>

namespace kv::write_turns {

// A writer asking for the lock, from construction until it has it (or has
// given up): for the length of the statement that takes it.
class Asking {
 public:
  Asking();
  ~Asking();
  Asking(const Asking&) = delete;
  Asking& operator=(const Asking&) = delete;
};

// Called by a long write between two of its parts, holding no lock: waits
// until every writer that was asking when it was called has had the lock (or
// given up), at most `longest` (a writer may be waiting on another
// connection's lock). Answers at once when none is asking.
void let_asking_in(std::chrono::milliseconds longest = std::chrono::milliseconds(2000));

// How many writers of this process are asking now (for tests that wait until
// a writer stands at the lock).
std::int64_t asking_now();

}  // namespace kv::write_turns
