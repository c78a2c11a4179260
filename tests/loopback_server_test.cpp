#include <future>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <httplib.h>

#include "base/embedded.hpp"
#include "base/json_parse.hpp"
#include "commands/boq/import_wire.hpp"
#include "repo/app_state.hpp"
#include "lib/dispatcher.hpp"
#include "shell/assets.hpp"
#include "shell/command_runner.hpp"
#include "shell/event_hub.hpp"
#include "shell/loopback_server.hpp"
#include "support/hang_guard.hpp"
#include "support/temp_dir.hpp"

namespace kv {
namespace {

// Member order matters: the dispatcher is built on the state, the runner on the dispatcher and the
// server on the runner and events, so each must be declared after what it uses. Destruction runs
// the other way round, and the thread must be joined by then, since destroying a joinable
// std::thread ends the process.
struct LoopbackTest : ::testing::Test {
  AppState state;
  Dispatcher dispatcher{state, command_table()};
  CommandRunner runner{dispatcher};
  EventHub events;
  LoopbackServer server{runner, events, "secret-token"};
  std::thread thread;
  int port = 0;

  void SetUp() override {
    // Port 0 lets the system pick a free port, so tests running side by side do not collide. The
    // number is known before the serving thread starts, and tests build their Host and Origin
    // headers from it.
    port = server.bind(0);
    ASSERT_GT(port, 0);
    thread = std::thread([this] { server.serve(); });
  }
  void TearDown() override {
    // The stop has to come first: serve() runs until it is told to stop, so joining before that
    // would wait forever.
    server.stop();
    thread.join();
  }

  // Sends one command over a client of its own. The default headers carry the right token; a test
  // that passes its own headers replaces them all, so an empty set means no token. The Result is
  // false when no response came at all, which is different from an error status.
  httplib::Result post(const std::string& command, const std::string& body,
                       httplib::Headers headers = {{"X-Korvata-Token", "secret-token"}}) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(test::kHangGuard);
    return client.Post(("/ipc/" + command).c_str(), headers, body, "application/json");
  }
};

// Three outcomes are told apart: 200 for a command that answered, 400 for an unknown command or
// arguments that do not decode, and 422 for a command that was given good arguments and then
// failed, here because the target folder does not exist. Error bodies are JSON strings, hence the
// outer quotes in the expected texts.
TEST_F(LoopbackTest, StatusCodesFollowTheReplyKind) {
  struct Case {
    std::string command, body;
    int status;
    // The exact body expected; when empty, only the status is checked.
    std::string reply;
  };
  const Case cases[] = {
      {"app_info", "{}", 200, ""},
      {"take_opened_file", "{}", 200, "null"},
      {"nope", "{}", 400, R"("Command nope not found")"},
      {"export_diagnostics", "{}", 400,
       R"("invalid args `path` for command `export_diagnostics`: command export_diagnostics missing required key path")"},
      {"export_diagnostics", "not json", 400,
       R"("invalid args `path` for command `export_diagnostics`: command export_diagnostics expected a value for key path but the IPC call used a bytes payload")"},
      {"export_diagnostics", R"({"path":"/nonexistent-dir/x/y.zip"})", 422, ""},
      {"export_diagnostics", R"({"path":"/tmp/a.zip","path":"/tmp/b.zip"})", 400,
       R"("invalid args `path` for command `export_diagnostics`: duplicate field `path`")"},
  };
  for (const auto& c : cases) {
    auto res = post(c.command, c.body);
    ASSERT_TRUE(res) << c.command;
    EXPECT_EQ(res->status, c.status) << c.command << " " << res->body;
    if (!c.reply.empty()) EXPECT_EQ(res->body, c.reply);
  }
  auto info = post("app_info", "{}");
  EXPECT_EQ(Json::parse(info->body)["version"], "0.5.0");
}

TEST_F(LoopbackTest, ArgumentsNestedOrListedPastTheLimitsAreRefusedAndTheServerLives) {
  // One million lists inside each other. A parser that recursed once per level could use up the
  // stack and take down the whole test process, since the server runs inside it.
  const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  std::string long_list = "[0";
  // The list starts with one element and gains kMaxArgumentItems more, so it is exactly one past
  // the limit.
  for (std::size_t i = 0; i < kMaxArgumentItems; ++i) long_list += ",0";
  long_list += "]";
  struct Case {
    std::string command, body, reply;
  };
  const std::string past = "recursion limit exceeded\"";
  // The error names the outermost argument however deep the trouble sits: a value under
  // preview.rows[0].ref is reported as `preview`. The first two cases swap the order of the keys,
  // to show that the name does not depend on where the argument stands.
  const Case cases[] = {
      {"app_info", "{\"x\": " + deep + ", \"y\": 1}", "\"invalid args `x` for command `app_info`: " + past},
      {"app_info", "{\"y\": 1, \"x\": " + deep + "}", "\"invalid args `x` for command `app_info`: " + past},
      {"export_diagnostics", "{\"path\": [1, " + deep + "]}",
       "\"invalid args `path` for command `export_diagnostics`: " + past},
      {"delete_boq_items", "{\"projectId\": 1, \"version\": 1, \"ids\": [" + deep + "]}",
       "\"invalid args `ids` for command `delete_boq_items`: " + past},
      {"import_boq_preview", "{\"preview\": {\"rows\": [{\"ref\": " + deep + "}]}, \"projectId\": 1}",
       "\"invalid args `preview` for command `import_boq_preview`: " + past},
      {"delete_boq_items", "{\"projectId\": 1, \"version\": 1, \"ids\": " + long_list + "}",
       "\"invalid args `ids` for command `delete_boq_items`: invalid length, expected a sequence of at most 2000000 "
       "elements\""},
  };
  for (const Case& c : cases) {
    auto res = post(c.command, c.body);
    ASSERT_TRUE(res) << c.command;
    EXPECT_EQ(res->status, 400) << c.command;
    EXPECT_EQ(res->body, c.reply) << c.command;
  }
  // The same server must still answer an ordinary call after all the refusals.
  auto info = post("app_info", "{}");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->status, 200);
}

