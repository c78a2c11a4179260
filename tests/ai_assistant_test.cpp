// The AI assistant: settings, consent and the key store, the request in both
// formats against a fake endpoint on 127.0.0.1, reading its answers, asking
// with a document, and that the key shows up nowhere but in the request.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>

#include "ai/ai_request.hpp"
#include "ai/document_text.hpp"
#include "base/key_store.hpp"
#include "lib/key_file_store.hpp"
#include "shell/command_runner.hpp"
#include "shell/loopback_key_store.hpp"
#include "support/fake_ai_provider.hpp"
#include "support/hang_guard.hpp"
#include "support/project_fixture.hpp"
#include "support/workbook_files.hpp"

namespace kv::testing {
namespace {

// Long and distinctive, so that finding it in a reply, a row or a file can only mean that the key
// itself got there.
constexpr const char* kKey = "sk-test-0123456789abcdef";

// Gives each test a project state, a key store in a file under its config folder and a fake
// provider. settings() builds a valid set that points at the provider, and a test passes just the
// fields it wants changed.
class AiTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    // The fixture keeps its own typed pointer, so a test can read the key file directly, or take
    // the store away from the state without destroying it.
    store = std::make_shared<KeyFileStore>(state.config_dir);
    state.key_store = store;
  }

  Json settings(const Json& changes = Json::object()) {
    // hasKey and consent belong to the shape of the settings, but the values sent do not decide
    // anything: later tests save false for both and still find the key and the consent in place.
    Json s = {{"enabled", true},  {"style", "chat"},  {"endpoint", fake.url()}, {"model", "test-model"},
              {"maxTokens", 500}, {"hasKey", false},  {"consent", false}};
    for (const auto& [k, v] : changes.items()) s[k] = v;
    return s;
  }
  Reply save(const Json& s, const Json& key = nullptr) { return call("save_ai_settings", {{"settings", s}, {"apiKey", key}}); }
  // Switched on, consented, with the key stored.
  void make_ready(const Json& changes = Json::object()) {
    ok("save_ai_settings", {{"settings", settings(changes)}, {"apiKey", kKey}});
    // Consent has a command of its own; saving the settings does not give it.
    ok("accept_ai_consent");
  }
  // at() throws if fewer requests arrived, so one that was never sent fails the test instead of
  // reading past the end.
  Json sent_body(std::size_t i = 0) { return Json::parse(fake.seen().at(i).body); }
  std::string user_text(std::size_t i = 0) {
    Json b = sent_body(i);
    // The last message is the user's in both formats: the chat form puts the system prompt before
    // it, the other form has this one entry.
    return b["messages"].back()["content"].get<std::string>();
  }

  FakeAiProvider fake;
  std::shared_ptr<KeyFileStore> store;
};

