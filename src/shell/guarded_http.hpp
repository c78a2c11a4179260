#pragma once
// The HTTP server of the loopback mode, hardened against clients that connect
// and then send slowly or nothing at all. One thread waits on every open
// connection at once and gathers each request's headers without blocking;
// only a request whose headers are complete is handed to a worker, which
// answers it with the routes of cpp-httplib. So idle and slow connections
// cost a descriptor each and never hold a worker.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <httplib.h>

namespace kv {

struct HttpLimits {
  // From a request's first byte to the end of its headers.
  std::chrono::milliseconds header_deadline{5000};
  // From the end of the headers to the end of the body.
  std::chrono::milliseconds body_deadline{30000};
  // A connection without a request (new, or kept alive after one).
  std::chrono::milliseconds idle_limit{10000};
  // Each write of a reply must go on within this time.
  std::chrono::milliseconds write_stall{5000};
  std::size_t max_header_bytes = 16 * 1024;
  std::size_t workers = 64;
  // Open connections beyond this close the ones waiting longest for a request.
  std::size_t max_connections = 4096;
  std::uint64_t max_body_bytes = 512ull << 20;
};

class GuardedServer : public httplib::Server {
 public:
  explicit GuardedServer(HttpLimits limits = {});
  ~GuardedServer() override;

  const HttpLimits& limits() const { return limits_; }

  // Lets more connections wait to be accepted than the library's default.
  void widen_backlog();

  // Called from a handler: the connection closes once this reply is written
  // (a refusal that left the body unread).
  static void close_after_reply();

  struct Rooms;  // the waiting room and the workers

 private:
  bool process_and_close_socket(socket_t sock) override;

  HttpLimits limits_;
  std::shared_ptr<Rooms> rooms_;
};

}  // namespace kv
