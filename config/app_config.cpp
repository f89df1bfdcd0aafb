/*
 * Chooses the dictation service's API base once per process, preferring the environment setting.
 */
#include "config/app_config.h"

#include <cstdlib>
#include <string>

#include "config/service_defaults.h"

namespace vocaria::config {

std::string_view api_base_url() {
    static const std::string value = [] {
        const char* override_value = std::getenv("VOCARIA_API_BASE");
        // An empty setting counts as unset and falls back to the built-in base.
        if (override_value != nullptr && *override_value != '\0') return std::string(override_value);
        return std::string(kBuiltInApiBase);
    }();
    return value;
}

}  // namespace vocaria::config
