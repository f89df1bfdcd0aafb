#pragma once
// Microphone capture through the PulseAudio client library (served by PulseAudio or PipeWire).

#include "platform/audio_capture.h"

namespace vocaria::linux_backend {

// Every lookup connects to the server afresh and reads its default source; each stream owns its own
// connection and threaded main loop, whose thread is the stream's capture thread. Each wait for the
// server is bounded (kServerAnswerBound); a server that lets one pass is reported as kServerSilent.
inline constexpr const char* kServerSilent = "The sound server does not answer";

class PulseCapture : public platform::AudioCapture {
  public:
    Result<std::unique_ptr<platform::InputDevice>> default_input_device() override;
};

}  // namespace vocaria::linux_backend