TEST_F(LoopbackTest, RefusesMissingTokensAndForeignPages) {
  auto no_token = post("app_info", "{}", {});
  EXPECT_EQ(no_token->status, 403);
  // Same length as the right token and different only in its last character, so a comparison of
  // lengths or of a prefix would not be enough to pass this.
  auto wrong = post("app_info", "{}", {{"X-Korvata-Token", "secret-tokeX"}});
  EXPECT_EQ(wrong->status, 403);
  auto foreign_origin = post("app_info", "{}", {{"X-Korvata-Token", "secret-token"}, {"Origin", "http://evil.test"}});
  EXPECT_EQ(foreign_origin->status, 403);
  auto own_origin = post("app_info", "{}",
                         {{"X-Korvata-Token", "secret-token"}, {"Origin", "http://127.0.0.1:" + std::to_string(port)}});
  EXPECT_EQ(own_origin->status, 200);

  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(test::kHangGuard);
  auto rebound = client.Get("/?token=secret-token", {{"Host", "attacker.test:" + std::to_string(port)}});
  EXPECT_EQ(rebound->status, 403);
  // Here httplib fills in the Host header itself from the address and port. The page takes its
  // token from the query, because a browser opening an address cannot add a header of its own.
  auto page = client.Get("/?token=secret-token");
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
  EXPECT_EQ(client.Get("/")->status, 403);
  // The token in the query never opens the command route.
  auto query_token = client.Post("/ipc/app_info?token=secret-token", "{}", "application/json");
  EXPECT_EQ(query_token->status, 403);
}

// The coding name is matched whole, with spaces around it allowed: \" br ;q=0.5\" is taken,
// \"brotli\" is not. A zero weight counts as a refusal however it is written, as 0 or as 0.000.
TEST(Assets, BrotliIsTakenUnlessItsWeightIsZero) {
  const std::pair<std::string_view, bool> cases[] = {
      {"gzip, deflate, br", true}, {"br", true},           {" br ;q=0.5", true}, {"br;q=1", true},
      {"gzip, deflate", false},    {"", false},            {"br;q=0", false},    {"br; q=0.000", false},
      {"brotli", false},           {"identity", false},
  };
  for (const auto& [header, taken] : cases) EXPECT_EQ(accepts_brotli(header), taken) << header;
}

