/*
 * Starts the process: checks the command table, reads the flags, resolves the paths and fills the
 * one `AppState`, then hands control to the loopback server or to the desktop window. Both modes
 * keep the same order: logging, the start workspace, the backup thread, a blocking loop, and the
 * closing of the workspace once that loop ends. In the loopback mode a stop signal goes through a
 * pipe to a thread that stops the server, so the closing itself runs on the main thread and not in
 * a signal handler.
 */
#include "shell/app.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <thread>

#include <spdlog/spdlog.h>

#include "repo/app_state.hpp"
#include "workspace/backups.hpp"
#include "lib/dispatcher.hpp"
#include "lib/catalogue.hpp"
#include "lib/key_file_store.hpp"
#include "lib/startup.hpp"
#include "workspace/workspace.hpp"
#include "shell/command_runner.hpp"
#include "shell/event_hub.hpp"
#include "shell/logging.hpp"
#include "shell/loopback_server.hpp"
#include "shell/loopback_key_store.hpp"
#include "shell/secret_service_store.hpp"
#if KORVATA_DESKTOP
#include "shell/desktop_window.hpp"
#endif

namespace kv {

namespace {

struct Options {
  bool serve = false;
  int port = 0;
  std::vector<std::string> argv;  // program path and file arguments, flags removed
};

// The first argument is never matched as a flag, so the program path stays at the front of `argv`.
// For example `korvata --port 8080 a.txt` gives port 8080 and the arguments `korvata` and `a.txt`.
// An unknown flag, or a last `--port` with no number after it, is kept among the file arguments.
Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    if (i > 0 && a == "--serve") {
      o.serve = true;
    } else if (i > 0 && a == "--port" && i + 1 < argc) {
      o.port = std::atoi(argv[++i]);
    } else if (i > 0 && a.rfind("--port=", 0) == 0) {
      o.port = std::atoi(a.c_str() + 7);
    } else {
      o.argv.push_back(a);
    }
  }
  return o;
}

// A variable that is set but empty counts as no display.
bool has_display() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

void set_up_state(AppState& state, const AppPaths& paths, EventHub& events) {
  state.config_dir = paths.config_dir;
  state.default_workspace_path = paths.default_workspace;
  state.log_dir = paths.log_dir;
  state.emit_event = [&events](const std::string& e, const Json& p) { events.emit(e, p); };
}

// SIGINT/SIGTERM only write a byte to a pipe, whichever thread takes them;
// the stopper thread reads it and closes the workspace cleanly.
int stop_pipe[2] = {-1, -1};

// Calls nothing but `write`, which POSIX allows in a signal handler; taking a lock, allocating or
// logging here could deadlock the thread that was interrupted.
void on_stop_signal(int sig) {
  unsigned char b = static_cast<unsigned char>(sig);
  [[maybe_unused]] auto n = write(stop_pipe[1], &b, 1);
}

void catch_stop_signals() {
  if (pipe(stop_pipe) != 0) return;
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int wait_for_stop_signal() {
  unsigned char b = 0;
  // The read blocks until the handler's byte comes. A signal that interrupts it gives EINTR, and
  // the read is made again.
  while (read(stop_pipe[0], &b, 1) < 0 && errno == EINTR) {
  }
  return b;
}

int serve(AppState& state, const AppPaths& paths, const Options& options, CommandRunner& runner,
          EventHub& events) {
  start_logging(paths.log_dir, false);
  const char* env_token = std::getenv("KORVATA_TOKEN");
  LoopbackServer server(runner, events, env_token && *env_token ? env_token : new_launch_token());
  if (server.bind(options.port) < 0) {
    std::cerr << "Could not listen on 127.0.0.1:" << options.port << "\n";
    return 1;
  }
  // `std::endl` flushes, so a program reading this output gets the address at once, ahead of the
  // log lines that the next call lets in.
  std::cout << server.address() << std::endl;
  log_to_stdout_too();

  open_start_workspace(state, paths, options.argv);
  BackupThread backups;
  backups.start(state);
  std::thread stopper([&] {
    int sig = wait_for_stop_signal();
    spdlog::info("signal {}: closing", sig);
    server.stop();
  });
  // Cut at the `?`, so that what the address carries in its query stays out of the log.
  spdlog::info("serving {}", server.address().substr(0, server.address().find('?')));
  server.serve();
  close_workspace_at_exit(state);
  // The stopper may still be waiting for a signal that never came, so a join could block for good,
  // and destroying a thread that is still joinable would terminate the process.
  stopper.detach();
  return 0;
}

}  // namespace

int run(int argc, char** argv) {
  // The catalogue of the command table comes first: a command name given twice stops here.
  {
    Catalogue catalogue = build_command_catalogue(command_table());
    if (catalogue.stop) {
      std::cerr << *catalogue.stop << "\n";
      return 1;
    }
  }
  Options options = parse_options(argc, argv);
  auto paths = resolve_app_paths();
  if (!paths) {
    std::cerr << "error while building Korvata: " << paths.error().message << "\n";
    return 1;
  }

  static AppState state;
  static EventHub events;
  set_up_state(state, *paths, events);
  static Dispatcher dispatcher(state, command_table());
  bool loopback = options.serve || !has_display();
  // The desktop keeps keys in its Secret Service; the loopback mode too when
  // the session bus offers one, else (machines without a keychain daemon) in
  // a private file.
  if (loopback) {
    state.key_store = std::make_shared<LoopbackKeyStore>(std::make_shared<SecretServiceStore>(),
                                                         std::make_shared<KeyFileStore>(state.config_dir));
  } else {
    state.key_store = std::make_shared<SecretServiceStore>();
  }
  // Only the loopback mode uses the pipe; the desktop mode sets its own signal handling on the
  // GLib loop in `run_desktop`.
  if (loopback) catch_stop_signals();
  CommandRunner runner(dispatcher);

  if (loopback) {
    if (!options.serve) std::cerr << "No display: starting the loopback mode.\n";
    return serve(state, *paths, options, runner, events);
  }
#if KORVATA_DESKTOP
  start_logging(paths->log_dir, true);
  DesktopOptions desktop{.single_instance = !paths->isolated, .argv = options.argv};
  BackupThread backups;
  // The callback runs only in the process that owns the application; a launch that merely hands
  // its files to a running one does not open the workspace.
  int status = run_desktop(state, runner, events, desktop, [&] {
    open_start_workspace(state, *paths, options.argv);
    backups.start(state);
  });
  close_workspace_at_exit(state);
  return status;
#else
  return serve(state, *paths, options, runner, events);
#endif
}

}  // namespace kv