TEST_F(AiTest, DefaultsAndWhatASaveStores) {
  // Has to come before the first save, while no settings are stored.
  Json fresh = ok("get_ai_settings");
  Json expected = Json::parse(R"({"enabled":false,"style":"chat","endpoint":"","model":"","maxTokens":2000,
                                  "hasKey":false,"consent":false})");
  expected["keyFile"] = store->file().string();  // a file of its own: the window names it
  EXPECT_EQ(fresh, expected);
  struct Case {
    Json changes;
    const char* error;  // empty: saved
  };
  // Some refused addresses would get past a plain prefix test: one host merely begins with
  // localhost, and in another the text before the @ is user information, so the real host comes
  // after it. With enabled false the endpoint is not checked, but the request format still is.
  const Case cases[] = {
      {{{"endpoint", "http://localhost.evil/x"}}, "The endpoint must be an https:// address (or a local address)."},
      {{{"endpoint", "HTTPS://example.com"}}, "The endpoint must be an https:// address (or a local address)."},
      {{{"endpoint", "http://localhost:1@evil.example/x"}}, "The endpoint must be an https:// address (or a local address)."},
      {{{"endpoint", "http://10.0.0.1/v1"}}, "The endpoint must be an https:// address (or a local address)."},
      {{{"model", "  "}}, "Enter the model name."},
      {{{"style", "Chat"}, {"enabled", false}}, "Choose the request format."},
      {{{"enabled", false}, {"endpoint", "http://anywhere.example"}}, ""},
      {{{"endpoint", "http://localhost:8080/v1/chat"}}, ""},
      {{{"endpoint", "  https://api.example.com/v1  "}}, ""},
  };
  for (const auto& c : cases) {
    Reply r = save(settings(c.changes));
    if (*c.error) {
      EXPECT_EQ(r.value, error_of("invalid", c.error)) << c.changes.dump();
    } else {
      EXPECT_EQ(r.status, Reply::Status::Ok) << c.changes.dump() << r.value.dump();
      // The endpoint comes back as typed, outer spaces included, so trimming must not happen when
      // it is stored.
      EXPECT_EQ(ok("get_ai_settings")["endpoint"], settings(c.changes)["endpoint"]);
    }
  }
  // A limit outside 100 to 32000 is moved to the nearer end and not refused: 0 is stored as 100
  // and 50000 as 32000, while the two ends stay as they are.
  const std::pair<int, int> clamps[] = {{0, 100}, {50000, 32000}, {-5, 100}, {100, 100}, {32000, 32000}};
  for (auto [sent, stored] : clamps) {
    ASSERT_EQ(save(settings({{"maxTokens", sent}})).status, Reply::Status::Ok);
    EXPECT_EQ(ok("get_ai_settings")["maxTokens"], stored) << sent;
  }
  // json_extract gives 0 for a JSON false, so "00" means that the row holds false for both. The
  // real state of key and consent is kept outside this row.
  EXPECT_EQ(sql("SELECT json_extract(value, '$.hasKey') || json_extract(value, '$.consent') FROM user_settings "
                "WHERE key = 'ai'"), "00");
  // The audit row names three fields only. The last save in the loop above used the fake's
  // address, so that is the endpoint expected here.
  EXPECT_EQ(sql("SELECT after FROM audit_events WHERE entity = 'ai_settings' ORDER BY id DESC LIMIT 1"),
            R"({"enabled":true,"endpoint":")" + fake.url() + R"(","model":"test-model"})");
}

// A keychain held in memory: reachable or not, as a session bus may offer one.
class MemoryKeychain final : public KeyStore {
 public:
  explicit MemoryKeychain(bool reachable) : reachable_(reachable) {}
  tl::expected<void, std::string> open() override {
    if (!reachable_) return tl::unexpected<std::string>("no session bus");
    return {};
  }
  tl::expected<std::optional<std::string>, std::string> read(std::string_view account) override {
    // An unknown account is a success with an empty value, which lets a caller tell "no key" from
    // "the store failed".
    auto it = keys_.find(std::string(account));
    return it == keys_.end() ? std::optional<std::string>() : std::optional<std::string>(it->second);
  }
  tl::expected<void, std::string> store(std::string_view account, std::string_view secret) override {
    keys_[std::string(account)] = secret;
    return {};
  }
  tl::expected<void, std::string> remove(std::string_view account) override {
    // Unlike read, removing an account that is not there is an error, so a caller cannot take the
    // result of a blind remove for granted.
    return keys_.erase(std::string(account)) ? tl::expected<void, std::string>() : tl::unexpected<std::string>("none");
  }

 private:
  bool reachable_;
  std::map<std::string, std::string> keys_;
};

// Both halves work on the same folder, as two runs of the application would: first with the
// keychain out of reach, then with it available.
TEST(LoopbackKeys, TheKeychainWhenReachableElseTheFileAndAKeyInTheFileMovesOver) {
  test::TempDir dir;
  {
    // The scope ends the first run's stores, so the key found by the second run can only have come
    // from the file.
    auto file = std::make_shared<KeyFileStore>(dir.path());
    LoopbackKeyStore keys(std::make_shared<MemoryKeychain>(false), file);
    ASSERT_TRUE(keys.store("ann", "k1"));
    EXPECT_EQ(keys.key_file(), file->file());
    EXPECT_EQ(*file->read("ann"), std::optional<std::string>("k1"));
  }
  auto file = std::make_shared<KeyFileStore>(dir.path());
  auto keychain = std::make_shared<MemoryKeychain>(true);
  LoopbackKeyStore keys(keychain, file);
  // An empty key file tells that the keychain is in use; in the first run the same call named the
  // file.
  EXPECT_EQ(keys.key_file(), std::nullopt);
  EXPECT_EQ(*keys.read("ann"), std::optional<std::string>("k1"));  // kept in the file by the earlier run
  // After the read above the keychain has the key and the file no longer does, so the secret is
  // not left in two places.
  EXPECT_EQ(*keychain->read("ann"), std::optional<std::string>("k1"));
  EXPECT_EQ(*file->read("ann"), std::nullopt) << "moved, not copied";
  // An account known to neither store reads as empty, not as an error.
  EXPECT_EQ(*keys.read("bob"), std::nullopt);
}

