#include "host/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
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

#if defined(__linux__) && defined(MADV_POPULATE_WRITE)

TEST(Prefault, MapsInTheBuffersPagesAndKeepsEveryByte) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t pages = (std::size_t{1} << 20) / page + 2;
    auto* region = static_cast<std::uint8_t*>(
        mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(region, MAP_FAILED);
    // A buffer that starts and ends inside pages already written, holding bytes of its own there.
    std::uint8_t* const start = region + page - 100;
    const std::size_t length = (pages - 2) * page + 200;
    for (std::size_t i = 0; i < page; ++i) region[i] = static_cast<std::uint8_t>(i * 7 + 1);
    std::uint8_t* const last = region + (pages - 1) * page;
    for (std::size_t i = 0; i < page; ++i) last[i] = static_cast<std::uint8_t>(i * 3 + 2);

    prefault(start, length);

    std::vector<unsigned char> resident(pages);
    ASSERT_EQ(mincore(region, pages * page, resident.data()), 0);
    std::size_t mapped = 0;
    for (unsigned char r : resident) mapped += r & 1u;
    EXPECT_EQ(mapped, pages);
    for (std::size_t i = 0; i < page; ++i) {
        ASSERT_EQ(region[i], static_cast<std::uint8_t>(i * 7 + 1)) << i;
        ASSERT_EQ(last[i], static_cast<std::uint8_t>(i * 3 + 2)) << i;
    }
    for (std::uint8_t* p = region + page; p < last; ++p) ASSERT_EQ(*p, 0) << (p - region);
    munmap(region, pages * page);
}

#endif

}  // namespace
}  // namespace vocaria::host
