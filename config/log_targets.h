#pragma once
// The targets this program's records are filed under, named as its module path: the shell (start-up,
// windows, pages, commands), the recorder and the transcription client. The framework's own two targets
// take the shell's and the recorder's names, so a record reads the same whichever layer wrote it.

#include <string>
#include <string_view>

#include "host/log.h"

namespace vocaria::config {

inline constexpr std::string_view kLogShell = "vocaria_desktop";
inline constexpr std::string_view kLogAudio = "vocaria_desktop::audio";
inline constexpr std::string_view kLogTranscribe = "vocaria_desktop::transcribe";

// What the console logger is created with.
inline log::TargetNames log_target_names() {
    return {std::string(kLogShell), std::string(kLogAudio)};
}

}  // namespace vocaria::config
