#pragma once
// The webview side of the desktop host: one web context with a fixed data folder, one settings object
// shared by every view, the app-origin scheme served from the asset table, and the page <-> native bridge.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/assets.h"
#include "host/result.h"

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

// Byte vectors a page sends ahead of the request that carries them. A script message moves a page's text
// to the host at tens of milliseconds per megabyte, while the engine hands a request body over as a
// whole: so the page posts each vector's bytes to <app origin>/__bytes/<name>, a name it chose, and names
// them in its request as "@<name>". (The other way the script message's answer is the faster one: a
// response body from this scheme reaches the page in small pieces.) A vector is taken once, only by the
// view that sent it; the few a page sent without their request (it went away meanwhile) are dropped,
// oldest first. Main thread only.
class PostedBytes {
  public:
    static constexpr std::string_view kPathPrefix = "/__bytes/";
    // True when `name` can name a vector: 1 to 64 letters, digits and dashes.
    static bool valid_name(std::string_view name);
    void put(const void* view, std::string name, std::vector<std::uint8_t> bytes);
    std::optional<std::vector<std::uint8_t>> take(const void* view, std::string_view name);

  private:
    static constexpr std::size_t kKept = 8;
    struct Entry {
        const void* view;
        std::string name;
        std::vector<std::uint8_t> bytes;
    };
    std::deque<Entry> entries_;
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
