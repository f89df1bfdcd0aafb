#pragma once
// The application's own context: every value the host is built from, fixed at build time.

#include <optional>
#include <string_view>

#include "host/app_context.h"
#include "host/assets.h"

namespace vocaria::config {

// "MAJOR.MINOR.PATCH" with decimal parts; nullopt for anything else.
std::optional<host::SemanticVersion> parse_version(std::string_view text);

// Builds the context from the embedded tables; every value is fixed at build time.
host::AppContext generate_app_context(const host::AssetTable& assets, const host::AssetTable& host_scripts,
                                      const host::AssetTable& icons);

}  // namespace vocaria::config
