#include "shell/guarded_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kv {

namespace {

using Clock = std::chrono::steady_clock;

// Requests answered on one connection before it is closed.
constexpr std::size_t kRequestsPerConnection = 1000;

thread_local bool close_requested = false;

struct Conn {
  int fd = -1;
  std::string buffer;  // read and not yet handed to the parser
  Clock::time_point deadline;
  Clock::time_point since;  // when it began waiting for its request
  std::size_t served = 0;
};

bool headers_complete(const std::string& buffer) {
  return buffer.find("\r\n\r\n") != std::string::npos || buffer.find("\n\n") != std::string::npos;
}

// Waits for the descriptor to be ready for `events`; false on timeout or error.
bool wait_for(int fd, short events, std::chrono::milliseconds timeout) {
  for (;;) {
    if (timeout.count() < 0) timeout = std::chrono::milliseconds(0);
    pollfd p{fd, events, 0};
    auto start = Clock::now();
    int n = ::poll(&p, 1, int(std::min<std::int64_t>(timeout.count(), 1 << 30)));
    if (n > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
    if (n == 0) return false;
    if (errno != EINTR) return false;
    timeout -= std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  }
}

std::string address_text(const sockaddr_storage& addr, int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (addr.ss_family == AF_INET) {
    auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
    inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    port = ntohs(a->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
    inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    port = ntohs(a->sin6_port);
  }
  return text;
}

// One request's view of its connection: the bytes already gathered first,
// then the socket, every read bounded by the request's deadline and every
// write by the stall limit.
class GuardedStream final : public httplib::Stream {
 public:
  GuardedStream(Conn& conn, Clock::time_point read_deadline, std::chrono::milliseconds write_stall)
      : conn_(conn), read_deadline_(read_deadline), write_stall_(write_stall) {}

  bool is_readable() const override { return pos_ < conn_.buffer.size() || wait_for(conn_.fd, POLLIN, remaining()); }
  bool is_writable() const override { return wait_for(conn_.fd, POLLOUT, write_stall_); }

  ssize_t read(char* ptr, size_t size) override {
    if (pos_ < conn_.buffer.size()) {
      std::size_t n = std::min(size, conn_.buffer.size() - pos_);
      std::memcpy(ptr, conn_.buffer.data() + pos_, n);
      pos_ += n;
      return ssize_t(n);
    }
    for (;;) {
      if (!wait_for(conn_.fd, POLLIN, remaining())) return -1;
      ssize_t n = ::recv(conn_.fd, ptr, size, MSG_DONTWAIT);
      if (n >= 0) return n;
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
    }
  }

  ssize_t write(const char* ptr, size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      ssize_t n = ::send(conn_.fd, ptr + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        done += std::size_t(n);
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        if (!wait_for(conn_.fd, POLLOUT, write_stall_)) return -1;
        continue;
      }
      return -1;
    }
    return ssize_t(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(conn_.fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) ip = address_text(addr, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(conn_.fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) ip = address_text(addr, port);
  }
  socket_t socket() const override { return conn_.fd; }

  // The bytes gathered but not read by this request (the next request's start).
  std::string leftover() const { return conn_.buffer.substr(std::min(pos_, conn_.buffer.size())); }

 private:
  std::chrono::milliseconds remaining() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(read_deadline_ - Clock::now());
  }

  Conn& conn_;
  std::size_t pos_ = 0;
  Clock::time_point read_deadline_;
  std::chrono::milliseconds write_stall_;
};

void close_conn(Conn& conn) {
  if (conn.fd < 0) return;
  ::shutdown(conn.fd, SHUT_RDWR);
  ::close(conn.fd);
  conn.fd = -1;
}

}  // namespace

struct GuardedServer::Rooms {
  GuardedServer& server;
  const HttpLimits limits;
  int epoll_fd = -1;
  int wake_fd = -1;
  std::atomic<bool> stopping{false};

  std::mutex mutex;  // guards incoming, ready, busy
  std::vector<std::unique_ptr<Conn>> incoming;
  std::deque<std::unique_ptr<Conn>> ready;
  std::unordered_set<int> busy;
  std::condition_variable ready_cv;

  // Owned by the waiting thread alone.
  std::unordered_map<int, std::unique_ptr<Conn>> waiting;

  std::thread waiter;
  std::vector<std::thread> workers;

  Rooms(GuardedServer& s, HttpLimits l) : server(s), limits(l) {
    epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
    wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wake_fd;
    ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, wake_fd, &ev);
    waiter = std::thread([this] { wait_loop(); });
    for (std::size_t i = 0; i < std::max<std::size_t>(1, limits.workers); ++i) {
      workers.emplace_back([this] { work_loop(); });
    }
  }

  ~Rooms() { stop(); }

  void wake() {
    std::uint64_t one = 1;
    (void)!::write(wake_fd, &one, sizeof one);
  }

  // A connection waiting for its (next) request.
  void admit(std::unique_ptr<Conn> conn) {
    if (stopping) {
      close_conn(*conn);
      return;
    }
    {
      std::lock_guard lock(mutex);
      incoming.push_back(std::move(conn));
    }
    wake();
  }

  void stop() {
    if (stopping.exchange(true)) return;
    wake();
    {
      std::lock_guard lock(mutex);
      for (int fd : busy) ::shutdown(fd, SHUT_RDWR);  // ends the reads and writes of running requests
    }
    ready_cv.notify_all();
    for (auto& t : workers) t.join();
    if (waiter.joinable()) waiter.join();
    for (auto& [fd, conn] : waiting) close_conn(*conn);
    waiting.clear();
    for (auto& conn : incoming) close_conn(*conn);
    for (auto& conn : ready) close_conn(*conn);
    incoming.clear();
    ready.clear();
    ::close(epoll_fd);
    ::close(wake_fd);
  }

  void hand_to_worker(std::unique_ptr<Conn> conn) {
    {
      std::lock_guard lock(mutex);
      ready.push_back(std::move(conn));
    }
    ready_cv.notify_one();
  }

  void drop_waiting(int fd) {
    auto it = waiting.find(fd);
    if (it == waiting.end()) return;
    ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
    close_conn(*it->second);
    waiting.erase(it);
  }

  // Reads what has arrived; hands the connection on once its headers are complete.
  void on_readable(int fd) {
    auto it = waiting.find(fd);
    if (it == waiting.end()) return;
    Conn& conn = *it->second;
    char chunk[16 * 1024];
    for (;;) {
      ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n > 0) {
        if (conn.buffer.empty()) conn.deadline = Clock::now() + limits.header_deadline;
        conn.buffer.append(chunk, std::size_t(n));
        if (conn.buffer.size() > limits.max_header_bytes + sizeof chunk) break;
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return drop_waiting(fd);
      if (errno == EINTR) continue;
      break;
    }
    if (headers_complete(conn.buffer)) {
      ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
      std::unique_ptr<Conn> owned = std::move(it->second);
      waiting.erase(it);
      hand_to_worker(std::move(owned));
    } else if (conn.buffer.size() > limits.max_header_bytes) {
      drop_waiting(fd);
    }
  }

  void take_incoming() {
    std::vector<std::unique_ptr<Conn>> batch;
    {
      std::lock_guard lock(mutex);
      batch.swap(incoming);
    }
    const auto now = Clock::now();
    for (auto& conn : batch) {
      if (headers_complete(conn->buffer)) {
        hand_to_worker(std::move(conn));
        continue;
      }
      conn->since = now;
      conn->deadline = now + (conn->buffer.empty() ? limits.idle_limit : limits.header_deadline);
      epoll_event ev{};
      ev.events = EPOLLIN | EPOLLRDHUP;
      ev.data.fd = conn->fd;
      if (::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, conn->fd, &ev) != 0) {
        close_conn(*conn);
        continue;
      }
      int fd = conn->fd;
      waiting[fd] = std::move(conn);
    }
    // Past the ceiling, the connections that have waited longest make room.
    std::size_t busy_now;
    {
      std::lock_guard lock(mutex);
      busy_now = busy.size() + ready.size();
    }
    while (!waiting.empty() && waiting.size() + busy_now > limits.max_connections) {
      auto oldest = std::min_element(waiting.begin(), waiting.end(),
                                     [](const auto& a, const auto& b) { return a.second->since < b.second->since; });
      drop_waiting(oldest->first);
    }
  }

