#include "shell/guarded_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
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
thread_local bool body_passed_limit = false;
thread_local std::optional<std::string_view> body_in_place;

constexpr std::size_t kNone = std::string::npos;

// How far the chunked body of a request has been gathered.
struct ChunkScan {
  enum class Phase { Size, Data, DataEnd, Trailer } phase = Phase::Size;
  std::size_t pos = 0;        // where the scan goes on in the buffer
  std::uint64_t left = 0;     // Data: bytes of the chunk still to come
  std::uint64_t data = 0;     // the body's bytes so far
  std::size_t trailer = 0;    // where the trailer began
};

struct Conn {
  int fd = -1;
  std::string buffer;  // read and not yet handed to the parser
  Clock::time_point deadline;
  Clock::time_point since;  // when it began waiting for its request
  std::size_t served = 0;
  // Once the headers are in: where they end (0 before), whether the body is
  // gathered, its length or its chunks.
  std::size_t header_end = 0;
  bool gathering = false;
  bool chunked = false;
  std::uint64_t length = 0;
  ChunkScan chunks;
  std::size_t request_end = kNone;  // the whole request lies in `buffer` up to here
  bool past_limit = false;          // a chunked body passed the limit
  bool close_after = false;         // framing the routes cannot follow: closed after the reply
};

