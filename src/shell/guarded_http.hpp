#pragma once
// The HTTP server of the loopback mode, hardened against clients that connect
// and then send slowly or nothing at all. One thread waits on every open
// connection at once and gathers each request's headers, then its body,
// without blocking; only a request that has arrived whole is handed to a
// worker, which answers it with the routes of cpp-httplib. So idle and slow
// connections cost a descriptor and their bytes each and never hold a worker.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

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
  // A body declared longer, or sent chunked past it, is not gathered: the
  // request goes to the routes at once to be refused.
  std::uint64_t max_body_bytes = 512ull << 20;
  // The bytes gathered for requests not yet whole, all connections together;
  // past it the connections that have waited longest are closed.
  std::uint64_t max_waiting_bytes = 1ull << 30;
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

  // Decides from a request's headers whether its body is gathered before the
  // request is answered (true), or the request goes to the routes at once with
  // its body unread (false: a refusal that closes the connection). Unset: every
  // body is gathered. Set before the server listens.
  void set_body_admission(std::function<bool(const httplib::Request& headers)> admits);

  // Called from a handler: the request's chunked body passed max_body_bytes
  // while it was gathered (its rest was never read).
  static bool body_past_limit();

  // Called from a handler: the request's body where the waiting room gathered
  // it, read in place, for a body of a declared length without a content
  // coding; none for any other (the handler reads it through the library's
  // content reader). Valid until the handler returns.
  static std::optional<std::string_view> gathered_body();

  // Waits until `count` connections of the waiting room have sent their
  // headers and wait on the rest of their bodies, at most `bound`; false when
  // they had not (for tests, which wait on the room rather than on time).
  bool wait_for_bodies_gathering(std::size_t count, std::chrono::milliseconds bound);

  struct Rooms;  // the waiting room and the workers

 private:
  bool process_and_close_socket(socket_t sock) override;

  HttpLimits limits_;
  std::function<bool(const httplib::Request&)> admits_body_;
  std::shared_ptr<Rooms> rooms_;
  std::mutex gathering_mutex_;  // guards gathering_, counted by the waiting room
  std::condition_variable gathering_changed_;
  std::size_t gathering_ = 0;
};

}  // namespace kv