TEST_F(AiTest, TheKeyIsStoredReplacedKeptAndDeleted) {
  ok("save_ai_settings", {{"settings", settings()}, {"apiKey", std::string("  ") + kKey + "\n"}});
  EXPECT_EQ(ok("get_ai_settings")["hasKey"], true);
  // The key is filed under the account name admin. The spaces and the line break typed around it
  // must be gone, as the key goes into a request header.
  EXPECT_EQ(*store->read("admin").value(), kKey);  // trimmed
  // Null leaves the stored key alone, while the blank string in the next save deletes it.
  ok("save_ai_settings", {{"settings", settings()}, {"apiKey", nullptr}});
  EXPECT_EQ(ok("get_ai_settings")["hasKey"], true);
  ok("save_ai_settings", {{"settings", settings()}, {"apiKey", "   "}});
  EXPECT_EQ(ok("get_ai_settings")["hasKey"], false);
  ok("save_ai_settings", {{"settings", settings()}, {"apiKey", "   "}});  // nothing left to delete

  // The file store: a private folder and a file that is never readable by others.
  ok("save_ai_settings", {{"settings", settings()}, {"apiKey", kKey}});
  // st_mode also carries the file type, so the mask below keeps just the nine permission bits.
  struct stat file {}, folder {};
  ASSERT_EQ(::stat(store->file().c_str(), &file), 0);
  ASSERT_EQ(::stat(state.config_dir.c_str(), &folder), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);

  // A damaged key file is refused whole: no key, and no silent overwrite.
  test::write_file(store->file(), "{not json");
  EXPECT_EQ(ok("get_ai_settings")["hasKey"], false);
  Json refused = error("save_ai_settings", {{"settings", settings()}, {"apiKey", "other"}});
  EXPECT_EQ(refused["message"], "Could not store the key: the key file is damaged");
  // One file can hold the keys of several accounts, so overwriting a damaged one could lose more
  // than the key being saved.
  EXPECT_EQ(test::file_text(store->file()), "{not json");

  // Without any store the save says so, after keeping the settings.
  state.key_store.reset();
  Json none = error("save_ai_settings", {{"settings", settings({{"model", "m2"}})}, {"apiKey", kKey}});
  EXPECT_EQ(none["message"], "The credential store is not available: no credential store is set up.");
  EXPECT_EQ(ok("get_ai_settings")["model"], "m2");
}

TEST_F(AiTest, StoredValuesThatFailTheChecksReadAsDefaults) {
  // Each value breaks one rule: a plain http address that is not local, a missing consent field, a
  // style in the wrong case, and a string where a boolean belongs.
  const char* stored[] = {
      R"({"enabled":true,"style":"chat","endpoint":"http://remote.example/v1","model":"m","maxTokens":10,"hasKey":false,"consent":false})",
      R"({"enabled":true,"style":"chat","endpoint":"https://x","model":"m","maxTokens":10,"hasKey":false})",
      R"({"enabled":true,"style":"Chat","endpoint":"https://x","model":"m","maxTokens":10,"hasKey":false,"consent":false})",
      R"({"enabled":"yes","style":"chat","endpoint":"https://x","model":"m","maxTokens":10,"hasKey":false,"consent":false})",
  };
  for (const char* value : stored) {
    // Writes the row without going through save_ai_settings, which would have refused or corrected
    // these values.
    ok("set_user_setting", {{"key", "ai"}, {"valueJson", value}});
    Json s = ok("get_ai_settings");
    EXPECT_EQ(s["enabled"], false) << value;
    EXPECT_EQ(s["endpoint"], "") << value;
    // The stored limit was 10, so reading 2000 shows that the whole value is dropped and not just
    // the field that is wrong.
    EXPECT_EQ(s["maxTokens"], 2000) << value;
  }
  // The JSON is the string "true", not the boolean, and must not count as consent.
  ok("set_user_setting", {{"key", "ai.consent"}, {"valueJson", "\"true\""}});
  EXPECT_EQ(ok("get_ai_settings")["consent"], false);
  ok("accept_ai_consent");
  EXPECT_EQ(ok("get_ai_settings")["consent"], true);
}

