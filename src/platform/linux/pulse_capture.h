#pragma once
// Microphone capture through the PulseAudio client library (served by PulseAudio or PipeWire).

#include "platform/audio_capture.h"

namespace vocaria::linux_backend {

// Every lookup connects to the server afresh and reads its default source; each stream owns its own
// connection and threaded main loop, whose thread is the stream's capture thread.
class PulseCapture : public platform::AudioCapture {
  public:
    std::unique_ptr<platform::InputDevice> default_input_device() override;
};

}  // namespace vocaria::linux_backend
