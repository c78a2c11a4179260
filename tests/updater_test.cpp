/*
 * Exercises the updater from parsing keys and signatures up to replacing a program file on disk.
 * TestKey makes a fresh key pair and writes signature files with it, ReleaseServer serves a feed
 * and a package over loopback HTTP, and InstallTest joins both with a temporary folder holding an
 * old program. Parsing, version order, feed reading and URL rules are checked as tables of cases
 * without a network. The fixture tests first call offer(), then check_for_update() or
 * UpdateService::check() to fetch the feed, and then install, which downloads the package and
 * verifies it against the configured key.
 */
#include <gtest/gtest.h>

#include <sodium.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <httplib.h>

#include "shell/updater.hpp"
#include "support/temp_dir.hpp"

namespace kv {
namespace {

// Encodes with the standard padded alphabet. The length macro counts a terminating NUL, so the
// buffer starts one byte longer than the text.
std::string b64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // Drops the NUL that sodium wrote. Left in, it would end up inside the concatenated key and
  // signature lines.
  out.resize(out.size() - 1);
  return out;
}

// Builds the string from pointer and length, because keys and hashes may hold zero bytes that
// would cut short a C string.
std::string bytes_of(const unsigned char* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// A minisign key pair made for the test, and signatures in both algorithms.
struct TestKey {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  // Random per key and written into both the public key and its signatures, so a signature from
  // another TestKey can be told apart by its ID before any cryptography.
  unsigned char id[8];

  TestKey() {
    // sodium_init() returns 1 when the library is already initialised, which happens as soon as a
    // test makes a second TestKey, so any value from 0 up is accepted.
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
    randombytes_buf(id, sizeof id);
  }

  // The encoded blob is 2 tag bytes, 8 ID bytes and 32 key bytes: 42 bytes, which become 56 base64
  // characters.
  std::string key_line() const { return b64("Ed" + bytes_of(id, 8) + bytes_of(pk, 32)); }
  std::string pub_file() const { return "untrusted comment: minisign public key: TEST\n" + key_line() + "\n"; }

  // Returns a four-line signature file: an untrusted comment, the base64 of tag, key ID and
  // signature, the trusted comment, and the base64 of the global signature. The tag is "Ed" when
  // the data itself is signed and "ED" when its hash is.
  std::string sign(std::string_view data, bool prehashed = false, std::string trusted = "timestamp:1 file:korvata") const {
    std::string message(data);
    // In prehashed mode the signed message is the 64-byte BLAKE2b digest, not the data, so a
    // verifier must pick the mode from the tag.
    if (prehashed) {
      unsigned char hash[64];
      crypto_generichash(hash, 64, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
      message = bytes_of(hash, 64);
    }
    unsigned char sig[64];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk);
    // The global signature covers the first signature followed by the trusted comment without its
    // label. This binds the comment to the file, so editing the comment alone breaks verification.
    std::string global_message = bytes_of(sig, 64) + trusted;
    unsigned char global[64];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                         global_message.size(), sk);
    return "untrusted comment: signature from minisign secret key\n" + b64((prehashed ? "ED" : "Ed") + bytes_of(id, 8) +
                                                                            bytes_of(sig, 64)) +
           "\ntrusted comment: " + trusted + "\n" + b64(bytes_of(global, 64)) + "\n";
  }
};

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

TEST(Updater, ReadsPublicKeysInEveryWrittenForm) {
  TestKey k;
  // The four forms are the key file, base64 of the whole file, the bare key line, and the file
  // with stray whitespace around it. All must give the same key bytes and ID.
  for (const std::string& text : {k.pub_file(), b64(k.pub_file()), k.key_line(), "  " + k.pub_file() + "\n\n"}) {
    auto key = parse_minisign_public_key(text);
    ASSERT_TRUE(key) << text;
    EXPECT_EQ(0, std::memcmp(key->key.data(), k.pk, 32));
    EXPECT_EQ(0, std::memcmp(key->key_id.data(), k.id, 8));
  }
  // Among the bad inputs, "Ed short" has the right tag but too few bytes, and the "EX" blob has
  // the right 42 bytes but an unknown tag, so length and tag are each tested alone.
  for (const std::string& text : {std::string(), std::string("not base64!"), b64("Ed short"),
                                  std::string("untrusted comment: only one line\n"), b64("EX" + std::string(40, 'a'))}) {
    auto key = parse_minisign_public_key(text);
    ASSERT_FALSE(key) << text;
    EXPECT_EQ(key.error().message, "The update key is not a minisign public key.");
  }
}

TEST(Updater, TheBuildsOwnKeyIsAMinisignKey) {
  UpdaterConfig config = updater_config_from_environment();
  // The variable replaces the built-in key, so the checks below would judge the override and not
  // the key shipped in the build.
  if (std::getenv("KORVATA_UPDATE_PUBKEY")) GTEST_SKIP() << "key overridden";
  EXPECT_EQ(config.public_key.size(), 152u);
  EXPECT_TRUE(parse_minisign_public_key(config.public_key));
  EXPECT_EQ(config.current_version, "0.5.0");
}

TEST(Updater, VerifiesSignaturesAndRefusesEveryTampering) {
  TestKey k, other;
  auto key = *parse_minisign_public_key(k.pub_file());
  const std::string data = "the package bytes";
  const std::string another = "another key.";
  const std::string invalid = "signature is not valid.";

  std::string tampered_comment = k.sign(data);
  // Both texts are 12 characters long and the base64 lines stay untouched, so the signature over
  // the data still matches and the global signature alone must catch the change.
  tampered_comment.replace(tampered_comment.find("file:korvata"), 12, "file:evilapp");

  struct Case {
    const char* name;
    std::string data, signature;
    std::string error_part;  // empty: verifies
  } cases[] = {
      {"pure Ed25519", data, k.sign(data), ""},
      {"prehashed BLAKE2b-512", data, k.sign(data, true), ""},
      {"signature as base64 of the file", data, b64(k.sign(data, true)), ""},
      {"one byte changed", "the package byteZ", k.sign(data), invalid},
      {"prehashed, one byte changed", "the package byteZ", k.sign(data, true), invalid},
      {"signed by another key", data, other.sign(data), another},
      {"trusted comment changed", data, tampered_comment, invalid},
  };
  for (const auto& c : cases) {
    auto sig = parse_minisign_signature(c.signature);
    ASSERT_TRUE(sig) << c.name;
    auto verified = verify_minisign(c.data, *sig, key);
    if (c.error_part.empty()) {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on a successful result.
      EXPECT_TRUE(verified) << c.name << ": " << verified.error().message;
    } else {
      ASSERT_FALSE(verified) << c.name;
      EXPECT_NE(verified.error().message.find(c.error_part), std::string::npos) << c.name;
      EXPECT_TRUE(verified.error().message.ends_with("Nothing was installed.")) << c.name;
    }
  }
  // These must fail at parsing, before verification. "AAAA" decodes to just 3 bytes, and the first
  // 60 characters of a real file hold its 54-character first line and 6 characters of base64.
  for (const std::string& text : {std::string("garbage"), std::string("untrusted comment: x\nAAAA\n"),
                                  k.sign(data).substr(0, 60)}) {
    EXPECT_FALSE(parse_minisign_signature(text)) << text;
  }
}

// Parts compare as numbers, so 0.10.0 is above 0.9.9 and beta.2 is below beta.10. A missing part
// counts as 0, a pre-release ranks below its release, and build metadata and a leading v are
// ignored. The result must be exactly -1, 0 or 1.
TEST(Updater, OrdersVersions) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"0.5.0", "0.5.0", 0},        {"0.6.0", "0.5.0", 1},       {"0.5.1", "0.5.0", 1},
      {"0.10.0", "0.9.9", 1},       {"1.0", "1.0.0", 0},         {"v0.6.0", "0.5.0", 1},
      {"0.5.0-beta.1", "0.5.0", -1}, {"0.5.0-beta.2", "0.5.0-beta.10", -1}, {"0.5.0-rc.1", "0.5.0-beta.9", 1},
      {"0.5.0+build.7", "0.5.0", 0}, {"0.4.9", "0.5.0", -1},
  };
  for (const auto& c : cases) {
    auto order = compare_versions(c.a, c.b);
    ASSERT_TRUE(order) << c.a << " " << c.b;
    EXPECT_EQ(*order, c.order) << c.a << " vs " << c.b;
  }
  // Rejected here are, among others, an empty part (1..2), five parts and a part that is not a
  // number (1.x).
  for (const char* bad : {"", "abc", "1..2", "1.2.3.4.5", "1.x"}) EXPECT_FALSE(compare_versions(bad, "0.5.0")) << bad;
}

