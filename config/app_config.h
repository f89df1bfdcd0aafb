#pragma once
// Identity of the application and the addresses of the dictation service, fixed at build time.

#include <string_view>

namespace vocaria::config {

inline constexpr std::string_view kProductName = "Vocaria";
inline constexpr std::string_view kVersion = "0.1.9";
inline constexpr std::string_view kIdentifier = "com.vocaria.desktop";
inline constexpr std::string_view kDescription = "Vocaria - European voice dictation";
inline constexpr std::string_view kPackageName = "vocaria-desktop";
inline constexpr std::string_view kDeepLinkScheme = "vocaria";
inline constexpr std::string_view kTrayTooltip = "Vocaria - Voice Dictation";

// The credential-store entry of the session token.
inline constexpr std::string_view kCredentialService = kIdentifier;
inline constexpr std::string_view kCredentialUser = "auth_token";

// The built-in API base of the dictation service (path "/api/v1"). The development setting
// VOCARIA_API_BASE, read once at start, points the native side at another service; the page build takes
// the same setting (see ui/).
std::string_view api_base_url();

}  // namespace vocaria::config
