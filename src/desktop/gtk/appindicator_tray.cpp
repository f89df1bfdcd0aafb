#include "desktop/gtk/appindicator_tray.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <libayatana-appindicator/app-indicator.h>
#pragma GCC diagnostic pop

#include <glib/gstdio.h>

#include <algorithm>

#include "desktop/gtk/gtk_app.h"
#include "host/log.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace vocaria::linux_backend {

namespace {

struct ItemBinding {
    GtkApp* app;
    std::string id;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
    auto* binding = static_cast<ItemBinding*>(data);
    binding->app->menu_activated(binding->id);
}

}  // namespace

std::string write_tray_image(const std::string& identifier, const std::string& png) {
    if (png.empty()) return {};
    const char* base = g_get_user_runtime_dir();
    gchar* dir = g_build_filename(base, identifier.c_str(), nullptr);
    g_mkdir_with_parents(dir, 0700);
    // Named as the theme names the glyph: the folder then serves as the item's icon theme path.
    const std::string file = tray_icon_name(identifier) + ".png";
    gchar* path = g_build_filename(dir, file.c_str(), nullptr);
    GError* error = nullptr;
    std::string out;
    if (g_file_set_contents(path, png.data(), static_cast<gssize>(png.size()), &error))
        out = path;
    else {
        log::warn(log::kShell, "cannot write the tray image: {}", error->message);
        g_error_free(error);
    }
    g_free(path);
    g_free(dir);
    return out;
}

std::string tray_icon_source(const std::string& identifier, const std::string& png) {
    const std::string themed = tray_icon_name(identifier);
    if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), themed.c_str())) return themed;
    return write_tray_image(identifier, png);
}

AppIndicatorTray::AppIndicatorTray(GtkApp& app, std::string id, const std::string& indicator_id,
                                   const std::string& icon_path, const std::string& tooltip)
    : app_(app), id_(std::move(id)) {
    const TrayIconName icon = tray_icon_theme_name(icon_path);
    indicator_ = app_indicator_new_with_path(indicator_id.c_str(), icon.name.c_str(),
                                             APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                             icon.theme_path.empty() ? nullptr : icon.theme_path.c_str());
    // Tray hosts show the item's title as its tooltip.
    app_indicator_set_title(indicator_, tooltip.c_str());
    // An indicator without a menu is not shown at all; start with an empty one.
    install_menu({});
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);

    // The indicator exports its item on the session bus that GIO shares within the process.
    item_path_ = "/org/ayatana/NotificationItem/" + indicator_id;
    menu_path_ = item_path_ + "/Menu";
    bus_ = GObjectRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (bus_) filter_id_ = g_dbus_connection_add_filter(bus_.get(), filter_clicks, this, nullptr);
}

AppIndicatorTray::~AppIndicatorTray() {
    if (bus_ && filter_id_ != 0) g_dbus_connection_remove_filter(bus_.get(), filter_id_);
}

// Runs on GDBus's worker thread for every message of the connection. The clicks a tray host sends to the
// item are answered here and handed to the event loop; a host that only opens the menu on a click is
// heard through the menu's opening, which is passed on to the menu untouched. Everything else passes
// untouched too.
GDBusMessage* AppIndicatorTray::filter_clicks(GDBusConnection* connection, GDBusMessage* message,
                                              gboolean incoming, gpointer self) {
    auto* tray = static_cast<AppIndicatorTray*>(self);
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
        return message;
    const char* path = g_dbus_message_get_path(message);
    const char* interface = g_dbus_message_get_interface(message);
    const char* member = g_dbus_message_get_member(message);
    if (g_strcmp0(path, tray->menu_path_.c_str()) == 0 &&
        g_strcmp0(interface, "com.canonical.dbusmenu") == 0) {
        if (member != nullptr && opens_root_menu(member, g_dbus_message_get_body(message)))
            tray->app_.run_on_main_thread([tray] { tray->clicked(host::MouseButton::Left); });
        return message;
    }
    if (g_strcmp0(path, tray->item_path_.c_str()) != 0 ||
        g_strcmp0(interface, "org.kde.StatusNotifierItem") != 0)
        return message;
    host::MouseButton button;
    if (g_strcmp0(member, "Activate") == 0)
        button = host::MouseButton::Left;
    else if (g_strcmp0(member, "SecondaryActivate") == 0 ||
             g_strcmp0(member, "XAyatanaSecondaryActivate") == 0)
        button = host::MouseButton::Middle;
    else
        return message;

    if ((g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED) == 0) {
        auto reply = GObjectRef<GDBusMessage>::adopt(g_dbus_message_new_method_reply(message));
        g_dbus_connection_send_message(connection, reply.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                       nullptr);
    }
    tray->app_.run_on_main_thread([tray, button] { tray->clicked(button); });
    g_object_unref(message);
    return nullptr;
}

