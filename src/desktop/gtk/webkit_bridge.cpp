/*
 * Serves the app's own URI scheme to WebKit: page assets come from an asset table or, when a test
 * folder is named in the environment, from files under it, and paths under the posted-bytes prefix
 * carry byte vectors between pages and the host. create_web_context registers serve_asset with a
 * heap-held SchemeSources pair and marks the scheme secure and CORS-enabled. Every response goes
 * through finish_with, which keeps its body alive until WebKit drops the bytes. A posted body is
 * read asynchronously in pieces of at least 1 MiB through a PostedBody record that holds the
 * request, view and stream until its last read completes. The file also builds the shared web
 * settings, the transport shim source and the script that hands host messages to a page.
 */
#include "desktop/gtk/webkit_bridge.h"

#include <fstream>
#include <iterator>

#include "host/json.h"
#include "host/log.h"
#include "host/memory.h"

namespace vocaria::linux_backend {

// A non-empty VOCARIA_TEST_PAGES_DIR switches every later load to that folder; an unset or empty
// value keeps the asset table.
AssetSource::AssetSource(const host::AssetTable* table) : table_(table) {
    if (const char* dir = std::getenv("VOCARIA_TEST_PAGES_DIR"); dir != nullptr && *dir != '\0') {
        folder_ = dir;
        log::warn(log::kShell, "serving pages from the test folder {}", folder_);
    }
}

// Without a folder, a null table makes every key not found. With a folder, the key is appended to
// the folder path after the checks below: folder "/tmp/p" and key "/index.html" open
// "/tmp/p/index.html", while "/a/../b", "a.html" or a key with a backslash are refused as not
// found.
Result<std::string> AssetSource::load(std::string_view key) const {
    if (folder_.empty()) {
        if (table_ == nullptr) return host::asset_not_found(key);
        return table_->load(key);
    }
    // A test folder: never step outside it.
    if (!key.starts_with('/') || key.find("/..") != std::string_view::npos ||
        key.find('\\') != std::string_view::npos)
        return host::asset_not_found(key);
    std::ifstream in(folder_ + std::string(key), std::ios::binary);
    if (!in) return host::asset_not_found(key);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

// User data of the scheme handler; neither pointer is owned here, and the struct itself is deleted
// by the destroy notify given at registration.
struct SchemeSources {
    const AssetSource* assets;
    PostedBytes* posted;
};

// The body moves to the heap and the GBytes points into its storage, freeing it through its free
// function, so the data lives as long as any reference to the bytes, not just this call. Body
// needs data() and size(): std::string and the Shared wrapper below both qualify. The unrefs at
// the end drop only this function's own references.
template <typename Body>
void finish_with(WebKitURISchemeRequest* request, int status, const char* reason, Body body,
                 std::string_view content_type) {
    auto* heap = new Body(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        heap->data(), heap->size(), [](gpointer p) { delete static_cast<Body*>(p); }, heap);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, status, reason);
    webkit_uri_scheme_response_set_content_type(response, std::string(content_type).c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// A body being read: the engine gives it as a stream, read without blocking the main loop, in big
// pieces (the stream hands over as much as is asked of it).
struct PostedBody {
    // request and view are referenced in receive_bytes and released with in when the last read
    // ends.
    WebKitURISchemeRequest* request;
    PostedBytes* posted;
    WebKitWebView* view;
    std::string name;
    GInputStream* in;
    std::vector<std::uint8_t> bytes;
    // Bytes filled so far; bytes.size() runs ahead of it while reading and is cut back to it at
    // the end.
    std::size_t used = 0;
};

// 1 << 20 is 1,048,576 bytes: the least free room offered to each read.
constexpr std::size_t kBodyPiece = 1 << 20;

void read_posted_body(PostedBody* body);

// A positive count adds to used and starts the next read; zero means end of stream, so the trimmed
// bytes are stored for the view under the name with a 200; a negative count logs, answers 400 and
// stores nothing. Both end paths free body, so nothing may touch it afterwards.
void posted_body_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto* body = static_cast<PostedBody*>(data);
    GError* error = nullptr;
    const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    if (got > 0) {
        body->used += static_cast<std::size_t>(got);
        read_posted_body(body);
        return;
    }
    if (got < 0) {
        log::error(log::kShell, "cannot read the bytes a page sent: {}", error ? error->message : "");
        g_clear_error(&error);
        finish_with(body->request, 400, "Bad Request", std::string(), "text/plain");
    } else {
        body->bytes.resize(body->used);
        body->posted->put(body->view, std::move(body->name), std::move(body->bytes));
        finish_with(body->request, 200, "OK", std::string(), "text/plain");
    }
    g_object_unref(body->in);
    g_object_unref(body->view);
    g_object_unref(body->request);
    delete body;
}

void read_posted_body(PostedBody* body) {
    // The buffer grows only when less than a piece is free. The first call grows it from 0 to
    // 1,048,576; after a read of 307,200 bytes, 741,376 remain free, so it grows to 307,200 +
    // 1,048,576 = 1,355,776. Each read asks for all the free room.
    if (body->bytes.size() - body->used < kBodyPiece)
        host::resize_prefaulted(body->bytes, body->used + kBodyPiece);
    g_input_stream_read_async(body->in, body->bytes.data() + body->used, body->bytes.size() - body->used,
                              G_PRIORITY_DEFAULT, nullptr, posted_body_read, body);
}

// A page's byte vector posted ahead of its request, or read back from an answer kept for it; refused for
// any other method, name or page.
void receive_bytes(WebKitURISchemeRequest* request, PostedBytes* posted, std::string_view name) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const char* page = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
    const bool read = g_strcmp0(method, "GET") == 0;
    // An answer is looked up only for a GET from a known view.
    auto kept = read && view != nullptr ? posted->answer(view, name) : nullptr;
    // A POST is always taken further; a GET only with a kept answer; any other method, an invalid
    // name, or a page outside the app origin gets 400.
    if (view == nullptr || (g_strcmp0(method, "POST") != 0 && kept == nullptr) ||
        !PostedBytes::valid_name(name) || page == nullptr || !host::is_app_origin_url(page)) {
        finish_with(request, 400, "Bad Request", std::string(), "text/plain");
        return;
    }
    if (kept != nullptr) {
        // Shared, not copied: the body holds the answer until the engine has read it.
        struct Shared {
            std::shared_ptr<const std::vector<std::uint8_t>> bytes;
            const std::uint8_t* data() const { return bytes->data(); }
            std::size_t size() const { return bytes->size(); }
        };
        finish_with(request, 200, "OK", Shared{std::move(kept)}, "application/octet-stream");
        return;
    }
    GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
    // A request with no body stream stores an empty vector under the name.
    if (in == nullptr) {
        posted->put(view, std::string(name), {});
        finish_with(request, 200, "OK", std::string(), "text/plain");
        return;
    }
    // The extra references keep the request and view alive across the asynchronous reads;
    // posted_body_read releases them.
    auto* body = new PostedBody{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                                posted,
                                WEBKIT_WEB_VIEW(g_object_ref(view)),
                                std::string(name),
                                in,
                                {}};
    read_posted_body(body);
}

// Paths under the posted-bytes prefix go to receive_bytes with the prefix cut off. Other URLs map
// to an asset key: an empty key or a failed load answers 404, and only failures other than
// not-found are logged.
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    const auto* sources = static_cast<const SchemeSources*>(data);
    const AssetSource* assets = sources->assets;
    if (const char* path = webkit_uri_scheme_request_get_path(request);
        path != nullptr && std::string_view(path).starts_with(PostedBytes::kPathPrefix)) {
        receive_bytes(request, sources->posted,
                      std::string_view(path).substr(PostedBytes::kPathPrefix.size()));
        return;
    }
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const std::string key = host::asset_key_for_url(uri ? uri : "");
    if (key.empty()) {
        finish_with(request, 404, "Not Found", std::string(), "text/plain");
        return;
    }
    auto body = assets->load(key);
    if (!body) {
        if (body.error_kind() != ErrorKind::NotFound)
            log::error(log::kShell, "cannot serve {}: {}", key, body.error());
        finish_with(request, 404, "Not Found", std::string(), "text/plain");
        return;
    }
    finish_with(request, 200, "OK", std::move(body.value()), host::content_type_for(key));
}

