/*
 * Starts the program as a child process in its serve mode, with its output on a pipe, and reads
 * the port from the first line it prints. It then creates a workspace over HTTP, sends SIGTERM and
 * waits for the child. The marker beside the workspace must exist before the signal and be gone
 * after the exit, so the order of these steps matters.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <httplib.h>

#include "support/hang_guard.hpp"
#include "support/temp_dir.hpp"

namespace kv {
namespace {

// The loopback mode closes the workspace cleanly on SIGTERM: the open marker
// is removed and the process ends normally.
TEST(ServeShutdown, TermSignalClosesTheWorkspace) {
  const char* bin = std::getenv("KORVATA_TEST_BIN");
  if (!bin || !std::filesystem::exists(bin)) GTEST_SKIP() << "KORVATA_TEST_BIN not set";
  test::TempDir dir;

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    setenv("KORVATA_ISOLATED_DIR", dir.path().c_str(), 1);
    setenv("KORVATA_TOKEN", "t0ken", 1);
    execl(bin, bin, "--serve", "--port", "0", static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit ends the child without running the test process's own
    // exit handlers.
    _exit(127);
  }
  // With the parent's write end closed, fgets returns null instead of blocking if the child dies
  // before printing.
  close(out[1]);
  FILE* stream = fdopen(out[0], "r");
  char line[512] = {};
  ASSERT_NE(fgets(line, sizeof line, stream), nullptr);
  int port = std::atoi(std::string(line).substr(std::string("http://127.0.0.1:").size()).c_str());
  ASSERT_GT(port, 0) << line;

  auto workspace = dir / "Site.kvxdb";
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(test::kHangGuard);
  std::string body = R"({"path":")" + workspace.string() + R"(","name":"Acme","country":"SA","currency":"SAR"})";
  auto res = client.Post("/ipc/create_workspace", {{"X-Korvata-Token", "t0ken"}}, body, "application/json");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  ASSERT_TRUE(std::filesystem::exists(workspace.string() + ".open"));

  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  fclose(stream);
  // Death by an unhandled SIGTERM would make WIFEXITED false.
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_FALSE(std::filesystem::exists(workspace.string() + ".open"));
}

}  // namespace
}  // namespace kv
