#pragma once
// The application's two windows: the main window the host creates at start-up and the overlay the
// set-up step adds.

#include <string_view>

namespace vocaria::config {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kOverlayWindow = "overlay";

}  // namespace vocaria::config
