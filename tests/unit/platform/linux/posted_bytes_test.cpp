/*
 * PostedBytes keeps byte buffers keyed by a view's pointer and a name. Bytes put ahead are taken
 * once by the view they were put for. An answer kept with `keep_answer` gets a generated name, is
 * readable only by its own view, is copied rather than removed when taken, and only the most
 * recent answers are kept. Any pointer identifies a view; two locals give two distinct ones.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/posted_bytes.h"

namespace vocaria::linux_backend {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(PostedBytes, SentAheadIsTakenOnceByItsOwnView) {
    PostedBytes posted;
    int a = 0, b = 0;
    posted.put(&a, "n-1", Bytes{1, 2, 3});
    // Another view asking for the same name gets nothing and leaves the bytes in place.
    EXPECT_EQ(posted.take(&b, "n-1"), std::nullopt);
    EXPECT_EQ(posted.take(&a, "n-1"), (Bytes{1, 2, 3}));
    EXPECT_EQ(posted.take(&a, "n-1"), std::nullopt);
}

TEST(PostedBytes, AnAnswerKeptIsReadAndNamedAgainByItsOwnViewOnly) {
    PostedBytes posted;
    int a = 0, b = 0;
    const std::string name = posted.keep_answer(&a, Bytes{102, 76, 97, 67});
    EXPECT_TRUE(PostedBytes::valid_name(name)) << name;
    ASSERT_NE(posted.answer(&a, name), nullptr);
    EXPECT_EQ(*posted.answer(&a, name), (Bytes{102, 76, 97, 67}));
    EXPECT_EQ(posted.answer(&b, name), nullptr);
    EXPECT_EQ(posted.take(&b, name), std::nullopt);
    // Named in a request it is copied, not taken: the page may pass the same answer back again.
    EXPECT_EQ(posted.take(&a, name), (Bytes{102, 76, 97, 67}));
    EXPECT_EQ(posted.take(&a, name), (Bytes{102, 76, 97, 67}));
    EXPECT_NE(posted.answer(&a, name), nullptr);
}

// After four answers the first two are gone, so at most two are kept here, each under a distinct
// name.
TEST(PostedBytes, OnlyTheLastAnswersAreKeptEachUnderItsOwnName) {
    PostedBytes posted;
    int a = 0;
    std::vector<std::string> names;
    for (std::uint8_t i = 0; i < 4; ++i) names.push_back(posted.keep_answer(&a, Bytes{i}));
    for (std::size_t i = 0; i < names.size(); ++i)
        for (std::size_t j = i + 1; j < names.size(); ++j) EXPECT_NE(names[i], names[j]);
    EXPECT_EQ(posted.answer(&a, names[0]), nullptr);
    EXPECT_EQ(posted.answer(&a, names[1]), nullptr);
    ASSERT_NE(posted.answer(&a, names[3]), nullptr);
    EXPECT_EQ(*posted.answer(&a, names[3]), Bytes{3});
    EXPECT_EQ(*posted.answer(&a, names[2]), Bytes{2});
}

}  // namespace
}  // namespace vocaria::linux_backend
