#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/process.h"

namespace {

constexpr int NOT_OPENED = -2;
int ttyFd = NOT_OPENED;
struct termios savedMode;
volatile std::sig_atomic_t modeChanged = 0;
bool holdingKeys = false;

int keyboard() {
#if defined(TAVRO_FUZZ)
    return -1;  // a fuzzing run has no keyboard but its standard input, /dev/null
#endif
    if (ttyFd == NOT_OPENED) {
        ttyFd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
        if (ttyFd >= 0 && !isatty(ttyFd)) {
            ::close(ttyFd);
            ttyFd = -1;
        }
    }
    return ttyFd;
}

// Bytes that follow an Esc at once belong to one special key's sequence.
bool moreBytesWaiting(int fd, int milliseconds) {
    struct pollfd p = {fd, POLLIN, 0};
    return ::poll(&p, 1, milliseconds) > 0 && (p.revents & POLLIN);
}

constexpr ssize_t READ_BREAK = -2;  // Ctrl-C or Ctrl-\ came first
constexpr ssize_t READ_ENDED = -1;  // end of input, or a read error

// Waits for input and reads at most size bytes of it.
ssize_t waitAndRead(int fd, unsigned char* into, size_t size) {
    sigset_t breaks, previous;
    sigemptyset(&breaks);
    sigaddset(&breaks, SIGINT);
    sigaddset(&breaks, SIGQUIT);
    sigaddset(&breaks, SIGTERM);
    sigaddset(&breaks, SIGHUP);
    for (;;) {
        // The break signals stay blocked from the test of the flag until the wait, which lets them in: a
        // Ctrl-C that came just before the input was asked for cannot slip between the two.
        sigprocmask(SIG_BLOCK, &breaks, &previous);
        bool pending = breakPending != 0;
        struct pollfd p = {fd, POLLIN, 0};
        int ready = pending ? 0 : ::ppoll(&p, 1, nullptr, &previous);
        int waitError = errno;
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        if (breakPending) {
            platformEndIfSignalled();  // SIGTERM or SIGHUP rather than a Ctrl-C
            breakPending = 0;
            return READ_BREAK;
        }
        if (ready < 0) {
            if (waitError == EINTR) continue;
            return READ_ENDED;
        }
        ssize_t n = ::read(fd, into, size);
        if (n > 0) return n;
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return READ_ENDED;
    }
}

int readByte(int fd) {
    unsigned char c;
    ssize_t n = waitAndRead(fd, &c, 1);
    if (n == READ_BREAK) return 3;
    return n == 1 ? c : KEY_NONE;
}

// A line is read as a console reads it: edited and echoed by the terminal, Ctrl-C a signal.
bool enterLineMode(int fd) {
    terminalRestore();
    if (tcgetattr(fd, &savedMode) != 0) return false;
    struct termios line = savedMode;
    line.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
    line.c_iflag |= ICRNL;
    line.c_iflag &= static_cast<tcflag_t>(~(INLCR | IGNCR));
    modeChanged = 1;
    return tcsetattr(fd, TCSANOW, &line) == 0;
}

int readTerminalKey(int fd) {
    // Already raw while keys are held: the mode found first is the one to put back.
    if (!modeChanged) {
        if (tcgetattr(fd, &savedMode) != 0) return KEY_NONE;
        struct termios raw = savedMode;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
        raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        modeChanged = 1;
        tcsetattr(fd, TCSANOW, &raw);
    }
    int key = readByte(fd);
    if (key == 27 && moreBytesWaiting(fd, 25)) {
        unsigned char rest[32];
        while (moreBytesWaiting(fd, 5)) {
            if (::read(fd, rest, sizeof rest) <= 0) break;
        }
        key = KEY_SKIPPED;
    }
    if (!holdingKeys) terminalRestore();
    if (key == 0x1C) key = 3;  // Ctrl-\ is our Ctrl-Break
    return key;
}

}  // namespace

int terminalReadKey() {
    int fd = keyboard();
    if (fd >= 0) return readTerminalKey(fd);
    // Without a terminal, answers may come through standard input.
    return readByte(0);
}

int terminalReadLine(char* buffer, size_t size, size_t* length) {
    *length = 0;
    if (size == 0) return LINE_NONE;
    int fd = keyboard();
    bool terminal = fd >= 0;
    // In line mode the terminal hands over at most one line per read. Anything else is read byte by
    // byte, so that what follows the LF stays for the next question.
    bool wholeLines = terminal && enterLineMode(fd);
    if (!terminal) fd = 0;
    size_t stored = 0;
    bool anyByte = false;
    int result = LINE_READ;
    for (;;) {
        unsigned char chunk[256];
        ssize_t n = waitAndRead(fd, chunk, wholeLines ? sizeof chunk : 1);
        if (n == READ_BREAK) {
            result = LINE_BREAK;
            break;
        }
        if (n <= 0) {
            // A last line without its LF still counts; no byte at all means there is no line.
            if (!anyByte) result = LINE_NONE;
            break;
        }
        anyByte = true;
        ssize_t i = 0;
        // Bytes past the limit are dropped up to the LF: the rest of a long line answers nothing.
        for (; i < n && chunk[i] != '\n'; ++i)
            if (stored + 1 < size) buffer[stored++] = static_cast<char>(chunk[i]);
        if (i < n) break;
    }
    buffer[stored] = '\0';
    *length = stored;
    if (terminal) terminalRestore();
    return result;
}

void terminalFlushInput() {
    int fd = keyboard();
    if (fd >= 0) tcflush(fd, TCIFLUSH);
}

void terminalHoldKeys(bool hold) {
    holdingKeys = hold;
    if (!hold) terminalRestore();
}

void terminalRestore() {
    if (modeChanged && ttyFd >= 0) {
        tcsetattr(ttyFd, TCSANOW, &savedMode);
        modeChanged = 0;
    }
}

bool writesAsItComes(int fd) { return ::isatty(fd) == 1 || std::getenv("TAVRO_UNBUFFERED") != nullptr; }

int queryConsoleSize(int fd, int* columns, int* rows) {
    struct winsize ws;
    if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0) {
        *columns = 80;
        *rows = 23;
        return 1;
    }
    *columns = ws.ws_col;
    *rows = ws.ws_row - 2 < 5 ? 5 : ws.ws_row - 2;
    return 0;
}
