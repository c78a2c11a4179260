#pragma once
// The loopback mode: the front end and the dispatcher over HTTP on 127.0.0.1,
// for a browser, headless machines and the browser tests. Every request must
// carry the launch token; Host and Origin must name this server.
#include <atomic>
#include <memory>
#include <string>

#include "shell/command_runner.hpp"
#include "shell/event_hub.hpp"

namespace kv {

class LoopbackServer {
 public:
  LoopbackServer(CommandRunner& runner, EventHub& events, std::string token);
  ~LoopbackServer();

  // Binds 127.0.0.1:port (0 picks a free port). Returns the bound port, or -1.
  int bind(int port);
  // Serves until stop(); blocks.
  void serve();
  void stop();

  // "http://127.0.0.1:PORT/?token=TOKEN"
  std::string address() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int subscription_ = 0;
};

// 32 random bytes as hex, from the system's entropy source.
std::string new_launch_token();

}  // namespace kv