bool opens_root_menu(std::string_view member, GVariant* body) {
    // The root item has id 0; a host opening the item's menu asks it to prepare (AboutToShow, or
    // AboutToShowGroup with the root among the ids) or tells it the menu opened (Event "opened").
    if (body == nullptr) return false;
    if (member == "AboutToShow") {
        if (!g_variant_is_of_type(body, G_VARIANT_TYPE("(i)"))) return false;
        gint32 id = -1;
        g_variant_get(body, "(i)", &id);
        return id == 0;
    }
    if (member == "AboutToShowGroup") {
        if (!g_variant_is_of_type(body, G_VARIANT_TYPE("(ai)"))) return false;
        GVariant* ids = g_variant_get_child_value(body, 0);
        gsize count = 0;
        const auto* values =
            static_cast<const gint32*>(g_variant_get_fixed_array(ids, &count, sizeof(gint32)));
        const bool root = std::find(values, values + count, 0) != values + count;
        g_variant_unref(ids);
        return root;
    }
    const auto opened = [](GVariant* event) {
        gint32 id = -1;
        const gchar* kind = nullptr;
        g_variant_get_child(event, 0, "i", &id);
        g_variant_get_child(event, 1, "&s", &kind);
        return id == 0 && g_strcmp0(kind, "opened") == 0;
    };
    if (member == "Event") return g_variant_is_of_type(body, G_VARIANT_TYPE("(isvu)")) && opened(body);
    if (member == "EventGroup") {
        if (!g_variant_is_of_type(body, G_VARIANT_TYPE("(a(isvu))"))) return false;
        GVariant* events = g_variant_get_child_value(body, 0);
        bool any = false;
        for (gsize i = 0, n = g_variant_n_children(events); i < n && !any; ++i) {
            GVariant* event = g_variant_get_child_value(events, i);
            any = opened(event);
            g_variant_unref(event);
        }
        g_variant_unref(events);
        return any;
    }
    return false;
}

TrayIconName tray_icon_theme_name(const std::string& icon) {
    if (icon.empty()) return {"image-missing", ""};
    if (icon.front() != '/') return {icon, ""};
    // IconName is a theme name in the status-notifier protocol, and a host need not read a path there:
    // name the image and give its folder as the theme path, where hosts look a name up first.
    const std::size_t slash = icon.rfind('/');
    std::string file = icon.substr(slash + 1);
    const std::size_t dot = file.rfind('.');
    if (dot == std::string::npos || dot == 0) return {icon, ""};
    return {file.substr(0, dot), slash == 0 ? std::string("/") : icon.substr(0, slash)};
}

void AppIndicatorTray::clicked(host::MouseButton button) {
    if (!handler_) return;
    // A host sends its calls once the button has come up. One that opens the menu may send two for one
    // click (AboutToShow, then Event "opened"); bringing the main window forward twice does no harm.
    handler_(host::TrayEvent{host::TrayEvent::Kind::Click, button, host::ButtonState::Up});
}

void AppIndicatorTray::install_menu(const std::vector<host::MenuItem>& items) {
    GtkWidget* menu = gtk_menu_new();
    for (const auto& item : items) {
        GtkWidget* widget = nullptr;
        if (item.separator || item.id.empty()) {
            widget = gtk_separator_menu_item_new();
        } else {
            widget = gtk_menu_item_new_with_label(item.text.c_str());
            auto* binding = new ItemBinding{&app_, item.id};
            g_signal_connect_data(
                widget, "activate", G_CALLBACK(on_item_activate), binding,
                [](gpointer data, GClosure*) { delete static_cast<ItemBinding*>(data); }, GConnectFlags(0));
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
        gtk_widget_show(widget);
    }
    app_indicator_set_menu(indicator_, GTK_MENU(menu));
}

Result<void> AppIndicatorTray::set_menu(std::vector<host::MenuItem> items) {
    app_.run_on_main_thread([this, items = std::move(items)] { install_menu(items); });
    return ok();
}

void AppIndicatorTray::on_event(std::function<void(const host::TrayEvent&)> handler) {
    app_.run_on_main_thread(
        [this, handler = std::move(handler)]() mutable { handler_ = std::move(handler); });
}

}  // namespace vocaria::linux_backend
