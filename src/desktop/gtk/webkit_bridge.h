#pragma once
// The webview side of the desktop host: one web context with a fixed data folder, one settings object
// shared by every view, the app-origin scheme served from the asset table, and the page <-> native bridge.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/assets.h"
#include "host/result.h"
#include "platform/linux/posted_bytes.h"

namespace vocaria::linux_backend {

// Where the pages' files come from: the embedded table, or a folder of test pages when the environment
// variable VOCARIA_TEST_PAGES_DIR names one (used by the integration tests only).
class AssetSource {
  public:
    explicit AssetSource(const host::AssetTable* table);
    Result<std::string> load(std::string_view key) const;
    bool from_folder() const { return !folder_.empty(); }

  private:
    const host::AssetTable* table_;
    std::string folder_;
};

// The message handler name the pages post to (window.webkit.messageHandlers.<name>).
inline constexpr const char* kMessageHandler = "vocaria";

// Creates the web context: persistent data under the user's data folder, the app-origin scheme
// registered secure and CORS-enabled.
// Bytes a page posts to the scheme's byte path go to `posted`.
WebKitWebContext* create_web_context(const std::string& identifier, const AssetSource* assets,
                                     PostedBytes* posted);

// The one settings object every view is created with.
WebKitSettings* create_shared_settings();

// The key of the transport script among the host's page scripts (built from ui/src/host/transport.ts).
inline constexpr std::string_view kTransportScript = "/transport.js";

// The transport script that gives the pages window.__VOCARIA_IPC__, from the host's page scripts; empty,
// after an error in the log, when they lack it.
std::string transport_shim_source(const host::AssetTable* scripts);

// The script that calls back into the pages: kind "event" or "channel".
std::string delivery_script(std::string_view kind, std::uint64_t id, std::string_view payload_json,
                            std::string_view event);

}  // namespace vocaria::linux_backend
