// typing_target: a small X client that takes the keyboard focus and writes every text its key presses
// produce, as UTF-8, to a file (or standard output), flushed after each key, so tests can compare what
// arrived with what was typed.
//
//   typing_target [--out FILE] [--lock-group N]
//
// Prints "ready" on standard output once its window has the focus (and the group is locked).

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const char* out_path = nullptr;
    int lock_group = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            out_path = argv[++i];
        } else if (std::strcmp(argv[i], "--lock-group") == 0 && i + 1 < argc) {
            lock_group = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: typing_target [--out FILE] [--lock-group N]\n");
            return 2;
        }
    }
    FILE* out = out_path ? std::fopen(out_path, "wb") : stdout;
    if (!out) {
        std::perror(out_path);
        return 1;
    }

    if (!std::setlocale(LC_ALL, "C.UTF-8")) std::setlocale(LC_ALL, "");
    XSetLocaleModifiers("@im=none");
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "typing_target: cannot open the display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 400, 200, 0,
                                        BlackPixel(display, screen), WhitePixel(display, screen));
    XSelectInput(display, window, KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask);
    XStoreName(display, window, "typing_target");

    XIM im = XOpenIM(display, nullptr, nullptr, nullptr);
    XIC ic = nullptr;
    if (im)
        ic = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, window,
                       XNFocusWindow, window, nullptr);
    if (!ic) {
        std::fprintf(stderr, "typing_target: no input context (locale %s)\n",
                     std::setlocale(LC_ALL, nullptr));
        return 1;
    }

    XMapRaised(display, window);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify) break;
    }
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSetICFocus(ic);
    if (lock_group >= 0) XkbLockGroup(display, XkbUseCoreKbd, static_cast<unsigned>(lock_group));
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);

    std::vector<char> buffer(64);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (XFilterEvent(&event, None)) continue;
        switch (event.type) {
            case MappingNotify:
                XRefreshKeyboardMapping(&event.xmapping);
                break;
            case FocusOut:
                // Nothing else should take the focus during a test; take it back if something did.
                XSetInputFocus(display, window, RevertToParent, CurrentTime);
                break;
            case KeyPress: {
                KeySym keysym;
                Status status;
                int length;
                for (;;) {
                    length = Xutf8LookupString(ic, &event.xkey, buffer.data(),
                                               static_cast<int>(buffer.size()), &keysym, &status);
                    if (status != XBufferOverflow) break;
                    buffer.resize(static_cast<std::size_t>(length) + 1);
                }
                if ((status == XLookupChars || status == XLookupBoth) && length > 0) {
                    std::fwrite(buffer.data(), 1, static_cast<std::size_t>(length), out);
                    std::fflush(out);
                }
                break;
            }
            default:
                break;
        }
    }
}
