#include "transcribe/stream_event.h"

#include <fmt/format.h>

#include <array>

#include "host/json.h"

namespace vocaria::transcribe {

StreamEvent StreamEvent::error(std::string message) {
    StreamEvent event;
    event.type = "error";
    event.message = std::move(message);
    return event;
}

namespace {

using json::Json;
using json::Position;

bool is_whitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Byte offset of a reader position in `text` (line from 1, column = bytes read on that line).
std::size_t offset_of(std::string_view text, Position position) {
    std::size_t offset = 0;
    for (std::size_t line = 1; line < position.line && offset < text.size(); ++offset)
        if (text[offset] == '\n') ++line;
    return std::min(offset + position.column, text.size());
}

Position position_of(std::string_view text, std::size_t offset) {
    Position p;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++p.line;
            p.column = 0;
        } else {
            ++p.column;
        }
    }
    return p;
}

std::size_t skip_whitespace(std::string_view text, std::size_t offset) {
    while (offset < text.size() && is_whitespace(text[offset])) ++offset;
    return offset;
}

// A type mismatch is reported where the reader stopped: after a scalar it had to read to name it, but
// before an array or object, which it names without reading.
Position mismatch_position(std::string_view text, const json::Member& member) {
    if (!member.value.is_structured() && !member.value.is_binary()) return member.value_end;
    std::size_t offset = skip_whitespace(text, offset_of(text, member.key_end));
    if (offset < text.size() && text[offset] == ':') ++offset;
    return position_of(text, skip_whitespace(text, offset));
}

enum class Field { Type, RawTranscript, Language, Token, PolishedText, Id, ProcessingMs, Message };

struct FieldName {
    std::string_view key;
    Field field;
};

constexpr std::array<FieldName, 8> kFields = {{
    {"type", Field::Type},
    {"rawTranscript", Field::RawTranscript},
    {"language", Field::Language},
    {"token", Field::Token},
    {"polishedText", Field::PolishedText},
    {"id", Field::Id},
    {"processingMs", Field::ProcessingMs},
    {"message", Field::Message},
}};

std::optional<std::string>* text_slot(StreamEvent& event, Field field) {
    switch (field) {
        case Field::RawTranscript:
            return &event.raw_transcript;
        case Field::Language:
            return &event.language;
        case Field::Token:
            return &event.token;
        case Field::PolishedText:
            return &event.polished_text;
        case Field::Id:
            return &event.id;
        case Field::Message:
            return &event.message;
        case Field::Type:
        case Field::ProcessingMs:
            break;
    }
    return nullptr;
}

// The reason a processingMs value is refused, or nothing when it is a u64.
std::optional<std::string> processing_ms_fault(const json::Value& value) {
    if (value.is_number_unsigned()) return std::nullopt;
    if (value.is_number_integer()) {
        // "-0" is read as a signed zero; as a count of milliseconds it is the float -0.0, not 0.
        if (value.get<std::int64_t>() == 0) return json::invalid_type(Json(-0.0), "u64");
        return json::invalid_value(value, "u64");
    }
    return json::invalid_type(value, "u64");
}

}  // namespace

Result<StreamEvent> read_stream_event(std::string_view text) {
    const json::Document doc = VOCARIA_TRY(json::parse_document(text));
    if (!doc.value.is_object()) {
        const Position where =
            doc.value.is_structured() ? position_of(text, skip_whitespace(text, 0)) : doc.end;
        return make_error(json::at(json::invalid_type(doc.value, "struct StreamEvent"), where));
    }

    StreamEvent event;
    std::array<bool, kFields.size()> seen{};
    for (const json::Member member : doc.members) {
        std::size_t index = 0;
        while (index < kFields.size() && kFields[index].key != member.key) ++index;
        if (index == kFields.size()) continue;  // not one of ours: skipped with whatever value it has
        const Field field = kFields[index].field;
        if (seen[index]) {
            const Position where = position_of(text, skip_whitespace(text, offset_of(text, member.key_end)));
            return make_error(json::at(fmt::format("duplicate field `{}`", member.key), where));
        }
        seen[index] = true;
        const json::Value& value = member.value;
        if (field == Field::Type) {
            if (!value.is_string())
                return make_error(
                    json::at(json::invalid_type(value, "a string"), mismatch_position(text, member)));
            event.type = value.get<std::string>();
            continue;
        }
        if (value.is_null()) continue;
        if (field == Field::ProcessingMs) {
            if (auto fault = processing_ms_fault(value))
                return make_error(json::at(*fault, mismatch_position(text, member)));
            event.processing_ms = value.get<std::uint64_t>();
            continue;
        }
        if (!value.is_string())
            return make_error(
                json::at(json::invalid_type(value, "a string"), mismatch_position(text, member)));
        *text_slot(event, field) = value.get<std::string>();
    }
    if (!seen[0]) return make_error(json::at("missing field `type`", doc.end));
    return event;
}

}  // namespace vocaria::transcribe
