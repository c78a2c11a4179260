#pragma once
#include <string_view>

namespace kv {
inline constexpr std::string_view kAppName = "Korvata";
inline constexpr std::string_view kAppVersion = "0.5.0";
inline constexpr std::string_view kAppDescription = "Korvata \u2014 quantity surveying and commercial cost control";
// Folder name of the configuration, state and log folders.
inline constexpr std::string_view kBundleId = "com.korvata.app";
// The newest workspace schema this build knows.
inline constexpr int kSchemaSupported = 25;
}  // namespace kv
