// Process start-up: closed standard descriptors, SIGPIPE, the program's own file name.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/platform_file.h"
#include "platform/process.h"
#include "support/pty_session.h"

namespace {

// True only when fd is open on a character device with the same device number as /dev/null; fstat
// fails on a closed descriptor, so a descriptor still closed gives false.
bool isDevNull(int fd) {
    struct stat st, null;
    return ::fstat(fd, &st) == 0 && ::stat("/dev/null", &null) == 0 && S_ISCHR(st.st_mode) &&
           st.st_rdev == null.st_rdev;
}

TEST(ProcessStartUp, ClosedStandardDescriptorsAreOpenedOnDevNull) {
    // Each set is closed in a fresh child, so closing descriptors never touches the test runner's
    // own.
    const std::vector<std::vector<int>> closedSets = {{0}, {1}, {2}, {0, 2}, {0, 1, 2}};
    for (const std::vector<int>& closed : closedSets) {
        std::string label;
        for (int fd : closed) label += std::to_string(fd) + " ";
        SCOPED_TRACE("closed: " + label);
        // The child answers through its exit status: one bit for each thing that went wrong.
        PtyResult r = runWithoutTerminal([&closed] {
            // Records which descriptors this child closed, so that afterwards closed ones must be
            // on /dev/null and open ones must not have been replaced.
            bool wasOpen[3] = {true, true, true};
            for (int fd : closed) {
                ::close(fd);
                wasOpen[fd] = false;
            }
            platformInitProcess();
            int wrong = 0;
            // Bit 1 marks a closed descriptor not reopened on /dev/null, and bit 2 marks an open
            // one that was replaced. For example, with {0, 2} closed and both reopened while 1 is
            // left alone, wrong stays 0.
            for (int fd = 0; fd <= 2; ++fd) {
                if (!wasOpen[fd] && !isDevNull(fd)) wrong |= 1;
                if (wasOpen[fd] && isDevNull(fd)) wrong |= 2;
            }
            // With 0 to 2 all taken after start-up, a new open must get a descriptor above 2;
            // otherwise bit 4 is set.
            PlatformHandle file = platformOpen("/proc/self/exe", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
            if (file <= 2) wrong |= 4;
            _exit(wrong);
        });
        EXPECT_EQ(r.exitStatus, 0);
    }
}

// Writing to a pipe whose read end is closed raises SIGPIPE by default; after platformInitProcess
// the child must live and see the write fail with 0 bytes written.
TEST(ProcessStartUp, AClosedPipeIsAWriteErrorNotADeath) {
    PtyResult r = runWithoutTerminal([] {
        platformInitProcess();
        int ends[2];
        if (::pipe(ends) != 0) _exit(10);
        ::close(ends[0]);
        // Starts at 7, so the check proves the failing write stored 0.
        uint32_t written = 7;
        int failed = platformWrite(ends[1], "data", 4, &written);
        _exit(failed == 1 && written == 0 ? 0 : 11);
    });
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitStatus, 0);
}

TEST(ProcessStartUp, ModuleFileNameIsTheRunningProgramOrAFailure) {
    char name[4096];
    ASSERT_EQ(platformModuleFileName(name, sizeof name), 0);
    struct stat named, running;
    ASSERT_EQ(::stat(name, &named), 0);
    ASSERT_EQ(::stat("/proc/self/exe", &running), 0);
    EXPECT_EQ(named.st_ino, running.st_ino);
    EXPECT_EQ(named.st_dev, running.st_dev);
    // A name that does not fit is refused, never cut.
    const size_t length = std::string(name).size();
    char small[4096];
    EXPECT_EQ(platformModuleFileName(small, length), 1);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(platformModuleFileName(small, length + 1), 0);
    EXPECT_STREQ(small, name);
}

}  // namespace
