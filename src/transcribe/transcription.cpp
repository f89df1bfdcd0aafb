#include "transcribe/transcription.h"

#include <fmt/format.h>

#include "transcribe/stream_reader.h"
#include "transcribe/upload_form.h"

namespace vocaria::transcribe {

namespace {

// Sends the form and checks the status; the reply's body is left unread on success.
Result<std::unique_ptr<HttpReply>> post_upload(const Upload& upload, std::string_view path) {
    UploadForm form = VOCARIA_TRY(build_upload_form(upload.audio, upload.language, upload.enhancement_level));
    HttpPost post;
    post.url = upload.api_base + std::string(path);
    post.headers.push_back("Authorization: Bearer " + upload.token);
    post.content_type = form.content_type();
    post.body = std::move(form.body);
    post.limits = upload.limits;
    std::unique_ptr<HttpReply> reply = VOCARIA_TRY(send_post(std::move(post)));
    const long status = reply->status();
    if (status < 200 || status > 299)
        return make_error(fmt::format("API error ({}): {}", status_text(status), reply->read_text()));
    return reply;
}

}  // namespace

Result<host::Receiver<StreamEvent>> open_transcription_stream(host::Runtime& runtime, const Upload& upload) {
    std::unique_ptr<HttpReply> reply = VOCARIA_TRY(post_upload(upload, "/transcribe/stream"));
    auto [sender, receiver] = host::channel<StreamEvent>(kStreamChannelCapacity);
    // The runtime's tasks are copyable functions; the reply is moved out of this holder exactly once.
    auto body = std::make_shared<std::unique_ptr<BodyStream>>(std::move(reply));
    runtime.spawn([body, sender = std::move(sender), inactivity = upload.limits.inactivity]() mutable {
        read_event_stream(std::move(*body), std::move(sender), inactivity);
    });
    return std::move(receiver);
}

Result<json::Value> request_transcription(const Upload& upload) {
    std::unique_ptr<HttpReply> reply = VOCARIA_TRY(post_upload(upload, "/transcribe"));
    std::string body;
    if (!reply->read_to_end(body)) return make_error("error decoding response body");
    return json::parse(body);
}

}  // namespace vocaria::transcribe
