#pragma once
// System-wide keyboard shortcuts: a key combination that reaches the application whichever window has
// the keyboard focus.

#include <cstdint>
#include <functional>
#include <string>

#include "host/result.h"

namespace vocaria::platform {

// Modifier bits of an accelerator.
enum Modifier : std::uint32_t {
    kModShift = 1u << 0,
    kModControl = 1u << 1,
    kModAlt = 1u << 2,
    kModSuper = 1u << 3,
};

// A parsed accelerator: modifiers plus one key, named by its web key code ("KeyA", "Digit1", "F5",
// "Space", "ArrowUp", "Semicolon", "Numpad0", ...).
struct Accelerator {
    std::uint32_t modifiers = 0;
    std::string code;

    friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

enum class KeyTransition { Down, Up };

class GlobalShortcuts {
  public:
    using Handler = std::function<void(KeyTransition)>;
    virtual ~GlobalShortcuts() = default;

    // Takes the combination for this application. Every key event of the combination reaches `handler`
    // on the event-loop thread, key repeats included (callers keep their own held state). Fails with a
    // display text when the key does not exist on this keyboard or another program holds the
    // combination. Called on the event-loop thread.
    virtual Result<void> grab(const Accelerator& accelerator, Handler handler) = 0;
    // Gives the combination back; nothing when it was not taken. Called on the event-loop thread.
    virtual void release(const Accelerator& accelerator) = 0;
};

}  // namespace vocaria::platform
