#pragma once
// Keyboard input simulation: one simulator types one text into the focused application and is then
// released. Typing code builds the key events (main/typing_plan.h); a backend turns them into the
// operating system's input events.

#include <cstddef>
#include <span>
#include <string>

#include "host/result.h"

namespace vocaria::platform {

enum class KeyKind {
    Character,  // a Unicode keystroke: carries a character, independent of the keyboard layout
    Enter,      // the Enter (Return) key
    Tab,        // the Tab key
};

struct KeyEvent {
    KeyKind kind = KeyKind::Character;
    bool down = true;
    // Character only: the UTF-16 code unit the keystroke carries, and the whole character it belongs to
    // (the same value unless the character lies beyond U+FFFF and takes two code units).
    char16_t code_unit = 0;
    char32_t character = 0;

    bool operator==(const KeyEvent&) const = default;
};

// What the system took of a batch: `inserted` events from the start, and why it stopped when that is
// fewer than it was given.
struct SendOutcome {
    std::size_t inserted = 0;
    std::string detail;
};

class KeyboardSimulator {
  public:
    virtual ~KeyboardSimulator() = default;

    // Connects to the system's input facility. The error text says that the simulator could not be
    // created and why.
    virtual Result<void> open() = 0;

    // Hands the events to the system as one batch and returns when they are delivered.
    virtual SendOutcome send(std::span<const KeyEvent> events) = 0;
};

}  // namespace vocaria::platform
