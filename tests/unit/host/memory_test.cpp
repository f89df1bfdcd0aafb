#include "host/memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vocaria::host {
namespace {

#if defined(__GLIBC__)

std::size_t bytes_in_own_mappings() {
    return mallinfo2().hblkhd;
}

// Touches every page, so the block is really there.
void* filled_block(std::size_t size) {
    void* block = std::malloc(size);
    if (block != nullptr) std::memset(block, 1, size);
    return block;
}

// The first block that came from an arena instead of a mapping of its own, or empty.
std::string first_block_kept_in_an_arena() {
    keep_big_blocks_in_own_mappings();
    // Freeing a block of several MiB is what used to lift the threshold above every later recording.
    for (std::size_t earlier : {std::size_t{4} << 20, std::size_t{16} << 20}) {
        std::free(filled_block(earlier));
        for (std::size_t size : {std::size_t{512} << 10, std::size_t{1} << 20, std::size_t{3} << 20}) {
            const std::size_t before = bytes_in_own_mappings();
            void* block = filled_block(size);
            const std::size_t during = bytes_in_own_mappings();
            std::free(block);
            const std::size_t after = bytes_in_own_mappings();
            if (block == nullptr || during - before < size || after != before)
                return std::to_string(size) + " bytes after freeing " + std::to_string(earlier) +
                       ": mapped " + std::to_string(during - before) + ", left " +
                       std::to_string(after - before);
        }
    }
    return {};
}

TEST(BigBlocks, KeepMappingsOfTheirOwnAfterABiggerBlockWasFreed) {
    // In a fresh process: free chunks left in this one's heap by earlier tests would serve the blocks.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string failure = first_block_kept_in_an_arena();
            std::fputs(failure.c_str(), stderr);
            std::_Exit(failure.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

#endif

}  // namespace
}  // namespace vocaria::host