TEST_F(AiTest, RefusalsComeInOrderAndNothingIsSentBeforeConsent) {
  // Uses call and not ok or error, because the same question is asked again as each obstacle is
  // removed.
  auto ask = [&] { return call("ai_ask", {{"question", "Hi?"}}); };
  EXPECT_EQ(ask().value, error_of("invalid", "The AI assistant is switched off. Switch it on in Tools → AI assistant settings."));
  // A null key leaves the store empty, so that the missing key is still there to be refused after
  // consent.
  ok("save_ai_settings", {{"settings", settings()}, {"apiKey", nullptr}});
  EXPECT_EQ(ask().value, error_of("invalid", "CONSENT: Confirm what is sent to the AI assistant before the first request."));
  ok("accept_ai_consent");
  EXPECT_EQ(ask().value, error_of("invalid", "No API key is stored. Add it in Tools → AI assistant settings."));
  // Looked at after all three refusals, so none of them may have reached the provider.
  EXPECT_TRUE(fake.seen().empty());
  // Switching off and on keeps consent and key.
  ok("save_ai_settings", {{"settings", settings()}, {"apiKey", kKey}});
  ok("save_ai_settings", {{"settings", settings({{"enabled", false}})}, {"apiKey", nullptr}});
  ok("save_ai_settings", {{"settings", settings()}, {"apiKey", nullptr}});
  // The test sets no answer, so "fine" is what the fake provider replies by itself.
  EXPECT_EQ(ok("ai_ask", {{"question", "Hi?"}}), "fine");
  // With no project and no document in front, the text still opens with the two line breaks that
  // set the question apart.
  EXPECT_EQ(user_text(), "\n\nQuestion: Hi?");
}

TEST_F(AiTest, BothRequestFormats) {
  // The spaces around the endpoint must be gone by the time of the request; the path that arrives
  // is compared below.
  make_ready({{"style", "messages"}, {"endpoint", "  " + fake.url("/v1/messages") + " "}});
  // The block without text is skipped and the others are joined with nothing between them: "Hel"
  // and "lo" give "Hello".
  fake.answer(200, R"({"content":[{"type":"text","text":"Hel"},{"type":"tool_use"},{"type":"text","text":"lo"}]})");
  EXPECT_EQ(ok("ai_ask", {{"question", "Q"}}), "Hello");
  auto messages = fake.seen().at(0);
  EXPECT_EQ(messages.path, "/v1/messages");
  EXPECT_EQ(messages.header("x-api-key"), kKey);
  EXPECT_EQ(messages.header("anthropic-version"), "2023-06-01");
  EXPECT_FALSE(messages.has_header("Authorization"));
  EXPECT_EQ(messages.header("Content-Type"), "application/json");
  EXPECT_EQ(messages.header("User-Agent"), "Korvata/0.5.0");
  // Compared as text: nlohmann::json sorts object keys by default, so both sides have the same
  // order, and one extra field in the request would fail the test.
  EXPECT_EQ(messages.body, Json({{"max_tokens", 500},
                                 {"messages", Json::array({{{"content", "\n\nQuestion: Q"}, {"role", "user"}}})},
                                 {"model", "test-model"},
                                 {"system", std::string(ai::kSystemPrompt)}}).dump());

  make_ready();
  // An empty string in choices is still an answer, so the content list beside it is not used. A
  // null there would be passed over.
  fake.answer(200, R"({"choices":[{"message":{"content":""}}],"content":[{"text":"not this"}]})");
  EXPECT_EQ(ok("ai_ask", {{"question", "Q"}}), "");
  // The provider keeps the requests of both halves, so the chat request is the second one.
  auto chat = fake.seen().at(1);
  EXPECT_EQ(chat.header("Authorization"), std::string("Bearer ") + kKey);
  EXPECT_FALSE(chat.has_header("x-api-key"));
  EXPECT_EQ(chat.body, Json({{"max_tokens", 500},
                             {"messages", Json::array({{{"content", std::string(ai::kSystemPrompt)}, {"role", "system"}},
                                                       {{"content", "\n\nQuestion: Q"}, {"role", "user"}}})},
                             {"model", "test-model"}}).dump());
  // The checks above compare with the constant itself and would not notice an edit to it; this
  // length in bytes does.
  EXPECT_EQ(ai::kSystemPrompt.size(), 275u);
}