TEST(Updater, ReadsTheFeed) {
  // Has to match the platform name the updater itself looks up, otherwise the per-platform case
  // would find no package.
  const std::string platform =
#if defined(__aarch64__)
      "linux-aarch64";
#else
      "linux-x86_64";
#endif
  struct Case {
    const char* name;
    Json feed;
    std::string outcome;  // "none", "url:<url>", or the error text
  } cases[] = {
      {"newer, flat", {{"version", "0.6.0"}, {"notes", "Faster"}, {"pub_date", "2026-02-01"}, {"url", "https://x/p"}, {"signature", "s"}}, "url:https://x/p"},
      {"same version", {{"version", "0.5.0"}, {"url", "https://x/p"}, {"signature", "s"}}, "none"},
      {"older, even without a package", {{"version", "0.4.0"}}, "none"},
      {"newer, per platform", {{"version", "0.6.0"}, {"platforms", {{platform, {{"url", "https://x/q"}, {"signature", "s"}}}}}}, "url:https://x/q"},
      {"newer, other platform only", {{"version", "0.6.0"}, {"platforms", {{"windows-x86_64", {{"url", "https://x/q"}, {"signature", "s"}}}}}},
       "The update feed is not valid: no package for this computer."},
      {"no version", {{"url", "https://x/p"}}, "The update feed is not valid: it names no version."},
      {"unreadable version", {{"version", "soon"}}, "The update feed is not valid: the version \"soon\" cannot be read."},
      {"not an object", Json::array(), "The update feed is not valid: it is not a JSON object."},
  };
  for (const auto& c : cases) {
    // There are three outcomes to tell apart: an error, a success holding nothing, and a success
    // holding a release. Hence r is tested first and *r after it.
    auto r = release_from_feed(c.feed, "0.5.0");
    if (c.outcome == "none") {
      ASSERT_TRUE(r) << c.name;
      EXPECT_FALSE(*r) << c.name;
    } else if (c.outcome.starts_with("url:")) {
      ASSERT_TRUE(r && *r) << c.name;
      EXPECT_EQ((*r)->url, c.outcome.substr(4)) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().message, c.outcome) << c.name;
    }
  }
  // The page gets pub_date under the name "date", and neither the URL nor the signature is passed
  // on to it.
  auto full = release_from_feed(cases[0].feed, "0.5.0");
  EXPECT_EQ(release_to_page(**full), (Json{{"version", "0.6.0"}, {"date", "2026-02-01"}, {"notes", "Faster"}}));
}

