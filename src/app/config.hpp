#pragma once

#include <string_view>

namespace lockmere::config {

// Everything here is fixed at build time; nothing is read from disk at start.
inline constexpr std::string_view kProductName = "lockmere";
inline constexpr std::string_view kDisplayName = "Lockmere";
inline constexpr std::string_view kVersion = "1.0.2";
inline constexpr std::string_view kEdition = "Bramble";

// Names the per-user data folder, so it must never change between versions.
inline constexpr std::string_view kIdentifier = "app.lockmere.desktop";

inline constexpr std::string_view kWebsiteHost = "lockmere.app";
inline constexpr std::string_view kWebsiteUrl = "https://lockmere.app";
inline constexpr std::string_view kDownloadUrl = "https://lockmere.app/download/";
inline constexpr std::string_view kUpdateManifestUrl = "https://lockmere.app/releases/latest-json/";

// The build target's operating system and architecture, as written in diagnostics.
inline constexpr std::string_view kPlatform = LOCKMERE_PLATFORM_NAME;

// The release channel the page was built for (a CMake cache variable).
inline constexpr std::string_view kReleaseChannel = LOCKMERE_RELEASE_CHANNEL_NAME;

inline constexpr std::string_view kMainWindowLabel = "main";

}  // namespace lockmere::config
