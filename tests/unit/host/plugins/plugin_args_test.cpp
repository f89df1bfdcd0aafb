#include "host/plugins/plugin_args.h"

#include <gtest/gtest.h>

namespace vocaria::plugins {
namespace {

// Requests arrive through the reader with byte arrays kept as binary values; a plugin's list of texts
// reads the same from such a request as from one read plainly.
TEST(PluginArgs, TextListReadsTheSameFromBinaryAndPlainArrays) {
    struct Case {
        const char* args;
        const char* expected;  // "ok:<count>" or the rejection text
    };
    const Case cases[] = {
        {R"({"shortcuts":[]})", "ok:0"},
        {R"({"shortcuts":["Ctrl+A","Shift+B"]})", "ok:2"},
        {R"({"shortcuts":[1,2,3]})",
         "invalid args `shortcuts` for command `register`: invalid type: integer `1`, expected a string"},
        {R"({"shortcuts":[255]})",
         "invalid args `shortcuts` for command `register`: invalid type: integer `255`, expected a string"},
        {R"({"shortcuts":"Ctrl+A"})",
         "invalid args `shortcuts` for command `register`: invalid type: string \"Ctrl+A\", expected a "
         "sequence"},
    };
    for (const Case& c : cases) {
        for (bool binary : {false, true}) {
            host::InvokeRequest request;
            request.command = "plugin:global-shortcut|register";
            request.args = json::parse(c.args, {.bytes_as_binary = binary}).value();
            auto list = PluginArgs("register", request).text_list("shortcuts");
            const std::string got = list ? "ok:" + std::to_string(list.value().size()) : list.error();
            EXPECT_EQ(got, c.expected) << c.args << (binary ? " (binary)" : " (plain)");
        }
    }
}

}  // namespace
}  // namespace vocaria::plugins
