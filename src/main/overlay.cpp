#include "main/overlay.h"

namespace vocaria {

std::pair<double, double> compute_overlay_position(host::App&) {
    return {600, 700};
}

void create_overlay_window(host::App&) {}

}  // namespace vocaria