TEST(AiAnswers, AreReadFromEitherFormOrGiveTheirError) {
  struct Case {
    long status;
    std::string body;
    std::string answer;  // or the error message
    bool ok;
  };
  // Longer than the 200 characters that an error shows of a raw body, so the cut can be seen.
  std::string page(1000, 'x');
  // Well-formed but nested 100,000 levels deep. Reading it must end in an error and not exhaust
  // the stack, even though a usable answer stands beside it.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  // A null content in choices gives way to the other form, whose parts join to "BC". A body
  // without an error message is shown as it came, and a byte that is not UTF-8 becomes U+FFFD, so
  // the message remains valid text.
  const Case cases[] = {
      {200, R"({"choices":[{"message":{"content":"A"}}]})", "A", true},
      {200, R"({"choices":[{"message":{"content":null}}],"content":[{"text":"B"},{"text":"C"}]})", "BC", true},
      {200, R"({"content":[{"type":"image"}]})", "The AI assistant's answer had no text.", false},
      {200, R"({"id":1})", "The AI assistant's answer had no text.", false},
      {200, "<html>ok</html>", "The AI assistant's answer could not be read.", false},
      {200, R"({"x":)" + deep + R"(,"choices":[{"message":{"content":"A"}}]})", "The AI assistant's answer could not be read.",
       false},
      {401, R"({"error":{"message":"bad key"}})", "The AI assistant answered with an error (401 Unauthorized): bad key", false},
      {500, page, "The AI assistant answered with an error (500 Internal Server Error): " + page.substr(0, 200), false},
      {429, "", "The AI assistant answered with an error (429 Too Many Requests): ", false},
      {307, "", "The AI assistant answered with an error (307 Temporary Redirect): ", false},
      {599, "é\xff", "The AI assistant answered with an error (599 <unknown status code>): é\uFFFD", false},
  };
  for (const auto& c : cases) {
    auto got = ai::read_answer(c.status, c.body);
    if (c.ok) {
      ASSERT_TRUE(got) << c.body;
      EXPECT_EQ(*got, c.answer);
    } else {
      ASSERT_FALSE(got) << c.body;
      EXPECT_EQ(got.error().message, c.answer);
      // Unreadable answers and HTTP errors share this kind; only the message tells them apart.
      EXPECT_EQ(got.error().kind, CommandError::Kind::Invalid);
    }
  }
}

// A port nothing listens on (bound, then closed).
int closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The braces leave the port at zero, which makes bind choose a free one; getsockname then reads
  // back its number.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  // The port is stored in network byte order, while callers need the plain number for an address.
  return ntohs(addr.sin_port);
}

