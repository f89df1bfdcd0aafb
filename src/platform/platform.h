#pragma once
// The operating-system services the program uses, each behind an interface of its own (one header per
// interface in this folder). A backend folder (linux/, later windows/) provides the real ones; fake/
// provides in-memory ones for tests. A missing service is null.

#include <functional>
#include <memory>

namespace vocaria::platform {

class CredentialStore;    // credential_store.h
class Process;            // process.h
class Opener;             // opener.h
class AudioCapture;       // audio_capture.h
class KeyboardSimulator;  // keyboard.h
class Clipboard;          // clipboard.h
class Autostart;          // autostart.h
class GlobalShortcuts;    // global_shortcuts.h

struct Platform {
    std::shared_ptr<CredentialStore> credentials;
    std::shared_ptr<Process> process;
    std::shared_ptr<Opener> opener;
    std::shared_ptr<AudioCapture> audio;
    // Typing makes a fresh simulator for every call.
    std::function<std::unique_ptr<KeyboardSimulator>()> new_keyboard;
    std::shared_ptr<Clipboard> clipboard;
    std::shared_ptr<Autostart> autostart;
    std::shared_ptr<GlobalShortcuts> shortcuts;
};

}  // namespace vocaria::platform