TEST(Updater, FetchesOnlyOverHttpsOrFromThisComputer) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://updates.korvata.app/latest.json", true}, {"http://127.0.0.1:8080/feed", true},
      {"http://localhost/feed", true},                    {"http://[::1]:9/x", true},
      {"http://updates.korvata.app/latest.json", false},  {"http://127.0.0.1.evil.test/x", false},
      {"http://localhost.evil.test/x", false},            {"file:///etc/passwd", false},
      {"ftp://x/y", false},                               {"https://", false},
  };
  for (const auto& c : cases) EXPECT_EQ(update_url_allowed(c.url), c.allowed) << c.url;
}

// A release server on 127.0.0.1 run by the test: the feed and its package.
struct ReleaseServer {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  // The handlers read feed and package on server threads without a lock, so a test must change
  // them while no request is running.
  std::string feed;
  std::string package;

  ReleaseServer() {
    server.Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(feed, "application/json");
    });
    server.Get("/korvata", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(package, "application/octet-stream");
    });
    // Binding comes before the thread starts, so the port is already known when base() builds the
    // first URL.
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
  }
  ~ReleaseServer() {
    // stop() makes the listening call return so that join() can finish. The join must come before
    // the members are destroyed, since the thread uses server and a joinable std::thread
    // terminates the program on destruction.
    server.stop();
    thread.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

  // Publishes a feed for whatever signature it is given, valid or not. It does not touch package,
  // so a test signs the current package bytes itself.
  void offer(const std::string& version, const std::string& signature) {
    feed = Json{{"version", version},
                {"notes", "Signed test release"},
                {"pub_date", "2026-02-01T00:00:00Z"},
                {"url", base() + "/korvata"},
                {"signature", b64(signature)}}
               .dump();
  }
};

