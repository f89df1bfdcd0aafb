#include "platform/linux/gio_opener.h"

#include <fmt/format.h>
#include <gio/gio.h>

#include <filesystem>
#include <system_error>

namespace vocaria::linux_backend {

namespace {

Error take(GError* error, std::string_view fallback) {
    std::string text = error && error->message ? error->message : std::string(fallback);
    if (error) g_error_free(error);
    return make_error(std::move(text));
}

Result<void> launch_default(const char* uri) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &error))
        return take(error, "the URL could not be opened");
    return ok();
}

bool show_in_file_manager(const char* uri) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return false;
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", uri);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        &error);
    g_object_unref(bus);
    if (reply) g_variant_unref(reply);
    if (error) g_error_free(error);
    return reply != nullptr;
}

}  // namespace

Result<void> GioOpener::open_url(const std::string& url) {
    if (url.find('\0') != std::string::npos) return make_error("the URL contains a NUL character");
    return launch_default(url.c_str());
}

Result<void> GioOpener::reveal_item_in_dir(const std::string& text) {
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(text, ec);
    if (ec || text.empty()) return make_error(fmt::format("the path {} is not valid", text));
    if (!std::filesystem::exists(path, ec))
        return make_error(fmt::format("the path {} does not exist", text));

    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri == nullptr) return make_error(fmt::format("the path {} is not valid", text));
    const bool shown = show_in_file_manager(uri);
    g_free(uri);
    if (shown) return ok();

    gchar* parent = g_filename_to_uri(path.parent_path().c_str(), nullptr, nullptr);
    if (parent == nullptr) return make_error(fmt::format("the path {} is not valid", text));
    auto opened = launch_default(parent);
    g_free(parent);
    return opened;
}

}  // namespace vocaria::linux_backend