  void close_expired() {
    const auto now = Clock::now();
    std::vector<int> expired;
    for (const auto& [fd, conn] : waiting) {
      if (conn->deadline <= now) expired.push_back(fd);
    }
    for (int fd : expired) drop_waiting(fd);
  }

  void wait_loop() {
    std::vector<epoll_event> events(256);
    auto next_sweep = Clock::now();
    while (!stopping) {
      int n = ::epoll_wait(epoll_fd, events.data(), int(events.size()), 100);
      for (int i = 0; i < n; ++i) {
        int fd = events[i].data.fd;
        if (fd == wake_fd) {
          std::uint64_t count;
          (void)!::read(wake_fd, &count, sizeof count);
          continue;
        }
        on_readable(fd);
      }
      take_incoming();
      if (Clock::now() >= next_sweep) {
        close_expired();
        next_sweep = Clock::now() + std::chrono::milliseconds(100);
      }
    }
  }

  void work_loop() {
    for (;;) {
      std::unique_ptr<Conn> conn;
      {
        std::unique_lock lock(mutex);
        ready_cv.wait(lock, [&] { return stopping || !ready.empty(); });
        if (stopping) return;
        conn = std::move(ready.front());
        ready.pop_front();
        busy.insert(conn->fd);
      }
      bool keep = serve(*conn);
      {
        std::lock_guard lock(mutex);
        busy.erase(conn->fd);
      }
      if (keep && !stopping) {
        admit(std::move(conn));
      } else {
        close_conn(*conn);
      }
    }
  }