struct InstallTest : ::testing::Test {
  TestKey key;
  ReleaseServer releases;
  test::TempDir dir;
  // Built from dir, so it must be declared after it: members are initialised in declaration order.
  std::filesystem::path target = dir / "korvata";
  UpdaterConfig config;

  void SetUp() override {
    config = {releases.base() + "/latest.json", b64(key.pub_file()), "0.5.0"};
    releases.package = std::string(300000, 'k') + "new program";
    // The old file then gets mode 0751, which a newly created file would hardly have by default,
    // so a replacement that lost the mode would show.
    write_file(target, "old program");
    ::chmod(target.c_str(), 0751);
  }

  // Lists the whole folder so that tests notice a leftover temporary download beside the program.
  // The order is unspecified, which does not matter while one name is expected.
  std::vector<std::string> folder() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
    return names;
  }
};

TEST_F(InstallTest, AValidSignatureReplacesTheProgramFileWithProgress) {
  releases.offer("0.6.0", key.sign(releases.package, true));
  auto release = check_for_update(config);
  ASSERT_TRUE(release) << release.error().message;
  ASSERT_TRUE(*release);
  EXPECT_EQ((*release)->version, "0.6.0");
  EXPECT_EQ((*release)->notes, "Signed test release");

  std::optional<std::uint64_t> total;
  std::uint64_t received = 0;
  int started = 0, finished = 0;
  auto installed = install_release(config, **release, target, [&](const DownloadEvent& e) {
    // The comma keeps both actions under the one if; a semicolon there would overwrite total on
    // every event.
    if (e.kind == DownloadEvent::Kind::Started) ++started, total = e.content_length;
    if (e.kind == DownloadEvent::Kind::Progress) received += e.chunk_length;
    if (e.kind == DownloadEvent::Kind::Finished) ++finished;
  });
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(read_file(target), releases.package);
  struct stat st {};
  ::stat(target.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(started, 1);
  EXPECT_EQ(finished, 1);
  // An empty optional never equals a number, so this also fails if no content length was reported.
  EXPECT_EQ(total, releases.package.size());
  EXPECT_EQ(received, releases.package.size());
  EXPECT_EQ(folder(), std::vector<std::string>{"korvata"});
}

// The first case uses the configured key on other bytes, so the ID matches and the signature
// fails. The second signs the right bytes with a key of another ID, which gives a different
// message.
TEST_F(InstallTest, ABadSignatureInstallsNothing) {
  TestKey stranger;
  struct Case {
    const char* name;
    std::string signature;
    std::string message;
  } cases[] = {
      {"signature of other bytes", key.sign("something else"),
       "The update's signature is not valid. Nothing was installed."},
      {"signed with a stranger's key", stranger.sign(releases.package),
       "The update was signed with another key. Nothing was installed."},
  };
  for (const auto& c : cases) {
    releases.offer("0.6.0", c.signature);
    auto release = check_for_update(config);
    // The check still succeeds with a bad signature, because the refusal comes at install time.
    ASSERT_TRUE(release && *release) << c.name;
    auto installed = install_release(config, **release, target, nullptr);
    ASSERT_FALSE(installed) << c.name;
    EXPECT_EQ(installed.error().message, c.message) << c.name;
    EXPECT_EQ(read_file(target), "old program") << c.name;
    EXPECT_EQ(folder(), std::vector<std::string>{"korvata"}) << c.name;
  }
}

// install() takes no release, so it depends on what the preceding check() found. After a check
// that found nothing it fails with the up-to-date message, and a later check with a newer version
// makes it work.
TEST_F(InstallTest, TheServiceInstallsWhatItOfferedAndSaysWhenUpToDate) {
  UpdateService service(config, target);
  releases.offer("0.5.0", key.sign(releases.package));
  auto none = service.check();
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->is_null());
  auto nothing = service.install(nullptr);
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().message, "Korvata is up to date.");

  releases.offer("0.7.1", key.sign(releases.package));
  auto offered = service.check();
  ASSERT_TRUE(offered);
  EXPECT_EQ((*offered)["version"], "0.7.1");
  ASSERT_TRUE(service.install(nullptr));
  EXPECT_EQ(read_file(target), releases.package);
}