TEST_F(LoopbackTest, ThePageScriptGoesOutPackedOnceOrUnpackedAsTheClientTakesIt) {
  auto file = find_embedded(embedded_assets(), "assets/index.js");
  if (!file) GTEST_SKIP() << "built without the front end";
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(test::kHangGuard);
  // Decompression is off so that the body stays as it was sent and can be compared byte for byte
  // with the embedded data.
  client.set_decompress(false);
  const httplib::Headers token = {{"X-Korvata-Token", "secret-token"}};
  auto plain = client.Get("/assets/index.js", token);
  ASSERT_EQ(plain->status, 200);
  EXPECT_EQ(plain->get_header_value("Content-Encoding"), "");
  EXPECT_EQ(plain->body, embedded_bytes(*file));
  auto gzip_only = client.Get("/assets/index.js", {{"X-Korvata-Token", "secret-token"}, {"Accept-Encoding", "gzip"}});
  EXPECT_EQ(gzip_only->get_header_value("Content-Encoding"), "");
  EXPECT_EQ(gzip_only->body, plain->body);
  auto packed = client.Get("/assets/index.js", {{"X-Korvata-Token", "secret-token"}, {"Accept-Encoding", "gzip, br"}});
  ASSERT_EQ(packed->status, 200);
  EXPECT_EQ(packed->get_header_value("Content-Encoding"), "br");
  EXPECT_EQ(packed->body, std::string(reinterpret_cast<const char*>(file->data), file->size));
  // This client leaves decompression on. Equal bodies show that the packed bytes unpack to the
  // same script that a client without Brotli receives.
  httplib::Client decoding("127.0.0.1", port);
  decoding.set_read_timeout(test::kHangGuard);
  auto decoded = decoding.Get("/assets/index.js", {{"X-Korvata-Token", "secret-token"}, {"Accept-Encoding", "br"}});
  EXPECT_EQ(decoded->body, plain->body);
}

TEST_F(LoopbackTest, EventsReachTheStream) {
  // Written only by the reader thread and read here only after the join, so it needs no lock.
  std::string received;
  std::thread reader([&] {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(test::kHangGuard);
    client.Get("/events", {{"X-Korvata-Token", "secret-token"}}, [&](const char* data, size_t n) {
      received.append(data, n);
      // Returning false makes httplib end the request; an event stream has no end of its own, so
      // the reader would otherwise stay until its read timeout.
      return received.find("file://opened") == std::string::npos;
    });
  });
  // The event is emitted a single time, so the stream must be open first or the emit would race
  // with the connection.
  EXPECT_TRUE(server.wait_for_event_streams(1, test::kHangGuard));
  events.emit("file://opened", nullptr);  // once: the open stream gets it
  reader.join();
  EXPECT_NE(received.find("event: file://opened\ndata: null\n\n"), std::string::npos);
}

TEST_F(LoopbackTest, FolderListingNeedsTheTokenAndListsFoldersFirst) {
  test::TempDir dir;
  // By name alone a.kvxdb would come before b-folder, so the expected order shows that folders
  // really go first. The dot file is left out of the listing.
  std::filesystem::create_directories(dir / "b-folder");
  std::ofstream(dir / "a.kvxdb") << "x";
  std::ofstream(dir / ".hidden") << "x";
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(test::kHangGuard);
  std::string url = "/shell/list?path=" + dir.path().string();
  EXPECT_EQ(client.Get(url.c_str())->status, 403);
  auto res = client.Get(url.c_str(), {{"X-Korvata-Token", "secret-token"}});
  ASSERT_EQ(res->status, 200);
  Json listing = Json::parse(res->body);
  EXPECT_EQ(listing["entries"].dump(), R"([{"name":"b-folder","dir":true},{"name":"a.kvxdb","dir":false}])");
}