  // Answers one request; true when the connection stays open for the next.
  bool serve(Conn& conn) {
    GuardedStream stream(conn, Clock::now() + limits.header_deadline + limits.body_deadline, limits.write_stall);
    close_requested = false;
    bool closed = false;
    const bool last = ++conn.served >= kRequestsPerConnection;
    bool answered = server.process_request(stream, last, closed, nullptr);
    conn.buffer = stream.leftover();
    return answered && !closed && !last && !close_requested;
  }
};

namespace {

// Hands each accepted connection to the waiting room at once, on the accepting thread.
class WaitingRoomQueue final : public httplib::TaskQueue {
 public:
  explicit WaitingRoomQueue(std::shared_ptr<GuardedServer::Rooms> rooms) : rooms_(std::move(rooms)) {}
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override { rooms_->stop(); }

 private:
  std::shared_ptr<GuardedServer::Rooms> rooms_;
};

// Every idle connection holds a descriptor: the soft limit is raised to the hard one.
void raise_descriptor_limit() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &r);
  }
}

}  // namespace

GuardedServer::GuardedServer(HttpLimits limits) : limits_(limits) {
  raise_descriptor_limit();
  set_payload_max_length(std::size_t(limits_.max_body_bytes));
  new_task_queue = [this] {
    rooms_ = std::make_shared<Rooms>(*this, limits_);
    return new WaitingRoomQueue(rooms_);
  };
}

GuardedServer::~GuardedServer() {
  if (rooms_) rooms_->stop();
}

void GuardedServer::widen_backlog() {
  socket_t sock = svr_sock_;
  if (sock != INVALID_SOCKET) ::listen(sock, 1024);
}

void GuardedServer::close_after_reply() { close_requested = true; }

bool GuardedServer::process_and_close_socket(socket_t sock) {
  auto conn = std::make_unique<Conn>();
  conn->fd = sock;
  if (!rooms_) {
    close_conn(*conn);
    return false;
  }
  rooms_->admit(std::move(conn));
  return true;
}

}  // namespace kv
