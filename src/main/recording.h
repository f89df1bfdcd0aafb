#pragma once
// What the shell does about a recording whose page is gone.

#include <string_view>

namespace vocaria {
namespace host {
class App;
}

// A window's page process ended (a crash, the out-of-memory killer). When that page started the running
// recording, nothing will ever stop it: the reloaded page starts from "not recording" and the user
// sees an idle pill. So the recording is ended here as stop_recording ends one, without finishing it:
// the level feed stops, the microphone is released, the recorder is dropped, the flag cleared, and the
// overlay is taken through "transcribing" to "idle". Logged at warn level.
void end_recording_of_ended_page(host::App& app, std::string_view window_label);

}  // namespace vocaria