TEST_F(AiTest, UnreachableRedirectedAndEchoingEndpoints) {
  make_ready({{"endpoint", "http://127.0.0.1:" + std::to_string(closed_port()) + "/v1"}});
  std::string refused = error("ai_ask", {{"question", "Q"}})["message"];
  // Only the two ends are compared, because the words between the brackets describe the connection
  // failure and can differ from system to system.
  EXPECT_TRUE(refused.starts_with("The AI assistant could not be reached (")) << refused;
  EXPECT_TRUE(refused.ends_with("). Everything still works without it.")) << refused;

  // A redirect is an error: the key is not carried on to the other address.
  FakeAiProvider elsewhere;
  // Points the settings at the fake again, in place of the closed port.
  make_ready();
  fake.answer(307, "", "text/plain", elsewhere.url());
  EXPECT_EQ(error("ai_ask", {{"question", "Q"}})["message"],
            "The AI assistant answered with an error (307 Temporary Redirect): ");
  EXPECT_TRUE(elsewhere.seen().empty());

  // An endpoint that echoes the key back never gets it into a message.
  fake.answer(400, std::string(R"({"error":{"message":"key )") + kKey + R"( is bad"}})");
  // The message is taken out of the JSON and the key within it is replaced by eight dots, with the
  // words around it kept.
  EXPECT_EQ(error("ai_ask", {{"question", "Q"}})["message"],
            "The AI assistant answered with an error (400 Bad Request): key •••••••• is bad");
  // This body is not JSON and is shown raw, so the masking has to cover that path as well.
  fake.answer(502, std::string("<p>") + kKey + "</p>", "text/html");
  EXPECT_EQ(error("ai_ask", {{"question", "Q"}})["message"],
            "The AI assistant answered with an error (502 Bad Gateway): <p>••••••••</p>");
}

// `openssl s_server` with a fresh self-signed certificate on a free port,
// built once the server says it accepts connections.
class SelfSignedServer {
 public:
  // Gives up quietly on a failure, which may leave pid at -1 or a server that has stopped; a test
  // must look at pid and listening() before it relies on the server.
  explicit SelfSignedServer(const std::filesystem::path& dir) {
    std::string key = (dir / "k.pem").string(), cert = (dir / "c.pem").string();
    // The -nodes option leaves the private key without a passphrase, so the server can start with
    // nobody there to type one.
    std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 -keyout " + key +
                       " -out " + cert + " >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) return;
    port = closed_port();
    int out[2];
    if (::pipe(out) != 0) return;
    pid = ::fork();
    // The child sends its output into the pipe and becomes openssl. _exit is reached only if that
    // fails, and it skips the exit handlers inherited from the test process.
    if (pid == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      std::string accept = std::to_string(port);
      ::execlp("openssl", "openssl", "s_server", "-www", "-accept", accept.c_str(), "-cert", cert.c_str(), "-key",
               key.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // The parent has closed its own write end, so read returns 0 as soon as the server stops. With
    // that end open the loop would wait for the deadline instead.
    said_ = out[0];
    // It writes the line "ACCEPT" once it listens (its output ends early if it stops).
    const auto until = std::chrono::steady_clock::now() + test::kHangGuard;
    std::string text;
    while (text.find("ACCEPT\n") == std::string::npos) {
      // Worked out anew in each round, so that output arriving in small pieces cannot stretch the
      // total wait.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd ready{said_, POLLIN, 0};
      // Polling with the time left keeps read from blocking past the deadline. A timeout or an
      // error just ends the wait, and listening() then shows the outcome.
      if (left.count() <= 0 || ::poll(&ready, 1, int(left.count())) <= 0) break;
      char chunk[256];
      const ssize_t n = ::read(said_, chunk, sizeof chunk);
      if (n <= 0) break;
      // The word may be split over two reads, so the pieces are collected and the whole text is
      // searched.
      text.append(chunk, std::size_t(n));
    }
  }
  ~SelfSignedServer() {
    // The test is needed because kill with -1 would signal every process the user is allowed to
    // signal. waitpid then collects the child, so no zombie is left behind.
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    if (said_ >= 0) ::close(said_);
  }
  // Tries a real connection, so the answer does not depend on what the server printed.
  bool listening() const {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(std::uint16_t(port));
    bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return up;
  }
  int port = 0;
  pid_t pid = -1;

 private:
  int said_ = -1;  // the server's output
};

TEST_F(AiTest, AnHttpsEndpointWithAnUntrustedCertificateIsNotReached) {
  SelfSignedServer tls(tmp.path());
  // A server that never started would also give "could not be reached", and the test would pass
  // without any certificate being looked at.
  ASSERT_TRUE(tls.pid > 0 && tls.listening());
  make_ready({{"endpoint", "https://127.0.0.1:" + std::to_string(tls.port) + "/v1"}});
  std::string refused = error("ai_ask", {{"question", "Q"}})["message"];
  EXPECT_TRUE(refused.starts_with("The AI assistant could not be reached (")) << refused;
}

TEST_F(AiTest, DocumentsAreSentAsText) {
  make_ready();
  // The capitals in this name and in the workbook's check that the extension is recognised in any
  // case.
  test::write_file(file("notes.CSV"), "a,b\n1,2\n");
  ok("ai_ask", {{"question", "Q"}, {"document", file("notes.CSV").string()}});
  EXPECT_EQ(user_text(0), "\nDocument:\na,b\n1,2\n\n\nQuestion: Q");

  test::write_xlsx(file("Book.XLSX"), {{"Rates", {{std::string("Item"), {}, 1.0, {}, {}, 0.25}, {}, {{}, std::string("x")}}}});
  ok("ai_ask", {{"question", "Q"}, {"document", file("Book.XLSX").string()}});
  // Rows are filled up to the widest one, six cells and so five tabs. The empty second row leaves
  // no line, and 1.0 is written as 1.
  EXPECT_EQ(user_text(1), "\nDocument:\n\n[sheet Rates]\nItem\t\t1\t\t\t0.25\n\tx\t\t\t\t\n\n\nQuestion: Q");

  test::write_text_pdf(file("c.pdf"), {{"one"}, {"two"}, {"three"}});
  ok("ai_ask", {{"question", "Q"}, {"document", file("c.pdf").string()}});
  std::string pdf = user_text(2);
  // Each mark is searched with its line breaks, so the same words inside a page's text would not
  // match.
  auto p1 = pdf.find("\n[page 1]\n"), p2 = pdf.find("\n[page 2]\n"), p3 = pdf.find("\n[page 3]\n");
  ASSERT_TRUE(p1 != std::string::npos && p2 != std::string::npos && p3 != std::string::npos) << pdf;
  EXPECT_TRUE(p1 < p2 && p2 < p3);
  // Searching from the second mark onwards shows that the page's text does not come only before
  // its own heading.
  EXPECT_NE(pdf.find("two", p2), std::string::npos);

  struct Bad {
    std::string name, bytes, message;
  };
  const Bad bad[] = {
      {"missing.txt", "", "Cannot read the file: No such file or directory"},
      {"latin.txt", "caf\xe9", "Cannot read the file: the text is not valid UTF-8"},
      {"broken.xlsx", "not a zip", "Cannot read the workbook: "},
  };
  for (const auto& b : bad) {
    // An empty bytes field means that the file is not made, which produces the missing file case.
    if (!b.bytes.empty()) test::write_file(file(b.name), b.bytes);
    std::string message = error("ai_ask", {{"question", "Q"}, {"document", file(b.name).string()}})["message"];
    // The workbook case gives only the beginning of its message, since the rest comes from
    // whatever reads the file.
    EXPECT_TRUE(message.starts_with(b.message)) << message;
  }
  // Three readable documents made three requests, so the refused ones were stopped before anything
  // was sent.
  EXPECT_EQ(fake.seen().size(), 3u);
}

TEST(AiDocumentText, IsCutByCharactersAndTextFilesAreReadOnlyInPart) {
  TempFolder tmp;
  std::string wide;
  for (int i = 0; i < 80'000; ++i) wide += "é";  // 2 bytes each
  test::write_file(tmp.path() / "long.txt", wide);
  auto text = ai::ai_document_text(tmp.path() / "long.txt");
  ASSERT_TRUE(text);
  // 120,000 bytes are 60,000 characters of two bytes each. A limit counted in bytes would have
  // kept only 30,000 of them.
  EXPECT_EQ(*text, wide.substr(0, 120'000));
  // Past the part that is read, nothing is looked at.
  test::write_file(tmp.path() / "tail.txt", std::string(300'000, 'a') + "\xff");
  // The bad byte is at offset 300,000. Read as a whole, the file would be refused as invalid
  // UTF-8, so a success shows that reading stops before it.
  auto tail = ai::ai_document_text(tmp.path() / "tail.txt");
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->size(), 60'000u);
}

TEST_F(AiTest, AProjectQuestionCarriesItsDashboardAndBillsAndNeedsItsAccess) {
  Json project = create_project("P1");
  std::int32_t id = project["id"];
  make_ready();
  ok("ai_ask", {{"projectId", id}, {"question", "Q"}});
  const std::string text = user_text();
  EXPECT_TRUE(text.starts_with("Project: P1 \u2014 ")) << text;
  EXPECT_NE(text.find("\nOriginal contract: 0.00\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nSummary:\n- The original contract of "), std::string::npos) << text;
  // find gives the largest possible value for missing text, so this would also hold with no bills
  // at all; the next line rules that out.
  EXPECT_LT(text.find("\nAttention points:\n"), text.find("\nBills:\n")) << text;
  EXPECT_NE(text.find("\nBills:\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nIPA & IPC summary:\nNo. | Cut-off | Status | "), std::string::npos) << text;

  std::int32_t outsider = add_user("site1", {"site"});
  sign_in(outsider);
  // Settings, consent and key belong to each user, so the outsider needs a set too. Without it the
  // refusal would be about the assistant being switched off and not about the project.
  make_ready();
  Json refused = error("ai_ask", {{"projectId", id}, {"question", "Q"}});
  EXPECT_EQ(refused["kind"], "forbidden");
  // The single request is the one made before the outsider signed in.
  EXPECT_EQ(fake.seen().size(), 1u);
}

TEST_F(AiTest, TheKeyIsInNoReplyRowOrDiagnostics) {
  state.log_dir = tmp.path() / "logs";
  std::filesystem::create_directories(state.log_dir);
  // Puts a log in place, so the folder is not empty when the diagnostics are exported.
  test::write_file(state.log_dir / "korvata.log", "a log line\n");
  make_ready();
  fake.answer(401, R"({"error":{"message":"bad key"}})");
  // The failed question is included because its request did carry the key.
  std::string replies = ok("get_ai_settings").dump() + error("ai_ask", {{"question", "Q"}}).dump() +
                        ok("get_user_settings").dump();
  EXPECT_EQ(replies.find(kKey), std::string::npos);
  // In SQLite, joining NULL to a text gives NULL, so without coalesce a row with only one of the
  // two values would drop out of the search.
  EXPECT_EQ(sql("SELECT count(*) FROM audit_events WHERE instr(coalesce(after, '') || coalesce(before, ''), '" +
                std::string(kKey) + "')"), "0");
  // Closing moves the write-ahead log into the database file, so the search below covers the
  // latest rows too; before that they might be in the log alone.
  close_workspace_file(state);
  EXPECT_EQ(test::file_text(file("Test.kvxdb")).find(kKey), std::string::npos);
  ok("export_diagnostics", {{"path", file("diag.zip").string()}});
  EXPECT_EQ(test::file_text(file("diag.zip")).find(kKey), std::string::npos);
}

TEST_F(AiTest, SlowAnswersHoldNoWorkspaceConnection) {
  Json project = create_project("P1");
  make_ready();
  // Answers now wait for release(), which keeps all the questions under way at the same time.
  fake.hold();
  Dispatcher dispatcher(state, command_table());
  CommandRunner runner(dispatcher);
  std::vector<std::future<Reply>> asks;
  for (int i = 0; i < 4; ++i) {
    // A promise cannot be copied, so the callback shares it through a pointer, which also keeps it
    // alive after this round of the loop.
    auto promise = std::make_shared<std::promise<Reply>>();
    asks.push_back(promise->get_future());
    runner.submit("ai_ask", {{"question", "Q"}}, [promise](Reply r) { promise->set_value(std::move(r)); });
  }
  // Waits until all four questions have reached the provider; otherwise the next call might run
  // before they could get in its way.
  ASSERT_TRUE(fake.wait_for_waiting(4));
  // If a waiting question kept its connection, this command could find none free and would not
  // finish while the answers are held.
  Reply boq = runner.call("load_boq", {{"projectId", project["id"]}});
  EXPECT_EQ(boq.status, Reply::Status::Ok) << boq.value.dump();
  // Must come before the futures are read, as get() blocks until the provider has answered.
  fake.release();
  for (auto& a : asks) EXPECT_EQ(a.get().value, "fine");
}

}  // namespace
}  // namespace kv::testing
