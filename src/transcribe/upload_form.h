#pragma once
// The multipart/form-data body (RFC 7578) that carries one recording to the dictation service.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/result.h"

namespace vocaria::transcribe {

struct UploadForm {
    std::string boundary;
    std::string body;

    // The value of the request's content-type header.
    std::string content_type() const { return "multipart/form-data; boundary=" + boundary; }
};

// Four pseudo-random 64-bit numbers as 16 lower-case hex digits each, joined by "-" (67 characters).
std::string make_boundary();

// The parts, in this order: the file part "audio" ("recording.flac", audio/flac), then the text parts
// "language" and "enhancementLevel" when given (an empty text is given). The audio is copied once.
UploadForm build_upload_form_with_boundary(std::string boundary, std::span<const std::uint8_t> audio,
                                           const std::optional<std::string>& language,
                                           const std::optional<std::string>& enhancement_level);

// The same with a fresh boundary. Fails only if the audio part's media type were refused, which a
// constant media type never is; the Result keeps callers honest about that contract.
Result<UploadForm> build_upload_form(std::span<const std::uint8_t> audio,
                                     const std::optional<std::string>& language,
                                     const std::optional<std::string>& enhancement_level);

}  // namespace vocaria::transcribe
