#include "transcribe/upload_form.h"

#include <fmt/format.h>

#include <random>

namespace vocaria::transcribe {

std::string make_boundary() {
    // One generator per thread, seeded from the system's entropy source: boundaries of concurrent uploads
    // never share a sequence.
    thread_local std::mt19937_64 generator([] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }());
    return fmt::format("{:016x}-{:016x}-{:016x}-{:016x}", generator(), generator(), generator(), generator());
}

namespace {

void append_text_part(std::string& body, std::string_view boundary, std::string_view name,
                      std::string_view value) {
    body += "--";
    body += boundary;
    body += "\r\nContent-Disposition: form-data; name=\"";
    body += name;
    body += "\"\r\n\r\n";
    body += value;
    body += "\r\n";
}

}  // namespace

UploadForm build_upload_form_with_boundary(std::string boundary, std::span<const std::uint8_t> audio,
                                           const std::optional<std::string>& language,
                                           const std::optional<std::string>& enhancement_level) {
    static constexpr std::string_view kAudioHead =
        "\r\nContent-Disposition: form-data; name=\"audio\"; filename=\"recording.flac\"\r\n"
        "Content-Type: audio/flac\r\n\r\n";
    UploadForm form;
    std::string& body = form.body;
    std::size_t size = 2 + boundary.size() + kAudioHead.size() + audio.size() + 2 + boundary.size() + 6;
    if (language) size += boundary.size() + language->size() + 64;
    if (enhancement_level) size += boundary.size() + enhancement_level->size() + 64;
    body.reserve(size);

    body += "--";
    body += boundary;
    body += kAudioHead;
    body.append(reinterpret_cast<const char*>(audio.data()), audio.size());
    body += "\r\n";
    if (language) append_text_part(body, boundary, "language", *language);
    if (enhancement_level) append_text_part(body, boundary, "enhancementLevel", *enhancement_level);
    body += "--";
    body += boundary;
    body += "--\r\n";
    form.boundary = std::move(boundary);
    return form;
}

Result<UploadForm> build_upload_form(std::span<const std::uint8_t> audio,
                                     const std::optional<std::string>& language,
                                     const std::optional<std::string>& enhancement_level) {
    return build_upload_form_with_boundary(make_boundary(), audio, language, enhancement_level);
}

}  // namespace vocaria::transcribe
