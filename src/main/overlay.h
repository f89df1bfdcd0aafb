#pragma once
// The indicator window: its place and its creation.

#include <optional>
#include <utility>

#include "host/app.h"

namespace vocaria {

// Top-left corner of the idle pill, in logical pixels.
std::pair<double, double> compute_overlay_position(host::App& app);

// The size the overlay window takes for the size the page asked for: each side at least 1 and at most the
// logical size of `display` (the monitor the window is on), or the window system's limit when no display
// is known. The pill is small; a window larger than its monitor only costs the web process that draws it
// a backing store big enough to end it.
std::pair<double, double> fit_overlay_size(double width, double height,
                                           const std::optional<host::Display>& display);

// The display the overlay is placed on: the primary one, else the first at (0, 0), else the one holding
// the origin, else the first listed.
std::optional<host::Display> overlay_placement_display(host::App& app);

// The set-up step's creation of the window "overlay": place, record its bottom edge, create hidden, show.
// A failure is logged and set-up goes on.
void create_overlay_window(host::App& app);

// The reposition work, on the event-loop thread: puts the window of the size the page asked for last
// (`width` x `height`) centred on the idle place with its bottom edge on the idle pill's, and records that
// edge, so the pill never leaves its place whatever its state at the key press.
void reposition_overlay_task(host::App& app, double width, double height);

}  // namespace vocaria
