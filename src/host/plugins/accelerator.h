#pragma once
// Accelerator texts ("CommandOrControl+Shift+Space"): modifiers and one key joined by "+".

#include <string>
#include <string_view>
#include <vector>

#include "host/result.h"
#include "platform/global_shortcuts.h"

namespace vocaria::plugins {

// Modifiers (any letter case): CommandOrControl, CmdOrCtrl, CommandOrCtrl, CmdOrControl, Control, Ctrl
// (the Control key on this system); Shift; Alt, Option; Super, Meta, Command, Cmd (the logo key).
// Keys: A-Z, 0-9, F1-F24, web key codes (KeyA, Digit1, Semicolon, ArrowUp, Numpad5, ...), the names
// Space, Enter, Tab, Backspace, Delete, Escape, Insert, Home, End, PageUp, PageDown, Up, Down, Left,
// Right, PrintScreen, and the punctuation characters themselves (";", "=", ",", "-", ".", "/", "`", "[",
// "\\", "]", "'"). Exactly one key; it comes last.
Result<platform::Accelerator> parse_accelerator(std::string_view text);

// Every key code parse_accelerator can produce; backends map each of them to a key of their own.
std::vector<std::string> accelerator_key_codes();

// "Control+Shift+Space": the canonical text of a parsed accelerator.
std::string accelerator_text(const platform::Accelerator& accelerator);

}  // namespace vocaria::plugins