// Where the headers end (past their blank line); none while incomplete.
std::size_t header_end_of(const std::string& buffer) {
  std::size_t crlf = buffer.find("\r\n\r\n");
  std::size_t lf = buffer.find("\n\n");
  std::size_t end = kNone;
  if (crlf != kNone) end = crlf + 4;
  if (lf != kNone) end = std::min(end, lf + 2);
  return end;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trimmed_value(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The request line and headers as the routes will read them; false when the
// request line is malformed.
bool read_head(std::string_view head, httplib::Request& req) {
  std::size_t eol = head.find('\n');
  std::string_view line = trimmed_value(head.substr(0, eol));
  std::size_t sp1 = line.find(' ');
  std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return false;
  req.method = std::string(line.substr(0, sp1));
  req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  std::size_t query = req.target.find('?');
  req.path = httplib::detail::decode_url(req.target.substr(0, query), false);
  if (query != std::string::npos) httplib::detail::parse_query_text(req.target.substr(query + 1), req.params);
  for (std::size_t pos = eol == std::string_view::npos ? head.size() : eol + 1; pos < head.size();) {
    std::size_t end = std::min(head.find('\n', pos), head.size());
    std::string_view field = head.substr(pos, end - pos);
    pos = end + 1;
    std::size_t colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    req.headers.emplace(std::string(trimmed_value(field.substr(0, colon))), std::string(trimmed_value(field.substr(colon + 1))));
  }
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum class Scan { More, Whole, Bad, TooLarge };

// Follows the chunks of a body from where the scan stopped.
Scan scan_chunks(const std::string& buffer, ChunkScan& c, std::uint64_t max_body, std::size_t max_trailer) {
  using P = ChunkScan::Phase;
  for (;;) {
    switch (c.phase) {
      case P::Size: {
        std::size_t eol = buffer.find('\n', c.pos);
        if (eol == kNone) return buffer.size() - c.pos > 1024 ? Scan::Bad : Scan::More;
        std::uint64_t size = 0;
        std::size_t i = c.pos;
        for (int digit; i < eol && (digit = hex_digit(buffer[i])) >= 0; ++i) {
          if (size >> 60) return Scan::Bad;
          size = size * 16 + std::uint64_t(digit);
        }
        if (i == c.pos) return Scan::Bad;
        c.pos = eol + 1;
        if (size == 0) {
          c.phase = P::Trailer;
          c.trailer = c.pos;
          break;
        }
        c.data += size;
        if (c.data > max_body) return Scan::TooLarge;
        c.left = size;
        c.phase = P::Data;
        break;
      }
      case P::Data: {
        std::uint64_t take = std::min<std::uint64_t>(c.left, buffer.size() - c.pos);
        c.pos += std::size_t(take);
        c.left -= take;
        if (c.left > 0) return Scan::More;
        c.phase = P::DataEnd;
        break;
      }
      case P::DataEnd:
        if (c.pos < buffer.size() && buffer[c.pos] == '\n') {
          c.pos += 1;
        } else if (c.pos + 1 < buffer.size() && buffer[c.pos] == '\r' && buffer[c.pos + 1] == '\n') {
          c.pos += 2;
        } else if (c.pos + 1 >= buffer.size() && (c.pos == buffer.size() || buffer[c.pos] == '\r')) {
          return Scan::More;
        } else {
          return Scan::Bad;
        }
        c.phase = P::Size;
        break;
      case P::Trailer: {
        std::size_t eol = buffer.find('\n', c.pos);
        if (eol == kNone) return buffer.size() - c.trailer > max_trailer ? Scan::Bad : Scan::More;
        bool blank = eol == c.pos || (eol == c.pos + 1 && buffer[c.pos] == '\r');
        c.pos = eol + 1;
        if (blank) return Scan::Whole;
        if (c.pos - c.trailer > max_trailer) return Scan::Bad;
        break;
      }
    }
  }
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
// write by the stall limit. A request gathered whole is read from the buffer
// alone and ends where it ends.
class GuardedStream final : public httplib::Stream {
 public:
  GuardedStream(Conn& conn, Clock::time_point read_deadline, std::chrono::milliseconds write_stall)
      : conn_(conn), read_deadline_(read_deadline), write_stall_(write_stall) {}

  bool is_readable() const override {
    return pos_ < conn_.buffer.size() || conn_.request_end != kNone || wait_for(conn_.fd, POLLIN, remaining());
  }
  bool is_writable() const override { return wait_for(conn_.fd, POLLOUT, write_stall_); }

  ssize_t read(char* ptr, size_t size) override {
    const std::size_t end = std::min(conn_.request_end, conn_.buffer.size());
    if (pos_ < end) {
      std::size_t n = std::min(size, end - pos_);
      std::memcpy(ptr, conn_.buffer.data() + pos_, n);
      pos_ += n;
      return ssize_t(n);
    }
    if (conn_.request_end != kNone) return 0;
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

  // The bytes gathered past this request (the next request's start); a body
  // the routes left unread is not among them.
  std::string leftover() const {
    std::size_t from = conn_.request_end == kNone ? pos_ : std::max(pos_, conn_.request_end);
    return conn_.buffer.substr(std::min(from, conn_.buffer.size()));
  }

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

  // The connections waiting in the room, and the bytes they hold (owned by the waiting thread).
  std::uint64_t waiting_bytes = 0;

  // The connections in `waiting` whose headers are read and whose body is not yet whole.
  void count_gathering(int change) {
    {
      std::lock_guard lock(server.gathering_mutex_);
      server.gathering_ = std::size_t(std::int64_t(server.gathering_) + change);
    }
    server.gathering_changed_.notify_all();
  }

  void drop_waiting(int fd) {
    auto it = waiting.find(fd);
    if (it == waiting.end()) return;
    if (it->second->gathering) count_gathering(-1);
    ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
    waiting_bytes -= it->second->buffer.size();
    close_conn(*it->second);
    waiting.erase(it);
  }

  enum class Next { Wait, Hand, Drop };

  // What the bytes gathered so far allow: keep waiting, hand the request on
  // (whole, or at once to be refused), or close the connection.
  Next advance(Conn& conn) {
    if (conn.header_end == 0) {
      std::size_t end = header_end_of(conn.buffer);
      if (end == kNone) return conn.buffer.size() > limits.max_header_bytes ? Next::Drop : Next::Wait;
      conn.header_end = end;
      httplib::Request head;
      if (!read_head(std::string_view(conn.buffer).substr(0, end), head)) return Next::Hand;  // the routes answer 400
      if (server.admits_body_ && !server.admits_body_(head)) return Next::Hand;
      conn.chunked = equal_ignoring_case(head.get_header_value("Transfer-Encoding"), "chunked");
      if (!conn.chunked && head.has_header("Content-Length")) {
        const std::string text = head.get_header_value("Content-Length");
        auto [stop, ec] = std::from_chars(text.data(), text.data() + text.size(), conn.length);
        if (ec != std::errc() || stop != text.data() + text.size() || conn.length > limits.max_body_bytes) {
          return Next::Hand;  // refused by its headers
        }
      }
      conn.gathering = true;
      // A body of a declared length is gathered into room made for it at
      // once, as far as the room's byte budget goes, rather than into a
      // buffer copied anew each time it doubles.
      if (!conn.chunked && conn.length > 0) {
        const std::uint64_t budget_left =
            limits.max_waiting_bytes > waiting_bytes ? limits.max_waiting_bytes - waiting_bytes : 0;
        conn.buffer.reserve(end + std::size_t(std::min(conn.length, budget_left)));
      }
      conn.chunks = ChunkScan{};
      conn.chunks.pos = end;
      conn.deadline = Clock::now() + limits.body_deadline;
      if (equal_ignoring_case(head.get_header_value("Expect"), "100-continue")) {
        static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        (void)!::send(conn.fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      }
    }
    if (!conn.gathering) return Next::Hand;
    if (!conn.chunked) {
      if (conn.buffer.size() - conn.header_end < conn.length) return Next::Wait;
      conn.request_end = conn.header_end + std::size_t(conn.length);
      return Next::Hand;
    }
    switch (scan_chunks(conn.buffer, conn.chunks, limits.max_body_bytes, limits.max_header_bytes)) {
      case Scan::More: return Next::Wait;
      case Scan::Whole: break;
      case Scan::TooLarge: conn.past_limit = true; [[fallthrough]];
      case Scan::Bad: conn.close_after = true; break;
    }
    conn.request_end = conn.chunks.pos;
    return Next::Hand;
  }

  // Out of the room, to a worker (or closed).
  void leave_waiting(std::unordered_map<int, std::unique_ptr<Conn>>::iterator it, Next next) {
    const int fd = it->first;
    if (next == Next::Drop) return drop_waiting(fd);
    if (it->second->gathering) count_gathering(-1);
    ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
    waiting_bytes -= it->second->buffer.size();
    std::unique_ptr<Conn> owned = std::move(it->second);
    waiting.erase(it);
    hand_to_worker(std::move(owned));
  }

  // Reads what has arrived, a mebibyte at most so that one fast body does not
  // keep the others waiting (the rest is read on the next round); hands the
  // connection on once its request is whole.
  void on_readable(int fd) {
    auto it = waiting.find(fd);
    if (it == waiting.end()) return;
    Conn& conn = *it->second;
    char chunk[16 * 1024];
    Next next = Next::Wait;
    for (int reads = 0; next == Next::Wait && reads < 64; ++reads) {
      ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n > 0) {
        if (conn.buffer.empty()) conn.deadline = Clock::now() + limits.header_deadline;
        conn.buffer.append(chunk, std::size_t(n));
        waiting_bytes += std::uint64_t(n);
        const bool was_gathering = conn.gathering;
        next = advance(conn);
        if (conn.gathering && !was_gathering) count_gathering(1);
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return drop_waiting(fd);
      if (errno == EINTR) continue;
      break;
    }
    if (next != Next::Wait) leave_waiting(it, next);
  }

  // Past the room's byte budget, the connections that have waited longest make room.
  void keep_to_budget() {
    while (!waiting.empty() && waiting_bytes > limits.max_waiting_bytes) {
      auto oldest = std::min_element(waiting.begin(), waiting.end(),
                                     [](const auto& a, const auto& b) { return a.second->since < b.second->since; });
      drop_waiting(oldest->first);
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
      conn->since = now;
      conn->deadline = now + (conn->buffer.empty() ? limits.idle_limit : limits.header_deadline);
      Next next = conn->buffer.empty() ? Next::Wait : advance(*conn);
      if (next == Next::Hand) {
        hand_to_worker(std::move(conn));
        continue;
      }
      if (next == Next::Drop) {
        close_conn(*conn);
        continue;
      }
      epoll_event ev{};
      ev.events = EPOLLIN | EPOLLRDHUP;
      ev.data.fd = conn->fd;
      if (::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, conn->fd, &ev) != 0) {
        close_conn(*conn);
        continue;
      }
      int fd = conn->fd;
      waiting_bytes += conn->buffer.size();
      if (conn->gathering) count_gathering(1);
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
      keep_to_budget();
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

  // The body of a request gathered whole with its length declared and no
  // transfer or content coding, as it lies in the buffer.
  static std::optional<std::string_view> in_place_body(const Conn& conn) {
    if (!conn.gathering || conn.chunked || conn.request_end == kNone || conn.header_end == 0) return std::nullopt;
    httplib::Request head;
    if (!read_head(std::string_view(conn.buffer).substr(0, conn.header_end), head)) return std::nullopt;
    if (head.has_header("Transfer-Encoding")) return std::nullopt;
    const std::string coding = head.get_header_value("Content-Encoding");
    if (!coding.empty() && !equal_ignoring_case(coding, "identity")) return std::nullopt;
    return std::string_view(conn.buffer).substr(conn.header_end, conn.request_end - conn.header_end);
  }

  // Answers one request; true when the connection stays open for the next.
  bool serve(Conn& conn) {
    GuardedStream stream(conn, Clock::now() + limits.header_deadline + limits.body_deadline, limits.write_stall);
    close_requested = false;
    body_passed_limit = conn.past_limit;
    body_in_place = in_place_body(conn);
    bool closed = false;
    const bool last = ++conn.served >= kRequestsPerConnection || conn.close_after;
    bool answered = server.process_request(stream, last, closed, nullptr);
    body_in_place.reset();
    conn.buffer = stream.leftover();
    const bool keep = answered && !closed && !last && !close_requested;
    const std::size_t served = conn.served;
    Conn next;
    next.fd = conn.fd;
    next.buffer = std::move(conn.buffer);
    next.served = served;
    conn = std::move(next);  // the next request starts afresh
    return keep;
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
  // A reply's last few bytes go out at once rather than after the page's
  // acknowledgement of the bytes before them (accepted sockets inherit this).
  set_tcp_nodelay(true);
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

bool GuardedServer::body_past_limit() { return body_passed_limit; }

std::optional<std::string_view> GuardedServer::gathered_body() { return body_in_place; }

bool GuardedServer::wait_for_bodies_gathering(std::size_t count, std::chrono::milliseconds bound) {
  std::unique_lock lock(gathering_mutex_);
  return gathering_changed_.wait_for(lock, bound, [&] { return gathering_ >= count; });
}

void GuardedServer::set_body_admission(std::function<bool(const httplib::Request&)> admits) {
  admits_body_ = std::move(admits);
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
  // A reply goes out in two writes, its head and then its body: held back
  // until the head is acknowledged, the body of a small reply would wait out
  // the peer's delayed acknowledgement (about 40 ms) on every call after the
  // first few of a connection the page keeps open.
  const int on = 1;
  (void)::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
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
