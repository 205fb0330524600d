// The portable stub: a static ELF file that needs no C library on the machine, run where there is none,
// and the builder's choice between the stubs.
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "format/config_block.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

template <typename Record>
Record recordAt(const std::string& bytes, std::size_t at) {
    Record record{};
    if (at + sizeof record <= bytes.size()) std::memcpy(&record, bytes.data() + at, sizeof record);
    return record;
}

TEST(MksfxStubChoice, HelpNamesTheStubsAndSmallWithStubIsRefused) {
    ProcessResult help = runProcess({TAVRO_MKSFX_PATH, "--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.out.find("(default)         tavro-sfx-static, the portable stub"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--small           tavro-sfx, the small stub"), std::string::npos) << help.out;

    TempDir dir;
    writeFile(dir.file("stub"), "stub");
    ProcessResult both =
        runProcess({TAVRO_MKSFX_PATH, "--small", "--stub", dir.file("stub"), "a.zip", "out"}, {.cwd = dir.path()});
    EXPECT_EQ(both.exitStatus, 2);
    EXPECT_NE(both.err.find("--small and --stub choose the stub twice"), std::string::npos) << both.err;
}

#ifdef TAVRO_SFX_STATIC_PATH

// No interpreter and no dynamic section: the kernel runs it as it is, whatever C library the machine has.
// Its ABI note names the oldest kernel it runs on, and it leaves room for the configuration block.
TEST(PortableStub, IsAStaticX8664ElfFileForKernel32AndSmallEnough) {
    const std::string stub = readFile(TAVRO_SFX_STATIC_PATH);
    EXPECT_LT(stub.size() + CONFIG_RECORD_SIZE + CONFIG_BLOCK_LIMIT, CONFIG_SCAN_RECORDS * CONFIG_RECORD_SIZE);
    ASSERT_EQ(stub.compare(0, 4, ELFMAG), 0);
    const auto header = recordAt<Elf64_Ehdr>(stub, 0);
    EXPECT_EQ(header.e_ident[EI_CLASS], ELFCLASS64);
    EXPECT_EQ(header.e_machine, EM_X86_64);
    ASSERT_EQ(header.e_phentsize, sizeof(Elf64_Phdr));
    bool kernelNoted = false;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        const auto segment = recordAt<Elf64_Phdr>(stub, header.e_phoff + i * sizeof(Elf64_Phdr));
        EXPECT_NE(segment.p_type, PT_INTERP) << "segment " << i;
        EXPECT_NE(segment.p_type, PT_DYNAMIC) << "segment " << i;
        if (segment.p_type != PT_NOTE) continue;
        for (std::size_t at = segment.p_offset; at + sizeof(Elf64_Nhdr) <= segment.p_offset + segment.p_filesz;) {
            const auto note = recordAt<Elf64_Nhdr>(stub, at);
            const std::size_t name = at + sizeof note, desc = name + ((note.n_namesz + 3) & ~3u);
            if (note.n_type == NT_GNU_ABI_TAG && stub.compare(name, 3, "GNU") == 0 && note.n_descsz >= 16) {
                const auto words = recordAt<std::array<std::uint32_t, 4>>(stub, desc);
                EXPECT_EQ(words[0], 0u) << "not a Linux ABI note";
                EXPECT_LE(words[1] * 1000000 + words[2] * 1000 + words[3], 3002000u)
                    << "kernel " << words[1] << "." << words[2] << "." << words[3];
                kernelNoted = true;
            }
            at = desc + ((note.n_descsz + 3) & ~3u);
        }
    }
    EXPECT_TRUE(kernelNoted) << "no ABI note";
}

// How the program is started inside the empty root.
struct Start {
    const char* label;
    const char* path;  // for execve; nullptr: execveat of a descriptor, so the kernel names no path of the root
    const char* argumentZero;
    const char* searchPath;
    int exitStatus;
    const char* expected;  // in the output
};

struct RootRun {
    std::string cannotMakeRoot;  // not empty: the root could not be made here
    std::string output;          // standard output and error
    int exitStatus = -1;
};

