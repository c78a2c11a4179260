/*
 * Fetches a JSON release feed with libcurl and, when it names a newer version, downloads the
 * package, verifies its minisign signature with libsodium and renames it over the target file.
 * UpdateService ties the steps together: check keeps the release it found in offered_, and install
 * works on a copy of it, or reads the feed itself when none is kept. The mutex guards offered_ and
 * installing_ and is not held during network or disk work. Installing changes the file on disk;
 * the running process keeps its old image until restart_process replaces it.
 */
#include "shell/updater.hpp"

#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <spdlog/spdlog.h>

#include "base/json_parse.hpp"
#include "base/opt_json.hpp"
#include "base/version.hpp"
#include "shell/updater_config.hpp"

extern char** environ;

namespace kv {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::size_t kFeedLimit = 1 << 20;                 // 1 MiB
constexpr std::uint64_t kPackageLimit = 1ull << 30;         // 1 GiB
constexpr const char* kNothingInstalled = " Nothing was installed.";

// A variable that is set but empty counts as unset, so the fallback applies.
std::string env_or(const char* name, std::string_view fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::string(fallback);
}

// The casts matter: isspace is undefined for a negative char, which bytes above 127 can be.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::optional<std::string> base64_decode(std::string_view text) {
  if (sodium_init() < 0) return std::nullopt;
  // Base64 turns four characters into at most three bytes, so the text's own length is always room
  // enough.
  std::string out(text.size(), '\0');
  size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at the first character it cannot read and still reports
  // success. Comparing end with the end of the text is what refuses trailing junk.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        " \t\r\n", &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

// The views point into the text, which must outlive them. A final newline adds no empty line:
// "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The text of a minisign file, whether given as is or as base64 of it.
std::optional<std::string> minisign_file_text(std::string_view text) {
  // The plain form is tried first. Decoded text must also start with the untrusted comment line,
  // so a bare base64 key gives nullopt here and is left to the caller.
  text = trim(text);
  if (starts_with(text, kUntrusted)) return std::string(text);
  auto decoded = base64_decode(text);
  if (decoded && starts_with(*decoded, kUntrusted)) return decoded;
  return std::nullopt;
}

CommandError bad_signature() {
  return CommandError::invalid(std::string("The update's signature is not valid.") + kNothingInstalled);
}

std::string platform_key() {
#if defined(__APPLE__)
  std::string os = "darwin";
#elif defined(_WIN32)
  std::string os = "windows";
#else
  std::string os = "linux";
#endif
#if defined(__aarch64__)
  return os + "-aarch64";
#else
  return os + "-x86_64";
#endif
}

// --- Versions --------------------------------------------------------------

struct Version {
  std::vector<std::uint64_t> core;
  std::vector<std::string> pre;  // empty: a release
};

std::optional<std::uint64_t> number(std::string_view s) {
  // Eighteen digits always fit in 64 bits, so stoull cannot overflow and throw.
  if (s.empty() || s.size() > 18 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoull(std::string(s));
}

// Always returns at least one part. Empty parts are kept, so "1..2" gives "1", "" and "2", and
// parse_version can refuse it.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t cut = s.find(sep);
    parts.push_back(s.substr(0, cut));
    if (cut == std::string_view::npos) return parts;
    s.remove_prefix(cut + 1);
  }
}

std::optional<Version> parse_version(std::string_view text) {
  text = trim(text);
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  // Build metadata after '+' takes no part in the order, so "1.2.3+7" equals "1.2.3". It is cut
  // before the search for the dash, since it may hold dashes itself.
  text = text.substr(0, text.find('+'));
  size_t dash = text.find('-');
  Version v;
  auto core = split(text.substr(0, dash), '.');
  if (core.size() > 4) return std::nullopt;
  for (auto part : core) {
    auto n = number(part);
    if (!n) return std::nullopt;
    v.core.push_back(*n);
  }
  // Padding to four numbers makes "1.2" equal to "1.2.0" and lets compare_versions walk both cores
  // with one index.
  v.core.resize(4, 0);
  if (dash != std::string_view::npos) {
    for (auto id : split(text.substr(dash + 1), '.')) {
      // "1.2.3-" ends up here: the split yields one empty identifier, so the version is unreadable
      // rather than a release.
      if (id.empty()) return std::nullopt;
      v.pre.emplace_back(id);
    }
  }
  return v;
}

