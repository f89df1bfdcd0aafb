#pragma once
// The application context the host is built from: identity, the configured windows and which of them
// may send requests, the tray icon, the switches, the security settings, the deep-link schemes, the
// images and the embedded assets. The host
// defines what a context holds; the application's configuration fills one in at build time. Built once on
// the start-up thread and only read afterwards.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/app.h"
#include "host/assets.h"
#include "host/ipc.h"
#include "host/json.h"

namespace vocaria::host {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
};

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string version_text;
    std::string description;
    std::string package_name;
};

struct TrayConfig {
    std::optional<std::string> id;  // unset: the host names the tray icon "main"
    std::string icon_path;          // where the image came from at build time
    std::string tooltip;
    std::optional<std::string> title;
    bool menu_on_left_click = true;
    bool icon_as_template = true;
};

struct SecurityConfig {
    std::optional<std::string> csp;  // none: pages are served without a policy
    bool freeze_prototype = false;
    bool dangerous_disable_asset_csp_modification = false;
    bool asset_protocol_enabled = false;  // file access for the pages, with an empty scope
    std::string pattern = "direct";       // pages call the native side themselves
};

// An image as PNG bytes, with the size it must have.
struct Image {
    std::string png;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    PackageInfo package;

    // Windows the host creates when the event loop is ready.
    std::vector<WindowSettings> windows;
    // Labels of the windows whose pages may send requests to the native side; a request from a page
    // in any other window is refused.
    std::vector<std::string> request_windows;
    // Label of the window an automation session drives; none (or no such window): the session gets no
    // view.
    std::string automation_window;
    std::optional<TrayConfig> tray;

    bool global_script = false;  // inject the page-side API as one global object
    bool macos_private_api = false;
    bool gtk_application_id = false;

    SecurityConfig security;
    // Plugin settings as configured ("deep-link" -> "desktop" -> "schemes").
    json::Json plugins = json::Json::object();
    std::vector<std::string> deep_link_schemes;

    Image window_icon;
    Image tray_image;

    // The permission authority: every "plugin:" command of a page is checked against it before the
    // module sees it; the answer is the rejection text.
    PermissionCheck permission_check;

    const AssetTable* assets = nullptr;        // the pages
    const AssetTable* host_scripts = nullptr;  // the global object's scripts
    // Keys of host_scripts, injected into every page in this order when global_script is on: the core
    // page API that creates the global object first, then the plugins' page APIs that add to it.
    std::vector<std::string> page_scripts;
};

}  // namespace vocaria::host