// Runs the single file "t.sfx" of root with the TEST command inside root as the root directory: a chroot,
// or where that is not permitted, a chroot in a new user namespace. No /proc, /dev or C library is there.
RootRun runInEmptyRoot(const std::string& root, const Start& start) {
    const std::string uidMap = "0 " + std::to_string(::getuid()) + " 1",
                      gidMap = "0 " + std::to_string(::getgid()) + " 1";
    const std::string file = root + "/t.sfx", pathVariable = std::string("PATH=") + start.searchPath;
    int report[2], output[2], input[2];
    if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe(output) != 0 || ::pipe(input) != 0) return {"pipe", "", -1};
    ::close(input[1]);
    pid_t child = ::fork();
    if (child == 0) {
        auto fail = [&](const char* step, int code) {
            const char* reason = std::strerror(errno);
            (void)!::write(report[1], step, std::strlen(step));
            (void)!::write(report[1], ": ", 2);
            (void)!::write(report[1], reason, std::strlen(reason));
            ::_exit(code);
        };
        auto writeTo = [](const char* name, const std::string& text) {
            int fd = ::open(name, O_WRONLY);
            bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            if (fd >= 0) ::close(fd);
            return written;
        };
        int program = ::open(file.c_str(), O_RDONLY);
        if (program < 0) fail("open", 127);
        if (::chroot(root.c_str()) != 0) {
            if (::unshare(CLONE_NEWUSER) != 0) fail("chroot, and unshare of a user namespace", 125);
            writeTo("/proc/self/setgroups", "deny");
            if (!writeTo("/proc/self/uid_map", uidMap) || !writeTo("/proc/self/gid_map", gidMap))
                fail("user namespace maps", 125);
            if (::chroot(root.c_str()) != 0) fail("chroot in a user namespace", 125);
        }
        if (::chdir("/") != 0) fail("chdir", 127);
        ::dup2(input[0], 0);
        ::dup2(output[1], 1);
        ::dup2(output[1], 2);
        char* const argv[] = {const_cast<char*>(start.argumentZero), const_cast<char*>("-test"), nullptr};
        char* const envp[] = {const_cast<char*>(pathVariable.c_str()), nullptr};
        if (start.path)
            ::execve(start.path, argv, envp);
        else
            ::execveat(program, "", argv, envp, AT_EMPTY_PATH);
        fail("exec", 127);
    }
    ::close(report[1]);
    ::close(output[1]);
    ::close(input[0]);
    RootRun run;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(output[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<std::size_t>(n));
    std::string failure;
    while ((n = ::read(report[0], buffer, sizeof buffer)) > 0) failure.append(buffer, static_cast<std::size_t>(n));
    ::close(output[0]);
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (run.exitStatus == 125 && !failure.empty())
        run.cannotMakeRoot = failure;
    else if (!failure.empty())
        run.output = "could not start it: " + failure;
    return run;
}

// Made by the builder's default, the portable stub, and run in a root that holds nothing but the file: no
// C library and no /proc, so the program finds its own file by the path it was run under or by argv[0].
TEST(PortableStub, TestsAnArchiveInAnEmptyRootWithoutProc) {
    TempDir dir;
    writeFile(dir.file("a.txt"), "alpha\n");
    ASSERT_EQ(runProcess({"zip", "-q", "t.zip", "a.txt"}, {.cwd = dir.path()}).exitStatus, 0);
    ::mkdir(dir.file("root").c_str(), 0755);
    ProcessResult made = runProcess({TAVRO_MKSFX_PATH, "t.zip", "root/t.sfx"}, {.cwd = dir.path()});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    ASSERT_EQ(readFile(dir.file("root/t.sfx")).substr(0, 64), readFile(TAVRO_SFX_STATIC_PATH).substr(0, 64));

    const std::string tested = "Testing archive: /t.sfx\r\n\r\nTesting: a.txt          OK\r\n";
    const Start starts[] = {
        {"by its absolute path", "/t.sfx", "t.sfx", "", 0, tested.c_str()},
        {"by a name relative to the current directory", "t.sfx", "t.sfx", "", 0, tested.c_str()},
        {"from a descriptor, argv[0] a path", nullptr, "/t.sfx", "", 0, tested.c_str()},
        {"from a descriptor, argv[0] found on PATH", nullptr, "t.sfx", "/bin:/", 0, tested.c_str()},
        {"from a descriptor, argv[0] nowhere", nullptr, "t.sfx", "/bin", 12,
         "TAVRO: (E12) Can't find .ZIP file: t.sfx"},
    };
    for (const Start& start : starts) {
        SCOPED_TRACE(start.label);
        RootRun run = runInEmptyRoot(dir.file("root"), start);
        if (!run.cannotMakeRoot.empty())
            GTEST_SKIP() << "cannot make an empty root here (" << run.cannotMakeRoot << "), so it is not tried";
        EXPECT_EQ(run.exitStatus, start.exitStatus) << run.output;
        EXPECT_NE(run.output.find(start.expected), std::string::npos) << run.output;
    }
}

#endif

}  // namespace