int compare_pre(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // An empty list means a release, which sorts after its pre-releases. Two empty lists are equal.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    auto na = number(a[i]), nb = number(b[i]);
    // Numbers compare by value, so "beta.2" comes before "beta.10", which a text comparison would
    // reverse.
    if (na && nb) {
      if (*na != *nb) return *na < *nb ? -1 : 1;
    } else if (na || nb) {
      return na ? -1 : 1;  // numeric identifiers sort first
    } else if (int c = a[i].compare(b[i]); c != 0) {
      return c < 0 ? -1 : 1;
    }
  }
  // All shared identifiers are equal here, so the shorter list comes first: "beta" before
  // "beta.1".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// --- HTTP ----------------------------------------------------------------------

void init_curl() {
  static std::once_flag once;
  // curl_global_init is to run once, before the first handle is made; call_once also holds back
  // other threads until it is done.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Download {
  std::string body;
  std::uint64_t limit = 0;
  bool too_large = false;
  bool started = false;
  CURL* curl = nullptr;
  const DownloadProgress* progress = nullptr;

  void start() {
    // Called for each chunk and once more after the transfer; the flag keeps Started to a single
    // report.
    if (started) return;
    started = true;
    if (!progress || !*progress) return;
    // curl reports -1 when the server gave no length, and content_length then stays empty.
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    DownloadEvent e{DownloadEvent::Kind::Started};
    if (length >= 0) e.content_length = static_cast<std::uint64_t>(length);
    (*progress)(e);
  }
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* d = static_cast<Download*>(user);
  size_t n = size * count;
  d->start();
  // Checked before appending, so the body never grows past the limit, even when the server
  // announced no length or a wrong one.
  if (d->body.size() + n > d->limit) {
    d->too_large = true;
    // Returning less than n makes curl stop the transfer with a write error. http_get tells this
    // case apart by too_large.
    return 0;
  }
  d->body.append(data, n);
  if (d->progress && *d->progress) (*d->progress)(DownloadEvent{DownloadEvent::Kind::Progress, std::nullopt, n});
  return n;
}

Result<std::string> http_get(std::string_view url, std::uint64_t limit, const DownloadProgress* progress) {
  if (!update_url_allowed(url)) return fail(CommandError::invalid("Updates are only fetched over https."));
  init_curl();
  CURL* curl = curl_easy_init();
  if (!curl) return fail(CommandError::database("Could not reach the update server: the HTTP client did not start."));
  Download d;
  d.limit = limit;
  d.curl = curl;
  d.progress = progress;
  std::string address(url);
  char error[CURL_ERROR_SIZE] = {};
  std::string agent = "Korvata/" + std::string(kAppVersion);
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // The first address may be http on this computer, but a redirect may lead to https alone.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
  // There is no limit on the total time, so a large package over a slow line can still finish.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);  // give up after 60 s without data
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  // Keeps curl from using signals for its timeouts, which would be a hazard in a process with
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &d);
  CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // Must come before the cleanup, because start reads the length from the handle.
  if (code == CURLE_OK && status == 200) d.start();  // an empty body still starts
  curl_easy_cleanup(curl);
  // Tested before the curl code: the aborted transfer also carries a write error, which would be
  // reported as an unreachable server.
  if (d.too_large) return fail(CommandError::invalid("The update is larger than expected."));
  if (code != CURLE_OK) {
    // The buffer holds curl's detailed message, but it can stay empty; the general text for the
    // code then stands in.
    std::string why = error[0] ? std::string(error) : std::string(curl_easy_strerror(code));
    return fail(CommandError::database("Could not reach the update server: " + why));
  }
  if (status != 200) {
    return fail(CommandError::database("The update server answered HTTP " + std::to_string(status) + "."));
  }
  return std::move(d.body);
}

CommandError file_error(const std::string& what) {
  return CommandError::database("Could not install the update: " + what + ": " + std::strerror(errno));
}

