#pragma once
// One recording session on the default input device.

namespace vocaria::audio {

class AudioRecorder {
public:
    virtual ~AudioRecorder() = default;
};

}  // namespace vocaria::audio
