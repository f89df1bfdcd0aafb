#pragma once
// A reply body read chunk by chunk, as the streamed-reply reader consumes it.

#include <chrono>
#include <string>

namespace vocaria::transcribe {

class BodyStream {
  public:
    enum class Status {
        Chunk,    // `chunk` holds the next bytes
        End,      // the body ended normally
        Failed,   // reading failed (including the request's total time limit); see failure_text()
        TimedOut  // no chunk within the wait
    };

    virtual ~BodyStream() = default;

    // Waits at most `wait` for the next chunk. Time spent outside this call never counts.
    virtual Status next(std::string& chunk, std::chrono::milliseconds wait) = 0;

    // The client's text for a failed read.
    virtual std::string failure_text() const = 0;
};

}  // namespace vocaria::transcribe
