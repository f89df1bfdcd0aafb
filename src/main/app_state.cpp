#include "main/app_state.h"

#include "audio/recorder.h"
#include "config/app_config.h"

namespace vocaria {

AppState::AppState()
    : level_stop(std::make_shared<std::atomic<bool>>(true)),
      transcription_generation(std::make_shared<std::atomic<std::uint64_t>>(0)),
      api_url(std::string(config::api_base_url())),
      session_token(std::nullopt),
      indicator_theme(std::string("system")),
      overlay_size(OverlaySize{30, 7}),
      overlay_bottom(0.0),
      recording_flag(false) {}

AppState::~AppState() = default;

}  // namespace vocaria
