#include "host/json.h"

#include <gtest/gtest.h>

#include <string>

namespace vocaria::json {
namespace {

TEST(JsonReader, LeadingMemberReadsTheIdOfAMalformedRequest) {
    const std::string commas(1000, ',');
    struct Case {
        std::string text;
        const char* id;  // as written, or null for none
    };
    const Case cases[] = {
        {R"({"id":1,"cmd":"get_platform","args":{"a":[)" + commas + "]}}", "1"},
        {R"( { "id" : "a\"}b" , "cmd":)", R"("a\"}b")"},
        {R"({"id":[1,{"x":"]"}],"cmd":"x"} trailing)", R"([1,{"x":"]"}])"},
        {R"({"id":1,"id":2,"id":)", "2"},         // the last one read whole
        {R"({"id":1,"id":[1,,2],"id":3})", "1"},  // none after the first fault
        {R"({"cmd":"x" "id":1})", nullptr},       // a missing comma ends the reading
        {R"({"a":tru,"id":1})", nullptr},
        {R"({"\u0069d":7,)", "7"},  // keys are read as JSON strings
        {R"({"id":1)", "1"},
        {R"({"id":)", nullptr},
        {R"([{"id":1}])", nullptr},
        {"", nullptr},
        {R"({"id":{"a":1})", R"({"a":1})"},  // whole, though the object is never closed
        {R"({"id":{"a":1)", nullptr},        // the value's brackets never close
    };
    for (const auto& c : cases) {
        const auto found = leading_member(c.text, "id");
        EXPECT_EQ(found ? write(*found) : "none", c.id ? c.id : "none") << c.text;
    }
    // On texts that read, what find gives.
    for (const char* text : {R"({"id":5,"id":{"b":[1,2]}})", R"({"x":1})", "{}", R"({"id":null})"}) {
        const auto value = parse(text);
        ASSERT_TRUE(value.ok()) << text;
        const auto expected = value->find("id");
        const auto found = leading_member(text, "id");
        EXPECT_EQ(found ? write(*found) : "none", expected ? write(*expected) : "none") << text;
    }
}

}  // namespace
}  // namespace vocaria::json