// Builds base/identifier/webview, the same shape for the data and the cache folder.
std::string data_folder(const char* base, const std::string& identifier) {
    gchar* path = g_build_filename(base, identifier.c_str(), "webview", nullptr);
    std::string out = path;
    g_free(path);
    return out;
}

}  // namespace

WebKitWebContext* create_web_context(const std::string& identifier, const AssetSource* assets,
                                     PostedBytes* posted) {
    // A fixed folder, so the pages' local storage persists from one run and one version to the next.
    const std::string data = data_folder(g_get_user_data_dir(), identifier);
    const std::string cache = data_folder(g_get_user_cache_dir(), identifier);
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    auto* context =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager, nullptr));
    // Drops only this function's reference to the manager.
    g_object_unref(manager);

    const std::string scheme(host::kAppScheme);
    // The context lives as long as the process, and so do these.
    auto* sources = new SchemeSources{assets, posted};
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_asset, sources,
                                           [](gpointer p) { delete static_cast<SchemeSources*>(p); });
    // Secure and CORS-enabled; never "local", which would refuse module scripts.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return context;
}

// The caller owns the returned settings; the same object is passed to every view.
WebKitSettings* create_shared_settings() {
    WebKitSettings* settings = webkit_settings_new();
    // Software rendering: the pages are small, and it saves a GPU process's worth of memory.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(settings, std::getenv("VOCARIA_DEVTOOLS") != nullptr);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // The overlay and the hidden main window keep their timers: the level meter and the page's
    // scheduling must not drop to one tick a second while a window is hidden.
    WebKitFeatureList* features = webkit_settings_get_all_features();
    // If no feature has that identifier, the loop changes nothing.
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (g_strcmp0(webkit_feature_get_identifier(feature), "HiddenPageDOMTimerThrottling") == 0)
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);
    return settings;
}

// On failure the shim is an empty string, so the injected script does nothing and pages get no
// host transport.
std::string transport_shim_source(const host::AssetTable* scripts) {
    if (scripts == nullptr) {
        log::error(log::kShell, "no page scripts: the pages cannot reach the host");
        return std::string();
    }
    auto source = scripts->load(kTransportScript);
    if (!source) {
        log::error(log::kShell, "cannot load the transport script: {}; the pages cannot reach the host",
                   source.error());
        return std::string();
    }
    return std::move(source).value();
}

// Builds a call to the page's receive function; the && guard makes the script a no-op when the
// page has not defined the global. kind, payload_json and event pass through json::quote, so the
// payload reaches the page as a string argument, and id is written in decimal.
std::string delivery_script(std::string_view kind, std::uint64_t id, std::string_view payload_json,
                            std::string_view event) {
    std::string script = "window.__VOCARIA_IPC__&&window.__VOCARIA_IPC__.__receive(";
    script += json::quote(kind);
    script += ',';
    script += std::to_string(id);
    script += ',';
    script += json::quote(payload_json);
    script += ',';
    script += json::quote(event);
    script += ");";
    return script;
}

}  // namespace vocaria::linux_backend
