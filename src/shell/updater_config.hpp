#pragma once
// The release feed and the key its packages are signed with, as this build
// ships them. KORVATA_UPDATE_FEED and KORVATA_UPDATE_PUBKEY override both
// (tests serve their own feed on 127.0.0.1, signed with their own key).
#include <string_view>

namespace kv {

// The JSON feed of the newest release.
inline constexpr std::string_view kUpdateFeed = "https://updates.korvata.app/releases/latest.json";

// The minisign public key (key id 09DD78B4CE8F32ED), base64 of the whole ".pub"
// file text: the untrusted comment line and the key line.
inline constexpr std::string_view kUpdatePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDA5REQ3OEI0Q0U4RjMyRUQKUldUdE1vL090SGpkQ1NjNVZsRmR1V211"
    "QnhQSVJ5T2ZHaWQvQnBYVWlibFN5anlpZStJQlR3ZmwK";

}  // namespace kv
