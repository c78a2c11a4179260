// The loopback server under clients that try to freeze it: 1,000 idle
// connections, 100 clients sending a header line every 3 s and 40 sending a
// body a byte at a time, none with the token, and 80 that send the token and
// then trickle their bodies a byte at a time (more than the 64 workers).
// Beside it, the same honest app_info call on a quiet server (the raw limit
// of one call). Before them, the page script as the page fetches it (brotli
// accepted) beside the same script asked for uncompressed.
// The 100 ms floor on the worst attacked call applies to a full run, not to
// the smoke run.
//   bench_loopback_bench [seconds under attack=15]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "lib/dispatcher.hpp"
#include "repo/app_state.hpp"
#include "shell/command_runner.hpp"
#include "shell/event_hub.hpp"
#include "shell/loopback_server.hpp"

#include "bench_support.hpp"

namespace {

// Clients with the token that trickle their bodies: more than the server's workers.
constexpr std::size_t kTrickling = 80;

int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(std::uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

struct Figures {
  double median_ms = 0, worst_ms = 0;
  int failed = 0;
};

// `calls` honest app_info calls, each on a new connection, `gap` apart.
Figures honest_calls(int port, int calls, std::chrono::milliseconds gap) {
  std::vector<double> ms;
  Figures f;
  for (int i = 0; i < calls; ++i) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30, 0);
    auto start = Clock::now();
    auto res = client.Post("/ipc/app_info", {{"X-Korvata-Token", "bench-token"}}, "{}", "application/json");
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!res || res->status != 200) ++f.failed;
    std::this_thread::sleep_for(gap);
  }
  std::sort(ms.begin(), ms.end());
  f.median_ms = ms[ms.size() / 2];
  f.worst_ms = ms.back();
  return f;
}

// The median time to the last byte of `path` fetched `times` times, each on a
// new connection, with `accept` as the Accept-Encoding; `bytes` gets the body's size.
double asset_fetch_ms(int port, const std::string& path, const std::string& accept, int times, std::size_t& bytes) {
  std::vector<double> ms;
  for (int i = 0; i < times; ++i) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30, 0);
    client.set_decompress(false);
    auto start = Clock::now();
    auto res = client.Get(path.c_str(), {{"X-Korvata-Token", "bench-token"}, {"Accept-Encoding", accept}});
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    bytes = res && res->status == 200 ? res->body.size() : 0;
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const double attack_seconds = argc > 1 ? std::atof(argv[1]) : kv::bench::sized(15.0, 1.0);
  kv::AppState state;
  kv::Dispatcher dispatcher{state, kv::command_table()};
  kv::CommandRunner runner{dispatcher};
  kv::EventHub events;
  kv::LoopbackServer server{runner, events, "bench-token"};
  int port = server.bind(0);
  if (port <= 0) return 1;
  std::thread serving([&] { server.serve(); });

  std::size_t plain_bytes = 0, br_bytes = 0;
  const double plain_ms = asset_fetch_ms(port, "/assets/index.js", "identity", kv::bench::runs(11), plain_bytes);
  const double br_ms = asset_fetch_ms(port, "/assets/index.js", "gzip, deflate, br", kv::bench::runs(11), br_bytes);
  std::printf("page script /assets/index.js uncompressed (raw limit): median %.2f ms, %zu bytes\n", plain_ms,
              plain_bytes);
  std::printf("page script /assets/index.js with brotli accepted: median %.2f ms to the last byte, %zu bytes\n", br_ms,
              br_bytes);

  const int quiet_calls = kv::bench::sized(50, 10);
  Figures quiet = honest_calls(port, quiet_calls, std::chrono::milliseconds(10));

  std::atomic<bool> stop{false};
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  std::thread attackers([&] {
    std::vector<int> idle, slow_headers, slow_bodies, trickling;
    auto reopen = [&](std::vector<int>& list, std::size_t want, const std::string& start) {
      for (int& fd : list) {
        char probe;
        if (fd >= 0 && ::recv(fd, &probe, 1, MSG_DONTWAIT | MSG_PEEK) == 0) {  // closed by the server
          ::close(fd);
          fd = -1;
        }
      }
      std::erase(list, -1);
      while (list.size() < want) {
        int fd = connect_to(port);
        if (fd < 0) break;
        if (!start.empty()) (void)!::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
        list.push_back(fd);
      }
    };
    auto last_line = Clock::now() - std::chrono::seconds(10);
    while (!stop) {
      reopen(idle, 1000, "");
      reopen(slow_headers, 100, "POST /ipc/app_info HTTP/1.1\r\n" + host);
      reopen(slow_bodies, 40, "POST /ipc/app_info HTTP/1.1\r\n" + host + "Content-Length: 100000000\r\n\r\n");
      reopen(trickling, kTrickling,
             "POST /ipc/app_info HTTP/1.1\r\n" + host +
                 "X-Korvata-Token: bench-token\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n");
      if (Clock::now() - last_line >= std::chrono::seconds(3)) {
        for (int fd : slow_headers) (void)!::send(fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL);
        last_line = Clock::now();
      }
      for (int fd : slow_bodies) (void)!::send(fd, "x", 1, MSG_NOSIGNAL);
      for (int fd : trickling) (void)!::send(fd, " ", 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    for (auto* list : {&idle, &slow_headers, &slow_bodies, &trickling})
      for (int fd : *list) ::close(fd);
  });
  // The attackers are all connected.
  std::this_thread::sleep_for(kv::bench::sized(std::chrono::milliseconds(2000), std::chrono::milliseconds(500)));
  const int calls = std::max(10, int(attack_seconds * 5));
  Figures attacked = honest_calls(port, calls, kv::bench::sized(std::chrono::milliseconds(200), std::chrono::milliseconds(50)));
  stop = true;
  attackers.join();
  server.stop();
  serving.join();

  std::printf("app_info, quiet server (raw limit): median %.2f ms, worst %.2f ms, failed %d of %d\n", quiet.median_ms,
              quiet.worst_ms, quiet.failed, quiet_calls);
  std::printf("app_info beside 1000 idle, 100 slow-header, 40 slow-body and %zu trickling-body clients with the token: "
              "median %.2f ms, worst %.2f ms, failed %d of %d\n",
              kTrickling, attacked.median_ms, attacked.worst_ms, attacked.failed, calls);
  return (attacked.worst_ms <= 100.0 || kv::bench::smoke()) && attacked.failed == 0 ? 0 : 1;
}
