#pragma once
// The permission set granted to the pages: the permission manifests of the built-in modules and plugins,
// the one capability, its resolution into the table of allowed plugin commands, and the opener's URL
// scope. Application commands never pass through here; plugin commands ("plugin:<module>|<command>")
// run only when the resolved table allows them for the calling window.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/ipc.h"
#include "host/result.h"

namespace vocaria::config {

// Origin of the pages served from the embedded asset table. The desktop host puts it into
// InvokeRequest::origin for requests of those pages; any other origin (or none) counts as remote.
inline constexpr std::string_view kAppOrigin = "vocaria-app://localhost";
bool is_app_origin(std::string_view origin);

// Glob match: '*' stands for any text (also empty), '?' for one character; everything else is literal.
bool glob_match(std::string_view pattern, std::string_view text);

struct UrlScope {
    std::vector<std::string> allow;  // URL patterns
    std::vector<std::string> deny;
};

struct Permission {
    std::string name;                   // "allow-write-text", "allow-default-urls"
    std::vector<std::string> commands;  // the commands it allows (or denies, for "deny-" permissions)
    std::optional<UrlScope> scope;
};

struct Manifest {
    std::string name;    // "core:window", "opener", "core" (the umbrella)
    std::string module;  // the module part of its command names: "window", "opener"; empty for the umbrella
    std::vector<Permission> permissions;
    std::vector<std::string> default_set;  // permission identifiers, local ("allow-enable") or qualified
};

// The manifests the authority knows, each with an allow- and a deny- permission for every command.
const std::vector<Manifest>& permission_manifests();

struct Grant {
    std::string permission;            // "core:default", "global-shortcut:allow-register"
    std::vector<std::string> windows;  // narrower window patterns for this grant; empty: the capability's
};

struct Capability {
    std::string identifier;
    std::vector<std::string> windows;  // label patterns
    bool local_only = true;            // pages of the application's own origin only
    std::vector<Grant> permissions;
};

const Capability& app_capability();

struct ResolvedEntry {
    bool local_only = true;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
};

struct ResolvedPermissions {
    std::map<std::string, std::vector<ResolvedEntry>, std::less<>>
        allowed;  // "plugin:window|title" -> entries
    std::map<std::string, std::vector<ResolvedEntry>, std::less<>> denied;
    std::map<std::string, UrlScope, std::less<>> global_scopes;  // by module name
};

// Expands every granted permission (default sets included) into command entries. An identifier that
// names no manifest or permission is an error naming it.
Result<ResolvedPermissions> resolve_capability(const std::vector<Manifest>& manifests,
                                               const Capability& capability);

// The resolution of app_capability() over permission_manifests(), built once.
const ResolvedPermissions& resolved_permissions();

// Nothing when the plugin command may run for this request; otherwise the rejection text
// "Command <name> not allowed by ACL". Application commands (names without "plugin:") always pass.
// The one-argument form checks against resolved_permissions() and fits IpcRouter::set_permission_check
// as it is.
std::optional<std::string> check_plugin_permission(const host::InvokeRequest& request);
std::optional<std::string> check_plugin_permission_in(const ResolvedPermissions& resolved,
                                                      const host::InvokeRequest& request);

// The opener's URL check against its global scope: "Not allowed to open url <url>" when no allow pattern
// matches or a deny pattern does.
Result<void> check_opener_url(std::string_view url);

}  // namespace vocaria::config