TEST_F(InstallTest, ServerFailuresAreReported) {
  struct Case {
    const char* name;
    std::string feed_url;
    std::string message;
  } cases[] = {
      {"missing feed", releases.base() + "/nope.json", "The update server answered HTTP 404."},
      {"plain http elsewhere", "http://updates.korvata.app/latest.json", "Updates are only fetched over https."},
      {"nobody listening", "http://127.0.0.1:1/latest.json", "Could not reach the update server: "},
  };
  for (const auto& c : cases) {
    UpdaterConfig broken = config;
    // Changes a copy, because the fixture's own config must still reach the running server for the
    // malformed feed at the end.
    broken.feed_url = c.feed_url;
    auto r = check_for_update(broken);
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().message.starts_with(c.message)) << c.name << ": " << r.error().message;
    // The quiet check at sign-in finds no update and says nothing; the check a user asks for reports it.
    UpdateService service(broken, target);
    auto quiet = service.check(true);
    ASSERT_TRUE(quiet) << c.name;
    EXPECT_TRUE(quiet->is_null()) << c.name;
    EXPECT_FALSE(service.check()) << c.name;
  }
  releases.feed = "{not json";
  auto r = check_for_update(config);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "The update feed is not valid: it is not JSON.");
}

TEST(Updater, PageEventsCarryTheDownloadProgress) {
  EXPECT_EQ(download_event_to_page({DownloadEvent::Kind::Started, 1234}), (Json{{"event", "Started"}, {"contentLength", 1234}}));
  // An unknown length must reach the page as an explicit null and not as a missing field.
  EXPECT_EQ(download_event_to_page({DownloadEvent::Kind::Started, std::nullopt}),
            (Json{{"event", "Started"}, {"contentLength", nullptr}}));
  EXPECT_EQ(download_event_to_page({DownloadEvent::Kind::Progress, std::nullopt, 64}),
            (Json{{"event", "Progress"}, {"chunkLength", 64}}));
  EXPECT_EQ(own_arguments().empty(), false);
  EXPECT_TRUE(std::filesystem::exists(own_executable()));
}

}  // namespace
}  // namespace kv
