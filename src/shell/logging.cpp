/*
 * Sets up the process's default spdlog logger, which writes to a rotating file and, if wanted,
 * standard output in one UTC pattern. log_to_stdout_too() extends whichever logger is the default
 * at that moment, so it must run after start_logging().
 */
#include "shell/logging.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace kv {

void start_logging(const std::filesystem::path& log_dir, bool to_stdout) {
  std::vector<spdlog::sink_ptr> sinks;
  // Taking the error code keeps a failed creation from throwing here; the file sink then fails to
  // open and is skipped below.
  std::error_code ec;
  std::filesystem::create_directories(log_dir, ec);
  try {
    // Nine rotated files plus the one being written make ten.
    sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>((log_dir / "Korvata.log").string(),
                                                                           5'000'000, 9));
  } catch (const spdlog::spdlog_ex&) {
    // No log folder: standard output only.
  }
  if (to_stdout) sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
  auto logger = std::make_shared<spdlog::logger>("korvata", sinks.begin(), sinks.end());
  // Date, time (UTC), level, source and message.
  logger->set_formatter(std::make_unique<spdlog::pattern_formatter>("[%Y-%m-%d][%H:%M:%S][%l][%n] %v",
                                                                    spdlog::pattern_time_type::utc));
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::info);
  spdlog::set_default_logger(logger);
}

void log_to_stdout_too() {
  auto logger = spdlog::default_logger();
  auto sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
  // The logger's set_formatter() reached only the sinks it had then, so this one needs its own.
  sink->set_formatter(std::make_unique<spdlog::pattern_formatter>("[%Y-%m-%d][%H:%M:%S][%l][%n] %v",
                                                                  spdlog::pattern_time_type::utc));
  logger->sinks().push_back(sink);
}

}  // namespace kv
