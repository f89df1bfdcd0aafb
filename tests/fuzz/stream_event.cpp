// Reading one `StreamEvent` from the JSON object of a data line.
// Holds for every input: an event read is the object the JSON reader sees, field by field (a required
// text `type`; each known field absent or null as nothing, else its own value); a refusal has a text.

#include "transcribe/stream_event.h"
#include "fuzz_support.h"
#include "host/json.h"

using namespace vocaria;

namespace {

void check_text(const json::Json& object, const char* key, const std::optional<std::string>& field) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        FUZZ_CHECK(!field.has_value());
    } else {
        FUZZ_CHECK(it->is_string() && field.has_value() && *field == it->get<std::string>());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    auto event = transcribe::read_stream_event(text);
    if (!event) {
        FUZZ_CHECK(!event.error().empty());
        return 0;
    }
    auto value = json::parse(text);
    FUZZ_CHECK(value.ok() && value.value().is_object());
    const json::Json object = value.value().to_json();
    const transcribe::StreamEvent& e = event.value();
    FUZZ_CHECK(object.contains("type") && object["type"].is_string() && object["type"] == e.type);
    check_text(object, "rawTranscript", e.raw_transcript);
    check_text(object, "language", e.language);
    check_text(object, "token", e.token);
    check_text(object, "polishedText", e.polished_text);
    check_text(object, "id", e.id);
    check_text(object, "message", e.message);
    auto ms = object.find("processingMs");
    if (ms == object.end() || ms->is_null()) {
        FUZZ_CHECK(!e.processing_ms.has_value());
    } else {
        FUZZ_CHECK(ms->is_number_unsigned() || (ms->is_number_integer() && ms->get<std::int64_t>() >= 0));
        FUZZ_CHECK(e.processing_ms.has_value() && *e.processing_ms == ms->get<std::uint64_t>());
    }
    // Reading is a function of the text alone.
    auto again = transcribe::read_stream_event(text);
    FUZZ_CHECK(again.ok() && again.value() == e);
    return 0;
}
