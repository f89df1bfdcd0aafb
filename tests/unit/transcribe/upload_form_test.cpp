#include "transcribe/upload_form.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <vector>

namespace vocaria::transcribe {
namespace {

const std::string kBoundary = "0123456789abcdef-0000000000000001-fedcba9876543210-00000000000000ff";
const std::vector<std::uint8_t> kAudio = {'f', 'L', 'a', 'C', 0x00, 0xff, '\r', '\n'};
const std::string kAudioBytes("fLaC\x00\xff\r\n", 8);

const std::string kAudioPart =
    "--" + kBoundary +
    "\r\nContent-Disposition: form-data; name=\"audio\"; filename=\"recording.flac\"\r\n"
    "Content-Type: audio/flac\r\n\r\n" +
    kAudioBytes + "\r\n";
const std::string kEnd = "--" + kBoundary + "--\r\n";

std::string text_part(const std::string& name, const std::string& value) {
    return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value +
           "\r\n";
}

TEST(UploadForm, LaysOutPartsInOrderWithExactBytes) {
    struct Case {
        std::optional<std::string> language;
        std::optional<std::string> enhancement;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, kAudioPart + kEnd},
        {"nl", "high",
         kAudioPart + text_part("language", "nl") + text_part("enhancementLevel", "high") + kEnd},
        {std::nullopt, "medium", kAudioPart + text_part("enhancementLevel", "medium") + kEnd},
        // An empty text is present, not absent.
        {"", std::nullopt, kAudioPart + text_part("language", "") + kEnd},
    };
    for (const Case& c : cases) {
        const UploadForm form = build_upload_form_with_boundary(kBoundary, kAudio, c.language, c.enhancement);
        EXPECT_EQ(form.body, c.expected);
        EXPECT_EQ(form.content_type(), "multipart/form-data; boundary=" + kBoundary);
    }
}

TEST(UploadForm, BoundaryIsFourRandomHexWords) {
    const std::regex shape("[0-9a-f]{16}-[0-9a-f]{16}-[0-9a-f]{16}-[0-9a-f]{16}");
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string boundary = make_boundary();
        EXPECT_EQ(boundary.size(), 67u);
        EXPECT_TRUE(std::regex_match(boundary, shape)) << boundary;
        seen.insert(boundary);
    }
    EXPECT_EQ(seen.size(), 50u);

    auto form = build_upload_form(kAudio, std::nullopt, std::nullopt);
    ASSERT_TRUE(form.ok());
    EXPECT_TRUE(std::regex_match(form->boundary, shape));
    EXPECT_EQ(form->body.rfind("--" + form->boundary + "--\r\n"), form->body.size() - 73);
}

}  // namespace
}  // namespace vocaria::transcribe