// Writes `bytes` to `temp` beside the target and renames it over the target.
Result<void> replace_file(const std::filesystem::path& target, const std::string& bytes) {
  // A bare file name has no parent, so the current folder is used. The temporary file must share
  // the target's folder, because rename cannot cross file systems and is atomic within one.
  std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  unsigned char tag[6];
  randombytes_buf(tag, sizeof tag);
  // Six bytes make twelve hex digits, plus the terminating null.
  char hex[13];
  sodium_bin2hex(hex, sizeof hex, tag, sizeof tag);
  std::filesystem::path temp = folder / ("." + target.filename().string() + ".update-" + hex);

  // Used when the target does not exist yet; otherwise the new file takes over the old one's
  // permission bits.
  mode_t mode = 0755;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

  // O_EXCL refuses a name that already exists. The file stays private to its owner and not
  // executable until its content is complete.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(file_error("cannot create " + temp.string()));
  auto abandon = [&](const std::string& what) {
    // The error text is built first, because close and unlink may overwrite errno.
    CommandError e = file_error(what);
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(std::move(e));
  };
  for (size_t done = 0; done < bytes.size();) {
    // A write may take fewer bytes than asked, so the loop goes on from the count reached; an
    // interrupted call is simply repeated.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon("cannot write " + temp.string());
    }
    done += size_t(n);
  }
  if (::fchmod(fd, mode) != 0) return abandon("cannot set the permissions of " + temp.string());
  // The content must be on disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (::fsync(fd) != 0) return abandon("cannot sync " + temp.string());
  // Does not go through abandon, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    CommandError e = file_error("cannot close " + temp.string());
    ::unlink(temp.c_str());
    return fail(std::move(e));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    CommandError e = file_error("cannot replace " + target.string());
    ::unlink(temp.c_str());
    return fail(std::move(e));
  }
  // Past the rename the update is in place, so a folder that cannot be opened does not turn it
  // into a failure.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);  // the rename itself; a failure here cannot undo it
    ::close(dir);
  }
  return ok();
}

}  // namespace

UpdaterConfig updater_config_from_environment() {
  return UpdaterConfig{env_or("KORVATA_UPDATE_FEED", kUpdateFeed), env_or("KORVATA_UPDATE_PUBKEY", kUpdatePublicKey),
                       std::string(kAppVersion)};
}

Json release_to_page(const Release& release) {
  return Json{{"version", release.version}, {"date", release.date}, {"notes", release.notes}};
}

Result<MinisignKey> parse_minisign_public_key(std::string_view text) {
  const CommandError bad = CommandError::invalid("The update key is not a minisign public key.");
  std::string line(trim(text));
  if (auto file = minisign_file_text(text)) {
    auto lines = lines_of(*file);
    if (lines.size() < 2) return fail(bad);
    line = std::string(trim(lines[1]));
  }
  auto blob = base64_decode(line);
  // The blob is 42 bytes: the two letters "Ed", 8 bytes of key id and 32 bytes of key. The offsets
  // 2 and 10 below follow from that.
  if (!blob || blob->size() != 42 || blob->substr(0, 2) != "Ed") return fail(bad);
  MinisignKey key;
  std::memcpy(key.key_id.data(), blob->data() + 2, 8);
  std::memcpy(key.key.data(), blob->data() + 10, 32);
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  const CommandError bad = CommandError::invalid("The update's signature could not be read.");
  auto file = minisign_file_text(text);
  if (!file) return fail(bad);
  auto lines = lines_of(*file);
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature.
  if (lines.size() < 4 || !starts_with(lines[2], kTrusted)) return fail(bad);
  auto sig = base64_decode(trim(lines[1]));
  auto global = base64_decode(trim(lines[3]));
  // The signature blob is 74 bytes: 2 of algorithm, 8 of key id, 64 of signature. The global
  // signature is the bare 64.
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return fail(bad);
  std::string alg = sig->substr(0, 2);
  if (alg != "Ed" && alg != "ED") return fail(bad);
  MinisignSignature s;
  s.prehashed = alg == "ED";
  std::memcpy(s.key_id.data(), sig->data() + 2, 8);
  std::memcpy(s.signature.data(), sig->data() + 10, 64);
  // Not trimmed, because the global signature covers these exact bytes; a stray space removed here
  // would make verify_minisign fail.
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::memcpy(s.global_signature.data(), global->data(), 64);
  return s;
}

