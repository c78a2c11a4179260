#pragma once
// The loopback mode: the front end and the dispatcher over HTTP on 127.0.0.1,
// for a browser, headless machines and the browser tests. Every request must
// carry the launch token; Host and Origin must name this server.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "shell/command_runner.hpp"
#include "shell/event_hub.hpp"
#include "shell/guarded_http.hpp"

namespace kv {

// The loopback's limits: the server's own, with the body cap of the largest
// argument a command takes (commands/boq/import_wire.hpp kMaxPreviewWireBytes).
HttpLimits loopback_limits();

class LoopbackServer {
 public:
  LoopbackServer(CommandRunner& runner, EventHub& events, std::string token, HttpLimits limits = loopback_limits());
  ~LoopbackServer();

  // Binds 127.0.0.1:port (0 picks a free port). Returns the bound port, or -1.
  int bind(int port);
  // Serves until stop(); blocks.
  void serve();
  void stop();

  // "http://127.0.0.1:PORT/?token=TOKEN"
  std::string address() const;

  // For tests, which wait on the server's state rather than on time: wait
  // until `count` event streams are open (events emitted from then on reach
  // them), or until `count` connections wait on the rest of their bodies, at
  // most `bound`; false when they had not.
  bool wait_for_event_streams(std::size_t count, std::chrono::milliseconds bound);
  bool wait_for_bodies_gathering(std::size_t count, std::chrono::milliseconds bound);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int subscription_ = 0;
};

// 32 random bytes as hex, from the system's entropy source.
std::string new_launch_token();

}  // namespace kv
