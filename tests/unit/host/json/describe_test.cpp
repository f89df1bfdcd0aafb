/*
 * Checks the messages invalid_type and invalid_value build from a Json value and the name of the
 * expected type. A mismatched kind is named alone, and scalars are shown with their text.
 */
#include "host/json.h"

#include <gtest/gtest.h>

namespace vocaria::json {
namespace {

TEST(JsonDescribe, NamesMismatchesLikeTheReader) {
    EXPECT_EQ(invalid_type(Json("0"), "i32"), "invalid type: string \"0\", expected i32");
    EXPECT_EQ(invalid_type(Json(1.5), "i32"), "invalid type: floating point `1.5`, expected i32");
    EXPECT_EQ(invalid_type(Json(100.0), "i32"), "invalid type: floating point `100.0`, expected i32");
    // 2147483648 is one past the largest i32, so a number of the right kind but out of range is an
    // invalid value, not an invalid type.
    EXPECT_EQ(invalid_value(Json(2147483648ull), "i32"), "invalid value: integer `2147483648`, expected i32");
    EXPECT_EQ(invalid_type(Json(nullptr), "a string"), "invalid type: null, expected a string");
    EXPECT_EQ(invalid_type(Json::array(), "a string"), "invalid type: sequence, expected a string");
    EXPECT_EQ(invalid_type(Json::object(), "a boolean"), "invalid type: map, expected a boolean");
    EXPECT_EQ(invalid_type(Json(true), "f64"), "invalid type: boolean `true`, expected f64");
}

}  // namespace
}  // namespace vocaria::json