Result<void> verify_minisign(std::string_view data, const MinisignSignature& sig, const MinisignKey& key) {
  if (sodium_init() < 0) return fail(CommandError::database("The signature library did not start."));
  // The ids only give a clearer message for a wrong key; the proof is in the two signature checks
  // that follow.
  if (sig.key_id != key.key_id) {
    return fail(CommandError::invalid(std::string("The update was signed with another key.") + kNothingInstalled));
  }
  const auto* message = reinterpret_cast<const unsigned char*>(data.data());
  unsigned long long length = data.size();
  unsigned char hash[crypto_generichash_BYTES_MAX];
  if (sig.prehashed) {
    // The hash takes the full 64 bytes, which is BLAKE2b-512; any other length would give a
    // different digest and no match.
    crypto_generichash(hash, sizeof hash, message, length, nullptr, 0);
    message = hash;
    length = sizeof hash;
  }
  if (crypto_sign_verify_detached(sig.signature.data(), message, length, key.key.data()) != 0) {
    return fail(bad_signature());
  }
  // The global signature covers the 64 raw signature bytes followed directly by the comment, which
  // ties the comment to this very file.
  std::string global(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  global += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(), reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key.key.data()) != 0) {
    return fail(bad_signature());
  }
  return ok();
}

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto va = parse_version(a), vb = parse_version(b);
  if (!va || !vb) return std::nullopt;
  for (size_t i = 0; i < va->core.size(); ++i) {
    if (va->core[i] != vb->core[i]) return va->core[i] < vb->core[i] ? -1 : 1;
  }
  return compare_pre(va->pre, vb->pre);
}

Result<std::optional<Release>> release_from_feed(const Json& feed, std::string_view current) {
  auto bad = [](std::string_view why) {
    return fail(CommandError::invalid("The update feed is not valid: " + std::string(why)));
  };
  if (!feed.is_object()) return bad("it is not a JSON object.");
  if (!feed.contains("version") || !feed["version"].is_string()) return bad("it names no version.");
  Release r;
  r.version = feed["version"].get<std::string>();
  auto order = compare_versions(r.version, current);
  if (!order) return bad("the version \"" + r.version + "\" cannot be read.");
  // An equal or older version ends here, before the other fields are read, so a feed without a
  // package is no error for a current installation.
  if (*order <= 0) return std::optional<Release>();

  auto text = [](const Json& object, const char* key) {
    // A field that is missing or not a string reads as empty.
    return object.contains(key) && object[key].is_string() ? object[key].get<std::string>() : std::string();
  };
  r.notes = text(feed, "notes");
  r.date = text(feed, "pub_date");
  r.url = text(feed, "url");
  r.signature = text(feed, "signature");
  // If either top-level field is missing, both are taken from the platform entry, so an address is
  // not paired with the signature of another package.
  if ((r.url.empty() || r.signature.empty()) && feed.contains("platforms") && feed["platforms"].is_object()) {
    const Json& platforms = feed["platforms"];
    std::string key = platform_key();
    if (platforms.contains(key) && platforms[key].is_object()) {
      r.url = text(platforms[key], "url");
      r.signature = text(platforms[key], "signature");
    }
  }
  if (r.url.empty() || r.signature.empty()) return bad("no package for this computer.");
  return std::optional<Release>(std::move(r));
}

bool update_url_allowed(std::string_view url) {
  // The scheme alone is 8 characters, so an address with nothing after it is refused.
  if (starts_with(url, "https://")) return url.size() > 8;
  for (std::string_view host : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
    if (starts_with(url, host)) {
      char next = url.size() > host.size() ? url[host.size()] : '\0';
      if (next == '\0' || next == ':' || next == '/') return true;
    }
  }
  return false;
}

Result<std::optional<Release>> check_for_update(const UpdaterConfig& config) {
  auto body = KV_TRY(http_get(config.feed_url, kFeedLimit, nullptr));
  // Read as arguments are (base/json_parse.hpp): a feed nested or listed past the limits builds no tree.
  ParsedArgs read = parse_args_json(body);
  // A feed past the limits is treated as discarded, so it fails with the same answer as text that
  // is not JSON.
  Json feed = read.past_limit ? Json(Json::value_t::discarded) : std::move(read.value);
  if (feed.is_discarded()) return fail(CommandError::invalid("The update feed is not valid: it is not JSON."));
  return release_from_feed(feed, config.current_version);
}

Result<void> install_release(const UpdaterConfig& config, const Release& release,
                             const std::filesystem::path& target, const DownloadProgress& progress) {
  // Both texts are read before the download, so that a broken key or signature
  // costs no transfer.
  auto key = KV_TRY(parse_minisign_public_key(config.public_key));
  auto signature = KV_TRY(parse_minisign_signature(release.signature));
  auto bytes = KV_TRY(http_get(release.url, kPackageLimit, &progress));
  // Finished means that the transfer is over. The signature check and the replacement still
  // follow, and either can fail.
  if (progress) progress(DownloadEvent{DownloadEvent::Kind::Finished});
  // Must stay ahead of replace_file. Both work on the same bytes in memory, so what is written is
  // exactly what was verified.
  KV_CHECK(verify_minisign(bytes, signature, key));
  KV_CHECK(replace_file(target, bytes));
  spdlog::info("update {} installed into {}", release.version, target.string());
  return ok();
}

