/*
 * Builds the host's application context from compile-time constants and the embedded asset tables,
 * and parses the version text it needs. generate_app_context fills the identity and package
 * metadata, one hidden, centred main window, the tray, the page scripts, the deep-link plugin
 * settings and the two icons. It then routes every invoke request through the plugin permission
 * check. The asset tables are stored by address, so the caller must keep them alive for as long as
 * the context.
 */
#include "config/context.h"

#include <charconv>
#include <stdexcept>

#include "config/app_config.h"
#include "config/permissions.h"
#include "config/windows.h"

namespace vocaria::config {

std::optional<host::SemanticVersion> parse_version(std::string_view text) {
    host::SemanticVersion v;
    std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
        // Each part must begin with a digit, so empty parts such as "1..2" and leading signs are
        // rejected before from_chars runs.
        if (p == end || *p < '0' || *p > '9') return std::nullopt;
        auto [next, ec] = std::from_chars(p, end, *parts[i]);
        // A part too large for 64 bits gives an error code here and so nullopt.
        if (ec != std::errc()) return std::nullopt;
        p = next;
        if (i < 2) {
            if (p == end || *p != '.') return std::nullopt;
            ++p;
        }
    }
    // Trailing text makes the whole string invalid: "0.1.9" gives 0, 1 and 9, while "0.1.9-beta"
    // gives nullopt.
    if (p != end) return std::nullopt;
    return v;
}

namespace {

host::Image load_image(const host::AssetTable& icons, std::string_view key, std::uint32_t width,
                       std::uint32_t height) {
    host::Image image;
    image.width = width;
    image.height = height;
    // A missing icon leaves png empty but still carries the declared width and height.
    if (auto png = icons.load(key)) image.png = std::move(png.value());
    return image;
}

}  // namespace

host::AppContext generate_app_context(const host::AssetTable& assets, const host::AssetTable& host_scripts,
                                      const host::AssetTable& icons) {
    host::AppContext ctx;
    ctx.product_name = std::string(kProductName);
    ctx.version = std::string(kVersion);
    ctx.identifier = std::string(kIdentifier);

    ctx.package.name = ctx.product_name;
    ctx.package.version_text = ctx.version;
    // The version is a build-time constant; a malformed one is a build defect and must not start.
    if (auto v = parse_version(kVersion))
        ctx.package.version = *v;
    else
        throw std::logic_error("the configured version is not a semantic version");
    ctx.package.description = std::string(kDescription);
    ctx.package.package_name = std::string(kPackageName);

    host::WindowSettings main;
    main.label = std::string(kMainWindow);
    main.url = "index.html";
    main.title = "Vocaria";
    main.width = 520;
    main.height = 750;
    main.center = true;
    // The window is created hidden; nothing in this function shows it.
    main.visible = false;
    ctx.windows.push_back(main);
    // The pages that may reach the native side are those the capability grants to.
    ctx.request_windows = app_capability().windows;
    ctx.automation_window = std::string(kMainWindow);

    host::TrayConfig tray;
    tray.icon_path = "icons/tray-icon.png";
    tray.tooltip = std::string(kTrayTooltip);
    ctx.tray = tray;

    ctx.global_script = true;
    ctx.page_scripts = {"/core.js",      "/autostart.js",       "/clipboard-manager.js",
                        "/deep-link.js", "/global-shortcut.js", "/opener.js"};

    ctx.deep_link_schemes = {std::string(kDeepLinkScheme)};
    // The plugin settings mirror the scheme list as {"deep-link": {"desktop": {"schemes":
    // [...]}}}.
    ctx.plugins = json::Json{{"deep-link", {{"desktop", {{"schemes", ctx.deep_link_schemes}}}}}};

    ctx.window_icon = load_image(icons, "/icon.png", 32, 32);
    ctx.tray_image = load_image(icons, "/tray-icon.png", 64, 64);

    // Adapts the free function to the context's callback; it reads the lazily built permission
    // table on the first request.
    ctx.permission_check = [](const host::InvokeRequest& request) {
        return check_plugin_permission(request);
    };

    ctx.assets = &assets;
    ctx.host_scripts = &host_scripts;
    return ctx;
}

}  // namespace vocaria::config
