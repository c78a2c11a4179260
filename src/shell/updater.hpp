#pragma once
// Signed self-update: read the release feed, download the package, check its
// minisign signature against the build's public key, replace our own
// executable, and start it again. The package of this build is the executable
// file itself. Nothing touches the installed file before the signature holds.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace kv {

struct UpdaterConfig {
  std::string feed_url;
  std::string public_key;       // minisign public key (see parse_minisign_public_key)
  std::string current_version;  // ours, "0.5.0"
};

// The build's feed and key, each overridden by KORVATA_UPDATE_FEED and
// KORVATA_UPDATE_PUBKEY when those are set and not empty.
UpdaterConfig updater_config_from_environment();

// One release as the feed offers it.
struct Release {
  std::string version;
  std::string date;  // pub_date as given, may be empty
  std::string notes;
  std::string url;        // the package
  std::string signature;  // minisign signature text of the package
};

// {version, date, notes}: what the page shows of an offered release.
Json release_to_page(const Release& release);

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers BLAKE2b-512 of the file
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};  // over signature + trusted comment
};

// Reads a public key given as the ".pub" file text, as base64 of that text
// (152 characters for a standard file), or as its bare base64 key line.
// Fails with invalid "The update key is not a minisign public key.".
Result<MinisignKey> parse_minisign_public_key(std::string_view text);

// Reads a signature given as the ".sig" file text or as base64 of that text.
// Fails with invalid "The update's signature could not be read.".
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// Checks the file's signature: key id, the signature over the file (or its
// BLAKE2b-512 hash for "ED"), and the global signature over the trusted comment.
// Fails with invalid texts that end "Nothing was installed.".
Result<void> verify_minisign(std::string_view data, const MinisignSignature& signature, const MinisignKey& key);

// Orders release versions "1.2.3", "v1.2.3", "1.2.3-beta.1" (a pre-release
// before its release); negative, zero or positive. nullopt when unreadable.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// The release a feed offers when it is newer than `current`, else nullopt.
// The feed: {version, notes, pub_date, url, signature}; url and signature may
// instead sit under platforms["<os>-<arch>"], as release servers often write them.
// Fails with invalid "The update feed is not valid: …".
Result<std::optional<Release>> release_from_feed(const Json& feed, std::string_view current);

// Only https addresses, and http on this computer (127.0.0.1, localhost, [::1]).
bool update_url_allowed(std::string_view url);

// Download progress as release servers report it to their clients:
// Started (total size, nullopt when unknown), then one Progress per chunk.
struct DownloadEvent {
  enum class Kind { Started, Progress, Finished } kind;
  std::optional<std::uint64_t> content_length;  // Started
  std::uint64_t chunk_length = 0;               // Progress
};
using DownloadProgress = std::function<void(const DownloadEvent&)>;

// GETs the feed and answers the newer release, or nullopt when ours is current.
Result<std::optional<Release>> check_for_update(const UpdaterConfig& config);

// Downloads the package, verifies it, and replaces `target` with it: written
// beside it, synced, renamed over it (same permissions), folder synced.
// A bad signature leaves `target` and its folder as they were.
Result<void> install_release(const UpdaterConfig& config, const Release& release,
                             const std::filesystem::path& target, const DownloadProgress& progress);

// This process's executable file, resolved once (before any replacement).
std::filesystem::path own_executable();

// This process's arguments, the program path first.
std::vector<std::string> own_arguments();

// Replaces this process with `exe` run with `args` and the environment plus
// `env` (every other open file is closed). Answers only when that failed.
CommandError restart_process(const std::filesystem::path& exe, const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env = {});

// The updater the shells share: remembers the release last offered, so that
// "install" installs exactly what the page showed; one install at a time.
class UpdateService {
 public:
  explicit UpdateService(UpdaterConfig config, std::filesystem::path target);

  // null when up to date, else release_to_page of the newer release. A quiet
  // check (the silent one at sign-in) answers null also when the check fails,
  // logging why at debug level only: a machine offline is no error.
  Result<Json> check(bool quiet = false);
  // Installs the release last offered (checking first when none was).
  Result<void> install(const DownloadProgress& progress);

  const std::filesystem::path& target() const { return target_; }

 private:
  UpdaterConfig config_;
  std::filesystem::path target_;
  std::mutex mutex_;
  std::optional<Release> offered_;
  bool installing_ = false;
};

// The process-wide service: the configuration from the environment, our own
// executable as the file to replace.
UpdateService& process_updater();

// The page's event of install progress, "updater://progress", and its payload:
// {event: "Started", contentLength}, {event: "Progress", chunkLength} or {event: "Finished"}.
inline constexpr std::string_view kUpdaterProgressEvent = "updater://progress";
Json download_event_to_page(const DownloadEvent& event);

}  // namespace kv
