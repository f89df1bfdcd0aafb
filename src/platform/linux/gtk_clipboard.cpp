#include "platform/linux/gtk_clipboard.h"

#include <gtk/gtk.h>

namespace vocaria::linux_backend {

Result<void> GtkTextClipboard::write_text(const std::string& text) {
    if (text.size() > static_cast<std::size_t>(G_MAXINT))
        return make_error("the text is too long for the clipboard");
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return make_error("the text is not valid UTF-8");
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (clipboard == nullptr) return make_error("the clipboard is not available");
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
    // Hands the text to a clipboard manager when one runs, so it outlives this process.
    gtk_clipboard_store(clipboard);
    return ok();
}

}  // namespace vocaria::linux_backend
