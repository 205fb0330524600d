// What the decoding ahead takes from the platform: reads by position on a second descriptor, which leave
// the first one's position alone, and a thread that starts with every signal blocked.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "platform/platform_file.h"
#include "platform/stream.h"
#include "platform/worker_thread.h"
#include "support/temp_dir.h"

namespace {

TEST(PositionedRead, ASecondDescriptorReadsAnywhereAndStopsAtTheEnd) {
    TempDir tmp;
    std::string content;
    for (int i = 0; i < 5000; ++i) content += static_cast<char>(i * 13);
    FileStream stream(tmp.write("f", content).c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(stream.isOpen());
    ASSERT_EQ(stream.seek(100, SEEK_ORIGIN_BEGIN), 100u);
    const PlatformHandle second = platformDuplicate(stream.handle());
    ASSERT_NE(second, INVALID_HANDLE_VALUE);

    char buffer[64] = {};
    uint32_t got = 0;
    EXPECT_EQ(platformReadAt(second, buffer, 64, 3000, &got), 0);
    EXPECT_EQ(got, 64u);
    EXPECT_EQ(std::string(buffer, 64), content.substr(3000, 64));
    // Past the end: what there is, and no error.
    EXPECT_EQ(platformReadAt(second, buffer, 64, 4980, &got), 0);
    EXPECT_EQ(got, 20u);
    EXPECT_EQ(std::string(buffer, 20), content.substr(4980));
    EXPECT_EQ(platformReadAt(second, buffer, 64, 9000, &got), 0);
    EXPECT_EQ(got, 0u);

    // The stream reads on from where it stood.
    uint32_t read = 0;
    ASSERT_EQ(stream.read(buffer, 10, &read), STREAM_OK);
    EXPECT_EQ(std::string(buffer, read), content.substr(100, 10));
    platformClose(second);
    EXPECT_EQ(platformReadAt(second, buffer, 8, 0, &got), 1);
}

struct SeenMask {
    bool interruptBlocked = false;
    bool terminateBlocked = false;
};

TEST(WorkerThreadStart, TheThreadHasEverySignalBlockedAndTheCallerKeepsItsMask) {
    SeenMask seen;
    WorkerThread thread;
    ASSERT_TRUE(thread.start(
        [](void* raw) {
            sigset_t mask;
            pthread_sigmask(SIG_BLOCK, nullptr, &mask);
            auto* s = static_cast<SeenMask*>(raw);
            s->interruptBlocked = sigismember(&mask, SIGINT) == 1;
            s->terminateBlocked = sigismember(&mask, SIGTERM) == 1;
        },
        &seen));
    thread.join();
    EXPECT_TRUE(seen.interruptBlocked);
    EXPECT_TRUE(seen.terminateBlocked);
    sigset_t mine;
    pthread_sigmask(SIG_BLOCK, nullptr, &mine);
    EXPECT_EQ(sigismember(&mine, SIGINT), 0);
    // One thread at a time: a second start while one was started fails.
    WorkerThread again;
    ASSERT_TRUE(again.start([](void*) {}, nullptr));
    EXPECT_FALSE(again.start([](void*) {}, nullptr));
}

}  // namespace
