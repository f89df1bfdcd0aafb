/*
 * Checks that write_byte_array gives its bytes as decimal numbers joined by commas in brackets,
 * with no blanks, and [] for none.
 */
#include "host/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vocaria::json {
namespace {

TEST(JsonWriter, ByteArrayHasNoSpaces) {
    std::vector<std::uint8_t> bytes = {102, 76, 97, 67, 0, 9, 10, 99, 100, 255};
    EXPECT_EQ(write_byte_array(bytes), "[102,76,97,67,0,9,10,99,100,255]");
    EXPECT_EQ(write_byte_array({}), "[]");
}

}  // namespace
}  // namespace vocaria::json
