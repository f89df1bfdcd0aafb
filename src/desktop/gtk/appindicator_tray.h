#pragma once
// The tray icon over a StatusNotifierItem (libayatana-appindicator). The indicator shows the menu on
// left and right clicks itself and never passes them on. What a tray host does send is a middle click
// (SecondaryActivate) and, on some hosts, a left click as Activate, which the indicator does not export;
// hosts that open the menu on every click (xfce4-panel) are heard only through the menu's opening
// (dbusmenu AboutToShow, AboutToShowGroup or Event "opened" of the root item). All of them reach the
// click handler registered with on_event.

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>

#include "host/app.h"
#include "platform/linux/gobject_ref.h"

typedef struct _AppIndicator AppIndicator;

namespace vocaria::linux_backend {

class GtkApp;

class AppIndicatorTray : public host::TrayIcon {
  public:
    // `indicator_id` names the item on the bus; `icon_path` is an icon name or an image file; `tooltip`
    // its title.
    AppIndicatorTray(GtkApp& app, std::string id, const std::string& indicator_id,
                     const std::string& icon_path, const std::string& tooltip);
    ~AppIndicatorTray() override;
    AppIndicatorTray(const AppIndicatorTray&) = delete;
    AppIndicatorTray& operator=(const AppIndicatorTray&) = delete;

    std::string id() const override { return id_; }
    Result<void> set_menu(std::vector<host::MenuItem> items) override;
    void on_event(std::function<void(const host::TrayEvent&)> handler) override;

  private:
    void install_menu(const std::vector<host::MenuItem>& items);
    static GDBusMessage* filter_clicks(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                                       gpointer self);
    void clicked(host::MouseButton button);

    GtkApp& app_;
    std::string id_;
    AppIndicator* indicator_ = nullptr;
    std::function<void(const host::TrayEvent&)> handler_;  // set and called on the event-loop thread
    std::string item_path_;                                // the item's object path on the session bus
    std::string menu_path_;                                // its menu's object path (dbusmenu)
    GObjectRef<GDBusConnection> bus_;
    guint filter_id_ = 0;
};

// Whether a dbusmenu call (its member and body) tells of the item's own menu being opened.
bool opens_root_menu(std::string_view member, GVariant* body);

// The icon as the item gives it: a theme name, and the folder to look it up in first when it is not in
// the host's theme. An image file's path becomes its name without extension, in its folder.
struct TrayIconName {
    std::string name;
    std::string theme_path;
    bool operator==(const TrayIconName&) const = default;
};
TrayIconName tray_icon_theme_name(const std::string& icon);

// Writes the tray image where the indicator can read it, as <tray_icon_name>.png; answers the file's
// path, empty on failure.
std::string write_tray_image(const std::string& identifier, const std::string& png);

// The tray glyph's name in the icon theme of an installed copy (hicolor, status icons).
inline std::string tray_icon_name(const std::string& identifier) {
    return identifier + "-tray";
}

// What the indicator shows: the status-notifier protocol means its icon to be a theme name that the tray
// host looks up, so an installed copy's themed glyph is named; a build that is not installed has none
// in the theme and names the image it writes instead, which the item gives as a name in a theme path
// of its own. Needs GTK initialised.
std::string tray_icon_source(const std::string& identifier, const std::string& png);

}  // namespace vocaria::linux_backend