// A raw connection to the server, for requests no library client sends.
struct RawConnection {
  // Owned by this object and closed in its destructor. Tests that keep many connections hold them
  // by unique_ptr, because a copy would close the same descriptor twice.
  int fd = -1;
  explicit RawConnection(int port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    timeval guard{test::kHangGuard.count(), 0};  // so that a server that waits for the body fails the test instead of hanging it
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  }
  ~RawConnection() { ::close(fd); }
  // MSG_NOSIGNAL makes a write to a connection the server has already closed return an error;
  // without it SIGPIPE would end the test process.
  void send_text(const std::string& text) { ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size())); }
  // Everything until the server closes the connection.
  std::string read_all() {
    std::string out;
    char buf[4096];
    // Ends on 0, when the server closed, and also on -1, on a reset or after the receive timeout;
    // either way the caller gets what had arrived so far.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, std::size_t(n));
    return out;
  }
};

TEST_F(LoopbackTest, RefusalsComeFromTheHeadersBeforeAnyBodyIsRead) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  struct Case {
    std::string headers;
    std::string status_line;
  };
  // The first two are refused for a missing token and a foreign Host, the others for their
  // declared length alone. The last length has twenty digits and is above the largest 64-bit
  // number, 18446744073709551615, so it must count as too large and not wrap round to a small one.
  const Case cases[] = {
      {"POST /ipc/app_info HTTP/1.1\r\n" + host + "Content-Length: 100000000\r\n\r\n", "HTTP/1.1 403"},
      {"POST /ipc/app_info HTTP/1.1\r\nHost: evil.test\r\nX-Korvata-Token: secret-token\r\nContent-Length: 100000000\r\n\r\n",
       "HTTP/1.1 403"},
      {"POST /ipc/app_info HTTP/1.1\r\n" + host + "X-Korvata-Token: secret-token\r\nContent-Length: 536870913\r\n\r\n",
       "HTTP/1.1 413"},
      {"POST /ipc/app_info HTTP/1.1\r\n" + host + "X-Korvata-Token: secret-token\r\nContent-Length: " +
           std::to_string(boq::kMaxPreviewWireBytes + 1) + "\r\n\r\n",
       "HTTP/1.1 413"},
      {"POST /ipc/app_info HTTP/1.1\r\n" + host + "X-Korvata-Token: secret-token\r\nContent-Length: 99999999999999999999\r\n\r\n",
       "HTTP/1.1 413"},
  };
  for (const Case& c : cases) {
    RawConnection conn(port);
    conn.send_text(c.headers + "{\"partial");  // the body never comes
    std::string reply = conn.read_all();          // answered, then closed
    EXPECT_TRUE(reply.starts_with(c.status_line)) << c.headers << "\n" << reply;
  }
  // A body of the limit's size is still read (here: a small one with the token).
  auto info = post("app_info", "{}");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->status, 200);
}

TEST_F(LoopbackTest, IdleAndSlowConnectionsDoNotHoldUpAnHonestCall) {
  std::vector<std::unique_ptr<RawConnection>> held;
  // Both ends of each connection live in this process, so the 400 connections can take up to 800
  // file descriptors; raising the counts may run into the system's limit.
  for (int i = 0; i < 300; ++i) held.push_back(std::make_unique<RawConnection>(port));  // idle
  for (int i = 0; i < 100; ++i) {
    auto conn = std::make_unique<RawConnection>(port);
    conn->send_text("POST /ipc/app_info HTTP/1.1\r\nX-Slow: 1\r\n");  // headers that never end
    held.push_back(std::move(conn));
  }
  for (int i = 0; i < 3; ++i) {
    auto info = post("app_info", "{}");
    ASSERT_TRUE(info) << i;
    EXPECT_EQ(info->status, 200);
  }
}

