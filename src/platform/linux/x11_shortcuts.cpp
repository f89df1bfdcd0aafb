#include "platform/linux/x11_shortcuts.h"

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fmt/format.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <array>
#include <string_view>

namespace vocaria::linux_backend {

namespace {

struct NamedSym {
    std::string_view code;
    KeySym sym;
};

constexpr std::array kNamedSyms = {
    NamedSym{"Space", XK_space},
    NamedSym{"Enter", XK_Return},
    NamedSym{"Tab", XK_Tab},
    NamedSym{"Backspace", XK_BackSpace},
    NamedSym{"Delete", XK_Delete},
    NamedSym{"Escape", XK_Escape},
    NamedSym{"Insert", XK_Insert},
    NamedSym{"Home", XK_Home},
    NamedSym{"End", XK_End},
    NamedSym{"PageUp", XK_Prior},
    NamedSym{"PageDown", XK_Next},
    NamedSym{"ArrowUp", XK_Up},
    NamedSym{"ArrowDown", XK_Down},
    NamedSym{"ArrowLeft", XK_Left},
    NamedSym{"ArrowRight", XK_Right},
    NamedSym{"PrintScreen", XK_Print},
    NamedSym{"ScrollLock", XK_Scroll_Lock},
    NamedSym{"Pause", XK_Pause},
    NamedSym{"Semicolon", XK_semicolon},
    NamedSym{"Equal", XK_equal},
    NamedSym{"Comma", XK_comma},
    NamedSym{"Minus", XK_minus},
    NamedSym{"Period", XK_period},
    NamedSym{"Slash", XK_slash},
    NamedSym{"Backquote", XK_grave},
    NamedSym{"BracketLeft", XK_bracketleft},
    NamedSym{"Backslash", XK_backslash},
    NamedSym{"BracketRight", XK_bracketright},
    NamedSym{"Quote", XK_apostrophe},
    NamedSym{"NumpadAdd", XK_KP_Add},
    NamedSym{"NumpadSubtract", XK_KP_Subtract},
    NamedSym{"NumpadMultiply", XK_KP_Multiply},
    NamedSym{"NumpadDivide", XK_KP_Divide},
    NamedSym{"NumpadDecimal", XK_KP_Decimal},
    NamedSym{"NumpadEnter", XK_KP_Enter},
    NamedSym{"MediaPlayPause", XF86XK_AudioPlay},
    NamedSym{"MediaStop", XF86XK_AudioStop},
    NamedSym{"MediaTrackNext", XF86XK_AudioNext},
    NamedSym{"MediaTrackPrevious", XF86XK_AudioPrev},
    NamedSym{"AudioVolumeUp", XF86XK_AudioRaiseVolume},
    NamedSym{"AudioVolumeDown", XF86XK_AudioLowerVolume},
    NamedSym{"AudioVolumeMute", XF86XK_AudioMute},
};

class X11Shortcuts : public platform::GlobalShortcuts {
  public:
    X11Shortcuts(GdkDisplay* gdk_display, Display* display, GdkWindow* root)
        : gdk_display_(gdk_display), display_(display), root_gdk_(root), root_(GDK_WINDOW_XID(root)) {
        g_object_ref(root_gdk_);
        const unsigned alt = XkbKeysymToModifiers(display_, XK_Alt_L);
        const unsigned super = XkbKeysymToModifiers(display_, XK_Super_L);
        const unsigned num_lock = XkbKeysymToModifiers(display_, XK_Num_Lock);
        alt_mask_ = alt ? alt : Mod1Mask;
        super_mask_ = super ? super : Mod4Mask;
        num_lock_mask_ = num_lock ? num_lock : Mod2Mask;
        gdk_window_add_filter(root_gdk_, &X11Shortcuts::filter, this);
    }

    ~X11Shortcuts() override {
        gdk_window_remove_filter(root_gdk_, &X11Shortcuts::filter, this);
        for (const auto& g : grabs_) ungrab(g.keycode, g.mask);
        gdk_display_flush(gdk_display_);
        g_object_unref(root_gdk_);
    }

    Result<void> grab(const platform::Accelerator& accelerator, Handler handler) override {
        const KeySym sym = keysym_for_code(accelerator.code);
        if (sym == NoSymbol) return make_error(fmt::format("the key {} is not known here", accelerator.code));
        const KeyCode keycode = XKeysymToKeycode(display_, sym);
        // Keycode 0 would grab every key: the keysym is simply not on this keyboard layout.
        if (keycode == 0)
            return make_error(fmt::format("the key {} is not on this keyboard", accelerator.code));
        const unsigned mask = mask_of(accelerator.modifiers);
        for (const auto& g : grabs_)
            if (g.keycode == keycode && g.mask == mask)
                return make_error("the key combination is already grabbed");

        gdk_x11_display_error_trap_push(gdk_display_);
        // Every lock-key state, or CapsLock or NumLock being on would hide the shortcut.
        for (unsigned extra : lock_variants())
            XGrabKey(display_, keycode, mask | extra, root_, False, GrabModeAsync, GrabModeAsync);
        const int error = gdk_x11_display_error_trap_pop(gdk_display_);
        if (error != 0) {
            ungrab(keycode, mask);
            if (error == BadAccess)
                return make_error("the key combination is already taken by another program");
            return make_error(fmt::format("the key combination cannot be grabbed (X error {})", error));
        }
        grabs_.push_back(Grab{accelerator, keycode, mask, std::move(handler), false});
        return ok();
    }

