/*
 * Holds the fixed permission data for plugin commands and the checks that read it. build_manifests
 * gives each module one allow- and one deny- permission per command, plus a default set, and
 * app_capability grants identifiers from these to the main and overlay windows. A Resolver expands
 * the grants, default sets included, into tables of allowed and denied entries keyed
 * "plugin:<module>|<command>", along with URL scopes per module. The manifests and their
 * resolution are built lazily, once, in function statics. Both the command check and the opener
 * URL check read that single resolved table, and an applying deny entry wins over any allow.
 */
#include "config/permissions.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "config/windows.h"

namespace vocaria::config {

// Exact comparison: any other spelling of the origin, such as one with a trailing slash, counts as
// remote.
bool is_app_origin(std::string_view origin) {
    return origin == kAppOrigin;
}

bool glob_match(std::string_view pattern, std::string_view text) {
    // Iterative matcher with one back-track point: linear in practice, no recursion on long URLs.
    std::size_t p = 0, t = 0;
    // star holds the position of the latest '*' in the pattern, and resume holds the text position
    // up to which that star currently absorbs characters.
    std::size_t star = std::string_view::npos, resume = 0;
    // An empty text skips the loop, so it matches only an empty pattern or one made of stars
    // alone.
    while (t < text.size()) {
        // A '*' in the pattern never matches literally here, even against a '*' in the text; it
        // always takes the star branch.
        if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && pattern[p] == text[t]))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // The star first tries to match empty text; the pattern goes on right after it.
            star = p++;
            resume = t;
        } else if (star != std::string_view::npos) {
            // Backtrack: the star swallows one more character and the pattern resumes after it.
            // For "a*c" against "abc", 'c' fails on 'b', so resume becomes 2 and 'c' then meets
            // 'c'.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

namespace {

// Permission names use hyphens while command names keep underscores: "write_text" becomes the
// permission "allow-write-text".
std::string hyphenated(std::string_view command) {
    std::string out(command);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

// A module's manifest: allow- and deny- for each of its commands, and the default set of the commands
// in `defaults`.
Manifest module_manifest(std::string name, std::string module, const std::vector<std::string>& commands,
                         const std::vector<std::string>& defaults) {
    // Aggregate order is name, module, permissions and default set.
    Manifest m{std::move(name), std::move(module), {}, {}};
    for (const auto& command : commands) {
        m.permissions.push_back({"allow-" + hyphenated(command), {command}, std::nullopt});
        m.permissions.push_back({"deny-" + hyphenated(command), {command}, std::nullopt});
    }
    // Default-set entries stay unqualified and resolve against this manifest; each must name a
    // command in `commands`, or resolution fails with "unknown permission".
    for (const auto& command : defaults) m.default_set.push_back("allow-" + hyphenated(command));
    return m;
}

// The first list is taken by value, so the caller's lists stay unchanged.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Names are unique in this list, and find_manifest returns the first match by name.
std::vector<Manifest> build_manifests() {
    std::vector<Manifest> out;

    // These seven commands are both listed first and used as the default set, so the app commands
    // added after them get permissions but are not in "core:app:default".
    const std::vector<std::string> app_defaults = {"bundle_type",       "identifier",      "name",
                                                   "register_listener", "remove_listener", "version",
                                                   "host_version"};
    out.push_back(module_manifest(
        "core:app", "app",
        concat(app_defaults, {"app_show", "app_hide", "default_window_icon", "set_app_theme",
                              "fetch_data_store_identifiers", "remove_data_store", "set_dock_visibility"}),
        app_defaults));

    const std::vector<std::string> event = {"emit", "emit_to", "listen", "unlisten"};
    // For event, image, menu, path, resources and tray, every command is in the default set.
    out.push_back(module_manifest("core:event", "event", event, event));

    const std::vector<std::string> image = {"from_bytes", "from_path", "new", "rgba", "size"};
    out.push_back(module_manifest("core:image", "image", image, image));

    const std::vector<std::string> menu = {"append",
                                           "create_default",
                                           "get",
                                           "insert",
                                           "is_checked",
                                           "is_enabled",
                                           "items",
                                           "new",
                                           "popup",
                                           "prepend",
                                           "remove",
                                           "remove_at",
                                           "set_accelerator",
                                           "set_as_app_menu",
                                           "set_as_help_menu_for_nsapp",
                                           "set_as_window_menu",
                                           "set_as_windows_menu_for_nsapp",
                                           "set_checked",
                                           "set_enabled",
                                           "set_icon",
                                           "set_text",
                                           "text"};
    out.push_back(module_manifest("core:menu", "menu", menu, menu));

    const std::vector<std::string> path = {"basename", "dirname",   "extname", "is_absolute",
                                           "join",     "normalize", "resolve", "resolve_directory"};
    out.push_back(module_manifest("core:path", "path", path, path));

    out.push_back(module_manifest("core:resources", "resources", {"close"}, {"close"}));

    const std::vector<std::string> tray = {"get_by_id",
                                           "new",
                                           "remove_by_id",
                                           "set_icon",
                                           "set_icon_as_template",
                                           "set_menu",
                                           "set_show_menu_on_left_click",
                                           "set_temp_dir_path",
                                           "set_title",
                                           "set_tooltip",
                                           "set_visible"};
    out.push_back(module_manifest("core:tray", "tray", tray, tray));

    // As with app, only these four webview commands are in the default set; the rest can be
    // reached only by an explicit grant.
    const std::vector<std::string> webview_defaults = {"get_all_webviews", "internal_toggle_devtools",
                                                       "webview_position", "webview_size"};
    out.push_back(module_manifest(
        "core:webview", "webview",
        concat(webview_defaults,
               {"create_webview", "create_webview_window", "webview_close", "webview_show", "webview_hide",
                "set_webview_size", "set_webview_position", "set_webview_focus", "set_webview_zoom",
                "reparent", "clear_all_browsing_data"}),
        webview_defaults));

    // Only these window commands form the default set; the commands concatenated after them, such
    // as close or set_size, are outside it.
    const std::vector<std::string> window_defaults = {"available_monitors",
                                                      "current_monitor",
                                                      "cursor_position",
                                                      "get_all_windows",
                                                      "inner_position",
                                                      "inner_size",
                                                      "internal_toggle_maximize",
                                                      "is_always_on_top",
                                                      "is_closable",
                                                      "is_decorated",
                                                      "is_enabled",
                                                      "is_focused",
                                                      "is_fullscreen",
                                                      "is_maximizable",
                                                      "is_maximized",
                                                      "is_minimizable",
                                                      "is_minimized",
                                                      "is_resizable",
                                                      "is_visible",
                                                      "monitor_from_point",
                                                      "outer_position",
                                                      "outer_size",
                                                      "primary_monitor",
                                                      "scale_factor",
                                                      "theme",
                                                      "title"};
    out.push_back(module_manifest("core:window", "window",
                                  concat(window_defaults, {"create",
                                                           "center",
                                                           "close",
                                                           "destroy",
                                                           "hide",
                                                           "show",
                                                           "maximize",
                                                           "minimize",
                                                           "unmaximize",
                                                           "unminimize",
                                                           "toggle_maximize",
                                                           "set_size",
                                                           "set_position",
                                                           "set_focus",
                                                           "set_title",
                                                           "set_always_on_top",
                                                           "set_decorations",
                                                           "set_resizable",
                                                           "set_fullscreen",
                                                           "set_ignore_cursor_events",
                                                           "set_min_size",
                                                           "set_max_size",
                                                           "start_dragging",
                                                           "request_user_attention"}),
                                  window_defaults));

    // The umbrella: the nine component sets.
    out.push_back(Manifest{"core",
                           "",
                           {},
                           {"core:path:default", "core:event:default", "core:window:default",
                            "core:webview:default", "core:app:default", "core:image:default",
                            "core:resources:default", "core:menu:default", "core:tray:default"}});

    const std::vector<std::string> autostart = {"enable", "disable", "is_enabled"};
    out.push_back(module_manifest("autostart", "autostart", autostart, autostart));

    // An empty default set means "clipboard-manager:default" grants nothing, so commands must be
    // granted one by one, as the capability does for write_text.
    out.push_back(
        module_manifest("clipboard-manager", "clipboard-manager",
                        {"write_text", "read_text", "write_html", "clear", "read_image", "write_image"}, {}));

    out.push_back(module_manifest("deep-link", "deep-link",
                                  {"get_current", "register", "unregister", "is_registered"},
                                  {"get_current"}));

    // Again no defaults: the capability grants register, unregister and unregister_all
    // individually, leaving is_registered ungranted.
    out.push_back(module_manifest("global-shortcut", "global-shortcut",
                                  {"register", "unregister", "unregister_all", "is_registered"}, {}));

    // The default set leaves out open_path; only open_url and reveal_item_in_dir come with
    // "opener:default".
    Manifest opener = module_manifest("opener", "opener", {"open_url", "open_path", "reveal_item_in_dir"},
                                      {"open_url", "reveal_item_in_dir"});
    // Having no commands, this permission adds nothing to the command tables; with its scope it
    // feeds only the opener's global URL scope, which check_opener_url reads.
    opener.permissions.push_back(
        {"allow-default-urls", {}, UrlScope{{"mailto:*", "tel:*", "http://*", "https://*"}, {}}});
    // Adding it to the default set makes "opener:default" also carry the four URL patterns.
    opener.default_set.push_back("allow-default-urls");
    out.push_back(std::move(opener));

    return out;
}

// Linear search; nullptr tells grant that the identifier names no manifest.
const Manifest* find_manifest(const std::vector<Manifest>& manifests, std::string_view name) {
    for (const auto& m : manifests)
        if (m.name == name) return &m;
    return nullptr;
}

// Accumulates every grant into out. manifests is borrowed, so a Resolver must not outlive the
// vector it was given.
struct Resolver {
    const std::vector<Manifest>& manifests;
    ResolvedPermissions out;
    std::set<std::string> expanding;  // guards against a default set that names itself

    Result<void> grant(const std::string& identifier, const std::vector<std::string>& windows,
                       bool local_only, const Manifest* context) {
        // "<manifest>:<permission>" or, inside a manifest's own default set, just "<permission>".
        const Manifest* manifest = context;
        std::string name = identifier;
        // The split is at the last colon, so "core:window:default" becomes manifest "core:window"
        // with the name "default".
        if (const auto colon = identifier.rfind(':'); colon != std::string::npos) {
            manifest = find_manifest(manifests, std::string_view(identifier).substr(0, colon));
            name = identifier.substr(colon + 1);
        } else if (context == nullptr) {
            manifest = find_manifest(manifests, identifier);
            name = "default";
        }
        // Reached both for an unknown manifest prefix and for a bare name that names no manifest.
        if (manifest == nullptr) return make_error(fmt::format("unknown permission {}", identifier));
        const std::string qualified = manifest->name + ":" + name;

        if (name == "default") {
            // A qualified set stays in expanding only while its members are being granted, so
            // reaching one set along two separate paths works, but a set that reaches itself
            // fails.
            if (!expanding.insert(qualified).second)
                return make_error(fmt::format("permission set {} names itself", qualified));
            for (const auto& member : manifest->default_set)
                if (auto r = grant(member, windows, local_only, manifest); !r) return r;
            expanding.erase(qualified);
            return ok();
        }
        auto it = std::find_if(manifest->permissions.begin(), manifest->permissions.end(),
                               [&](const Permission& p) { return p.name == name; });
        if (it == manifest->permissions.end())
            return make_error(fmt::format("unknown permission {}", qualified));

        // Whether an entry is allowed or denied depends only on the "deny-" prefix of the
        // permission name.
        const bool deny = name.starts_with("deny-");
        auto& table = deny ? out.denied : out.allowed;
        for (const auto& command : it->commands) {
            // For module "window" and command "title", the key is "plugin:window|title"; umbrella
            // entries never get here, because "core" has no permissions.
            auto& entries = table[fmt::format("plugin:{}|{}", manifest->module, command)];
            ResolvedEntry entry{local_only, windows, {}};
            // An entry with the same origin flag and the same window list is stored once. Thus
            // "core:default" reaching "core:window:allow-title" through "core:window:default"
            // yields a single entry per command, while grants with different window lists each add
            // their own.
            const bool known = std::any_of(entries.begin(), entries.end(), [&](const ResolvedEntry& e) {
                return e.local_only == entry.local_only && e.windows == entry.windows;
            });
            if (!known) entries.push_back(std::move(entry));
        }
        // Scopes are appended, so granting the same scoped permission twice duplicates patterns,
        // which leaves the any-of matching unchanged.
        if (it->scope && it->commands.empty()) {
            auto& scope = out.global_scopes[manifest->module];
            scope.allow.insert(scope.allow.end(), it->scope->allow.begin(), it->scope->allow.end());
            scope.deny.insert(scope.deny.end(), it->scope->deny.begin(), it->scope->deny.end());
        }
        return ok();
    }
};

// An entry applies when its origin condition holds and any of its window patterns matches the
// calling window's label; an empty window list applies to no window.
bool entry_applies(const ResolvedEntry& entry, const host::InvokeRequest& request) {
    if (entry.local_only && !is_app_origin(request.origin)) return false;
    return std::any_of(entry.windows.begin(), entry.windows.end(),
                       [&](const std::string& pattern) { return glob_match(pattern, request.window); });
}

}  // namespace

const std::vector<Manifest>& permission_manifests() {
    // Built on the first call and shared afterwards; C++ runs this initialisation once, even when
    // first calls come from several threads.
    static const std::vector<Manifest> manifests = build_manifests();
    return manifests;
}

const Capability& app_capability() {
    // The capability is named "default", covers the main and overlay windows, and is local-only,
    // so pages from any other origin fail every plugin check.
    static const Capability capability{
        "default",
        {std::string(kMainWindow), std::string(kOverlayWindow)},
        true,
        {
            {"core:default", {}},
            {"clipboard-manager:allow-write-text", {}},
            {"global-shortcut:allow-register", {}},
            {"global-shortcut:allow-unregister", {}},
            {"global-shortcut:allow-unregister-all", {}},
            {"opener:default", {}},
            // Only the main page manages the start-at-login registration.
            {"autostart:default", {std::string(kMainWindow)}},
        },
    };
    return capability;
}

Result<ResolvedPermissions> resolve_capability(const std::vector<Manifest>& manifests,
                                               const Capability& capability) {
    Resolver resolver{manifests, {}, {}};
    for (const auto& g : capability.permissions) {
        // A grant's own windows replace the capability's instead of adding to them: autostart gets
        // only the main window, while every other grant gets both.
        const auto& windows = g.windows.empty() ? capability.windows : g.windows;
        // The local-only flag always comes from the capability; grants cannot change it.
        if (auto r = resolver.grant(g.permission, windows, capability.local_only, nullptr); !r)
            return std::move(r).take_error();
    }
    return std::move(resolver.out);
}

const ResolvedPermissions& resolved_permissions() {
    // Resolution happens on the first permission or URL check; a failure ends the process rather
    // than running with a partial table.
    static const ResolvedPermissions resolved = [] {
        auto r = resolve_capability(permission_manifests(), app_capability());
        if (!r) {
            // Fixed data: a failure here is a build mistake, caught by the unit tests.
            std::fprintf(stderr, "fatal: the permission set does not resolve: %s\n", r.error().c_str());
            std::abort();
        }
        return std::move(r).value();
    }();
    return resolved;
}

std::optional<std::string> check_plugin_permission_in(const ResolvedPermissions& resolved,
                                                      const host::InvokeRequest& request) {
    const std::string& name = request.command;
    // Application commands have no permissions: both pages may call every one of them.
    if (!name.starts_with("plugin:")) return std::nullopt;
    auto refuse = [&] { return fmt::format("Command {} not allowed by ACL", name); };
    // Deny entries are checked first, so a deny entry that applies refuses the command even when
    // an allow entry would also apply.
    if (auto denied = resolved.denied.find(name); denied != resolved.denied.end()) {
        for (const auto& entry : denied->second)
            if (entry_applies(entry, request)) return refuse();
    }
    auto allowed = resolved.allowed.find(name);
    // A plugin command missing from the allowed table is refused, so anything never granted is
    // denied by default.
    if (allowed == resolved.allowed.end()) return refuse();
    // For example, "plugin:autostart|enable" from the overlay window finds only an entry listing
    // the main window; no pattern matches, so it is refused.
    for (const auto& entry : allowed->second)
        if (entry_applies(entry, request)) return std::nullopt;
    return refuse();
}

std::optional<std::string> check_plugin_permission(const host::InvokeRequest& request) {
    return check_plugin_permission_in(resolved_permissions(), request);
}

Result<void> check_opener_url(std::string_view url) {
    // Reading the scopes builds the resolved table on first use, just as the command check does.
    const auto& scopes = resolved_permissions().global_scopes;
    auto it = scopes.find(std::string_view("opener"));
    bool allowed = false;
    if (it != scopes.end()) {
        const auto matches = [&](const std::string& pattern) { return glob_match(pattern, url); };
        // A URL needs an allow match and no deny match. Without any opener scope, every URL is
        // refused, and a "file:" URL matches none of the four default patterns.
        allowed = std::any_of(it->second.allow.begin(), it->second.allow.end(), matches) &&
                  std::none_of(it->second.deny.begin(), it->second.deny.end(), matches);
    }
    if (!allowed) return make_error(fmt::format("Not allowed to open url {}", url));
    return ok();
}

}  // namespace vocaria::config