TEST_F(LoopbackTest, ClientsTricklingTheirBodiesDoNotHoldUpAnHonestCall) {
  // Promises 1000 bytes and sends the first 7 of the body. With the one byte added further down
  // each request still lacks 992, so none of them can complete during the test.
  const std::string start = "POST /ipc/app_info HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                            "\r\nX-Korvata-Token: secret-token\r\nContent-Length: 1000\r\n\r\n{\"x\": \"";
  std::vector<std::unique_ptr<RawConnection>> trickling;
  for (int i = 0; i < 80; ++i) {  // more than the server's 64 workers
    trickling.push_back(std::make_unique<RawConnection>(port));
    trickling.back()->send_text(start);
  }
  // Without this wait the honest calls could be answered before the 80 bodies were pending, and
  // the test would prove nothing.
  ASSERT_TRUE(server.wait_for_bodies_gathering(80, test::kHangGuard));  // every one past its headers
  for (auto& conn : trickling) conn->send_text("a");
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(test::kHangGuard);
  for (int i = 0; i < 3; ++i) {
    auto info = client.Post("/ipc/app_info", {{"X-Korvata-Token", "secret-token"}}, "{}", "application/json");
    ASSERT_TRUE(info) << i;
    EXPECT_EQ(info->status, 200);
  }
  // Answered while all 80 bodies were still being gathered, not after their
  // deadline had closed them (a call held behind them waited 30 s).
  EXPECT_TRUE(server.wait_for_bodies_gathering(80, std::chrono::milliseconds(0)));
}

TEST_F(LoopbackTest, BodiesGatheredBeforeTheirAnswerKeepTheirRequestsApart) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string token = "X-Korvata-Token: secret-token\r\n";
  const std::string missing = "command export_diagnostics missing required key path";
  struct Case {
    std::string requests;  // sent at once, the last closing the connection
    std::vector<std::string> replies;
  };
  // A body that is not JSON gets the \"bytes payload\" message instead, so the missing-key reply
  // shows that the chunks were joined and the gzip unpacked. The chunked case carries \"{\" and
  // \"}\" as two one-byte chunks and ends with the zero chunk. The gzip string is given its
  // length, 22, because it contains zero bytes that would otherwise cut it short.
  const Case cases[] = {
      // Two requests in one write: the first's body ends where its length says.
      {"POST /ipc/export_diagnostics HTTP/1.1\r\n" + host + token + "Content-Length: 2\r\n\r\n{}" +
           "POST /ipc/app_info HTTP/1.1\r\n" + host + token + "Connection: close\r\nContent-Length: 2\r\n\r\n{}",
       {missing, "\"version\""}},
      // A chunked body, with a chunk extension.
      {"POST /ipc/export_diagnostics HTTP/1.1\r\n" + host + token +
           "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n1;x=y\r\n{\r\n1\r\n}\r\n0\r\n\r\n",
       {missing}},
      // A POST without a length has no body.
      {"POST /ipc/export_diagnostics HTTP/1.1\r\n" + host + token + "Connection: close\r\n\r\n", {missing}},
      // A body in a content coding is decoded before it is read: gzip of "{}".
      {"POST /ipc/export_diagnostics HTTP/1.1\r\n" + host + token +
           "Content-Encoding: gzip\r\nConnection: close\r\nContent-Length: 22\r\n\r\n" +
           std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\xae\x05\x00\x43\xbf\xa6\xa3\x02\x00\x00\x00", 22),
       {missing}},
  };
  for (const Case& c : cases) {
    RawConnection conn(port);
    conn.send_text(c.requests);
    std::string replies = conn.read_all();
    // Each search starts where the last reply was found, so the replies must come in the order of
    // their requests. After a miss the position is npos and the later searches miss too.
    std::size_t at = 0;
    for (const std::string& reply : c.replies) {
      at = replies.find(reply, at);
      EXPECT_NE(at, std::string::npos) << reply << "\n" << replies;
    }
  }
}

