#include "platform/linux/gtk_clipboard.h"

#include <gtk/gtk.h>

#include <memory>

namespace vocaria::linux_backend {

namespace {

gboolean store_clipboard(gpointer data) {
    *static_cast<std::shared_ptr<bool>*>(data)->get() = false;
    // Hands the text to a clipboard manager when one runs, so it outlives this process. With a manager this
    // spins a nested main loop until it answers, so it runs from the loop itself, never inside a command.
    gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    return G_SOURCE_REMOVE;
}

}  // namespace

Result<void> GtkTextClipboard::write_text(const std::string& text) {
    if (text.size() > static_cast<std::size_t>(G_MAXINT))
        return make_error("the text is too long for the clipboard");
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return make_error("the text is not valid UTF-8");
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (clipboard == nullptr) return make_error("the clipboard is not available");
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
    if (!*store_pending_) {
        *store_pending_ = true;
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, store_clipboard, new std::shared_ptr<bool>(store_pending_),
                        [](gpointer data) { delete static_cast<std::shared_ptr<bool>*>(data); });
    }
    return ok();
}

}  // namespace vocaria::linux_backend