    void release(const platform::Accelerator& accelerator) override {
        for (auto it = grabs_.begin(); it != grabs_.end(); ++it) {
            if (it->accelerator == accelerator) {
                ungrab(it->keycode, it->mask);
                gdk_display_flush(gdk_display_);
                grabs_.erase(it);
                return;
            }
        }
    }

  private:
    struct Grab {
        platform::Accelerator accelerator;
        KeyCode keycode;
        unsigned mask;
        Handler handler;
        bool down;
    };

    std::array<unsigned, 4> lock_variants() const {
        return {0u, static_cast<unsigned>(LockMask), num_lock_mask_,
                static_cast<unsigned>(LockMask) | num_lock_mask_};
    }

    unsigned mask_of(std::uint32_t modifiers) const {
        unsigned mask = 0;
        if (modifiers & platform::kModShift) mask |= ShiftMask;
        if (modifiers & platform::kModControl) mask |= ControlMask;
        if (modifiers & platform::kModAlt) mask |= alt_mask_;
        if (modifiers & platform::kModSuper) mask |= super_mask_;
        return mask;
    }

    void ungrab(KeyCode keycode, unsigned mask) {
        gdk_x11_display_error_trap_push(gdk_display_);
        for (unsigned extra : lock_variants()) XUngrabKey(display_, keycode, mask | extra, root_);
        gdk_x11_display_error_trap_pop_ignored(gdk_display_);
    }

    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
        auto* self = static_cast<X11Shortcuts*>(data);
        auto* event = static_cast<XEvent*>(native);
        if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
        return self->on_key(event->xkey) ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
    }

    bool on_key(const XKeyEvent& key) {
        const unsigned relevant = ShiftMask | ControlMask | alt_mask_ | super_mask_;
        const unsigned state = key.state & relevant & ~(static_cast<unsigned>(LockMask) | num_lock_mask_);
        Handler handler;
        platform::KeyTransition transition;
        if (key.type == KeyPress) {
            Grab* grab = nullptr;
            for (auto& g : grabs_)
                if (g.keycode == key.keycode && g.mask == state) grab = &g;
            if (grab == nullptr) return false;
            grab->down = true;
            handler = grab->handler;
            transition = platform::KeyTransition::Down;
        } else {
            // The modifiers may be let go before the key: a release belongs to the grab whose key is down.
            Grab* grab = nullptr;
            for (auto& g : grabs_)
                if (g.keycode == key.keycode && g.down) grab = &g;
            if (grab == nullptr) return false;
            grab->down = false;
            handler = grab->handler;
            transition = platform::KeyTransition::Up;
        }
        // A copy: the handler may release this very grab.
        handler(transition);
        return true;
    }

    GdkDisplay* gdk_display_;
    Display* display_;
    GdkWindow* root_gdk_;
    ::Window root_;
    unsigned alt_mask_ = Mod1Mask;
    unsigned super_mask_ = Mod4Mask;
    unsigned num_lock_mask_ = Mod2Mask;
    std::vector<Grab> grabs_;
};

}  // namespace

unsigned long keysym_for_code(const std::string& code) {
    if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z')
        return XK_a + static_cast<unsigned long>(code[3] - 'A');
    if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9')
        return XK_0 + static_cast<unsigned long>(code[5] - '0');
    if (code.size() == 7 && code.starts_with("Numpad") && code[6] >= '0' && code[6] <= '9')
        return XK_KP_0 + static_cast<unsigned long>(code[6] - '0');
    if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
        int n = 0;
        for (std::size_t i = 1; i < code.size(); ++i) {
            if (code[i] < '0' || code[i] > '9') return NoSymbol;
            n = n * 10 + (code[i] - '0');
        }
        if (n >= 1 && n <= 24) return XK_F1 + static_cast<unsigned long>(n - 1);
        return NoSymbol;
    }
    for (const auto& named : kNamedSyms)
        if (named.code == code) return named.sym;
    return NoSymbol;
}

std::shared_ptr<platform::GlobalShortcuts> make_x11_shortcuts() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    GdkWindow* root = gdk_get_default_root_window();
    if (root == nullptr) return nullptr;
    return std::make_shared<X11Shortcuts>(display, GDK_DISPLAY_XDISPLAY(display), root);
}

}  // namespace vocaria::linux_backend
