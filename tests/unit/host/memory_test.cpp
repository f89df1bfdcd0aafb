#include "host/memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vocaria::host {
namespace {

#if defined(__GLIBC__)

// How many malloc arenas the process has, from glibc's own report.
int arena_count() {
    char* text = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (out == nullptr) return -1;
    malloc_info(0, out);
    std::fclose(out);
    int count = 0;
    for (std::string_view rest(text, size); rest.find("<heap nr=") != std::string_view::npos; ++count)
        rest.remove_prefix(rest.find("<heap nr=") + 1);
    std::free(text);
    return count;
}

TEST(MallocArenaDeathTest, ThreadsShareOneArena) {
    // In a fresh process: glibc fixes the arena limit when the first thread allocates. Named as a death
    // test, since it forks: the thread sanitizer run leaves those out.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            share_one_malloc_arena();
            std::vector<std::thread> threads;
            for (int i = 0; i < 4; ++i) threads.emplace_back([] { std::free(std::malloc(256 * 1024)); });
            for (auto& thread : threads) thread.join();
            const int arenas = arena_count();
            std::fprintf(stderr, "%d arenas", arenas);
            std::_Exit(arenas == 1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

#endif

}  // namespace
}  // namespace vocaria::host