// A stop may come at any moment of the start (a signal while the window
// opens; a test's tear-down before its server thread has run): whether it
// comes before serve() is called or while serve() runs, serve() returns.
TEST(LoopbackStop, AStopAtAnyMomentOfTheStartEndsTheServer) {
  AppState state;
  Dispatcher dispatcher{state, command_table()};
  CommandRunner runner{dispatcher};
  EventHub events;
  for (bool stop_first : {true, false}) {
    // Where the stop lands within the start of serve() depends on thread scheduling, so each order
    // is tried many times, on a fresh server each time.
    for (int round = 0; round < 50; ++round) {
      LoopbackServer server{runner, events, "secret-token"};
      ASSERT_GT(server.bind(0), 0);
      if (stop_first) server.stop();
      // The future of std::async waits in its destructor until serve() has returned. It is
      // declared after the server, so it is destroyed first and the server outlives the call.
      auto served = std::async(std::launch::async, [&] { server.serve(); });
      if (!stop_first) server.stop();
      if (served.wait_for(test::kHangGuard) != std::future_status::ready) {
        server.stop();  // now that it runs, so that the failure does not hang the shard
        FAIL() << "serve() went on after a stop " << (stop_first ? "before it" : "while it started");
      }
    }
  }
}

// The same server with a body cap small enough to pass in a test.
struct SmallCapLoopbackTest : LoopbackTest {
  static HttpLimits small_cap() {
    HttpLimits limits = loopback_limits();
    limits.max_body_bytes = 64 * 1024;
    return limits;
  }
  // A second server on its own port, sharing the runner and events of the base fixture, whose own
  // server runs beside it.
  LoopbackServer small{runner, events, "secret-token", small_cap()};
  std::thread small_thread;
  int small_port = 0;
  void SetUp() override {
    LoopbackTest::SetUp();
    small_port = small.bind(0);
    ASSERT_GT(small_port, 0);
    small_thread = std::thread([this] { small.serve(); });
  }
  void TearDown() override {
    small.stop();
    small_thread.join();
    LoopbackTest::TearDown();
  }
};

// A chunked request declares no total length, so the cap can only be applied by counting bytes as
// they arrive.
TEST_F(SmallCapLoopbackTest, AChunkedBodyIsRefusedOnceItsBytesPassTheCap) {
  const std::string head = "POST /ipc/app_info HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(small_port) +
                           "\r\nX-Korvata-Token: secret-token\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string chunk = "8000\r\n" + std::string(0x8000, ' ') + "\r\n";  // 32 KiB
  {
    RawConnection conn(small_port);
    // Two chunks make 65536 bytes, exactly the cap, and the third goes past it. The closing zero
    // chunk is never sent, so the 413 cannot have waited for the end of the body.
    conn.send_text(head + chunk + chunk + chunk);  // 96 KiB, and the rest never comes
    EXPECT_TRUE(conn.read_all().starts_with("HTTP/1.1 413"));
  }
  RawConnection conn(small_port);
  // Cutting the last two characters removes the blank line that ends the headers, so that one more
  // header fits in. The body is 2 + 32768 = 32770 bytes, below the cap, and spaces after \"{}\"
  // are still valid JSON.
  conn.send_text(head.substr(0, head.size() - 2) + "Connection: close\r\n\r\n2\r\n{}\r\n" + chunk + "0\r\n\r\n");
  EXPECT_TRUE(conn.read_all().starts_with("HTTP/1.1 200"));
}

TEST_F(LoopbackTest, FolderNamesThatAreNotUtf8AreShownWithReplacementCharacters) {
  test::TempDir dir;
  // JSON text has to be UTF-8, so these two bytes cannot go out as they are; each becomes one
  // U+FFFD, written EF BF BD below. A hex escape takes in every hex digit that follows, so the
  // text after it must not begin with 0-9 or a-f.
  std::ofstream(dir / "bad\xFF\xFEname.xlsx") << "x";
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(test::kHangGuard);
  auto res = client.Get(("/shell/list?path=" + dir.path().string()).c_str(), {{"X-Korvata-Token", "secret-token"}});
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  EXPECT_EQ(Json::parse(res->body)["entries"][0]["name"], "bad\xEF\xBF\xBD\xEF\xBF\xBDname.xlsx");
}

}  // namespace
}  // namespace kv
