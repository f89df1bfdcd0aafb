#pragma once
// The one process-wide state value of the native side. There is no lock over the whole value: each
// mutable field has a lock of its own, except `level_stop`, whose pointer is replaced and read only
// under `recording_flag`'s lock (by the recording commands and by the end of a page's process). The two
// shared atomics are reference-counted so the level thread and the streamed-transcription tasks can keep
// them without holding AppState.
//
// Lock rules: take one field's lock, copy the value in or out, release it. Only start_recording and
// stop_recording hold two locks at once: recording_flag for their whole run, recorder inside it.
// Nobody holds a lock across a wait (network, sleep, window request, event emission).

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "host/locked.h"

namespace vocaria::audio {
class AudioRecorder;
}

namespace vocaria {

struct OverlaySize {
    double width = 30;
    double height = 7;
};

struct AppState {
    static constexpr std::string_view kStateTypeName = "vocaria_desktop::AppState";

    AppState();
    ~AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    std::shared_ptr<std::atomic<bool>> level_stop;
    std::shared_ptr<std::atomic<std::uint64_t>> transcription_generation;
    Locked<std::string> api_url;
    Locked<std::optional<std::string>> session_token;
    Locked<std::unique_ptr<audio::AudioRecorder>> recorder;  // null: no recorder
    Locked<std::string> indicator_theme;
    Locked<OverlaySize> overlay_size;
    Locked<double> overlay_bottom;  // logical y of the overlay's bottom edge; 0: not placed yet
    Locked<bool> recording_flag;
    // The window whose page started the running recording; written by start_recording under the
    // recording flag's lock. When that page's process ends, nobody is left to stop the recording.
    Locked<std::string> recording_window;
};

}  // namespace vocaria
