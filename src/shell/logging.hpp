#pragma once
#include <filesystem>

namespace kv {

// Log lines go to "<log dir>/Korvata.log", rotated at 5,000,000 bytes with the
// ten newest files kept, and (unless `to_stdout` is false) to standard output.
void start_logging(const std::filesystem::path& log_dir, bool to_stdout);
// Adds standard output later (the loopback mode prints its address first).
void log_to_stdout_too();

}  // namespace kv