// Once the file has been replaced, Linux marks this link's path as deleted, so the first call has
// to come before an install. An unreadable link gives an empty path, which UpdateService::install
// refuses.
std::filesystem::path own_executable() {
  static const std::filesystem::path path = [] {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
  }();
  return path;
}

std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string all = buffer.str();
  std::vector<std::string> args;
  // Each argument ends in a null byte. Empty ones are kept: "a", null, null, "b", null gives "a",
  // "" and "b".
  for (size_t pos = 0; pos < all.size();) {
    size_t end = all.find('\0', pos);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(pos, end - pos));
    pos = end + 1;
  }
  return args;
}

CommandError restart_process(const std::filesystem::path& exe, const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env) {
  spdlog::info("restarting {}", exe.string());
  // execve runs no destructors, so buffered log lines would be lost without this.
  if (auto logger = spdlog::default_logger()) logger->flush();

  // Every descriptor but the standard three goes with the old image: the
  // listening socket, the event streams, the log file.
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    int own = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
      int fd = std::atoi(entry->d_name);
      // Marked to close on exec rather than closed now, so they remain usable if execve fails. The
      // entries "." and ".." read as 0 and are skipped, and closedir takes care of the folder's
      // own descriptor.
      if (fd > 2 && fd != own) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
    ::closedir(dir);
  }

  std::vector<std::string> env_text;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    std::string name(entry.substr(0, entry.find('=')));
    // Inherited entries that env also names are left out, so the new image sees one value for each
    // of them and not two.
    if (!env.count(name)) env_text.emplace_back(entry);
  }
  for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);

  std::vector<char*> argv, envp;
  // The pointers lead into args and env_text, so neither may change from here to execve. Both
  // lists must end in a null pointer.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  ::execve(exe.c_str(), argv.data(), envp.data());
  return CommandError::database(std::string("Could not restart Korvata: ") + std::strerror(errno));
}

UpdateService::UpdateService(UpdaterConfig config, std::filesystem::path target)
    : config_(std::move(config)), target_(std::move(target)) {}

// The feed is fetched without the lock. A failed check leaves the earlier offer in place, while
// one that finds nothing newer clears it.
Result<Json> UpdateService::check(bool quiet) {
  auto found = check_for_update(config_);
  if (!found && quiet) {
    spdlog::debug("update check: {}", found.error().message);
    return Json(nullptr);
  }
  auto release = KV_TRY(std::move(found));
  std::lock_guard lock(mutex_);
  offered_ = release;
  return release ? release_to_page(*release) : Json(nullptr);
}

Result<void> UpdateService::install(const DownloadProgress& progress) {
  std::optional<Release> release;
  {
    std::lock_guard lock(mutex_);
    if (installing_) return fail(CommandError::invalid("An update is already being installed."));
    installing_ = true;
    // A copy, so a check running during the install cannot change the release being installed.
    release = offered_;
  }
  // Clears the flag on every way out, errors included. It is created after the test above, so a
  // refused second call does not clear the flag of the install under way.
  struct Done {
    UpdateService* self;
    ~Done() {
      std::lock_guard lock(self->mutex_);
      self->installing_ = false;
    }
  } done{this};
  if (!release) {
    release = KV_TRY(check_for_update(config_));
    if (!release) return fail(CommandError::invalid("Korvata is up to date."));
  }
  // Tested before the download, so an unknown program file costs no transfer.
  if (target_.empty()) return fail(CommandError::database("Could not install the update: the program file is unknown."));
  return install_release(config_, *release, target_, progress);
}

UpdateService& process_updater() {
  // Built on the first call, so later changes to the environment variables have no effect on this
  // process.
  static UpdateService service(updater_config_from_environment(), own_executable());
  return service;
}

Json download_event_to_page(const DownloadEvent& event) {
  switch (event.kind) {
    case DownloadEvent::Kind::Started:
      return Json{{"event", "Started"},
                  {"contentLength", opt_json(event.content_length)}};
    case DownloadEvent::Kind::Progress:
      return Json{{"event", "Progress"}, {"chunkLength", event.chunk_length}};
    case DownloadEvent::Kind::Finished:
      return Json{{"event", "Finished"}};
  }
  return Json{{"event", "Finished"}};
}

}  // namespace kv
