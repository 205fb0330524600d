/*
 * Reads a key's password into a fixed Password buffer, either as the first line of the named file
 * or by prompting on /dev/tty with echo off. readLine fills the buffer, EchoOff keeps the terminal
 * quiet during the read, and readPassword opens the source. Once the source is open, readPassword
 * zeroes the buffer with sodium_memzero on every failure, a line that does not fit included.
 */
#include "password_input.h"

#include "mksfx_error.h"

#include <fcntl.h>
#include <sodium.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace mksfx {
namespace {

// Reads up to the first line end (not kept) or the end of the input; false when the line is too long.
bool readLine(int fd, Password& password, const std::string& source) {
    password.length = 0;
    for (;;) {
        char c;
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw MksfxError(source + ": " + std::strerror(errno));
        if (n == 0 || c == '\n') break;
        // One byte of the buffer stays free, so at most sizeof text - 1 bytes are taken, and one
        // byte more ends the read with false.
        if (password.length + 1 == sizeof password.text) return false;
        password.text[password.length++] = c;
    }
    // A line ended by \r\n loses its \r too.
    if (password.length > 0 && password.text[password.length - 1] == '\r') password.text[--password.length] = '\0';
    return true;
}

// Restores the terminal's modes when the question ends, however it ends.
class EchoOff {
public:
    explicit EchoOff(int fd) : fd_(fd) {
        active_ = ::tcgetattr(fd_, &saved_) == 0;
        if (!active_) return;
        termios quiet = saved_;
        // Echo goes off but ECHONL stays on, so the typed newline still moves to the next line;
        // TCSAFLUSH drops input typed before the prompt.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(fd_, TCSAFLUSH, &quiet);
    }
    ~EchoOff() {
        if (active_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

}  // namespace

void readPassword(const std::string& passwordFile, const std::string& keyFile, Password& password) {
    const bool fromFile = !passwordFile.empty();
    const std::string source = fromFile ? passwordFile : "/dev/tty";
    // The terminal is opened for reading and writing, for the prompt and the answer.
    int fd = ::open(source.c_str(), (fromFile ? O_RDONLY : O_RDWR | O_NOCTTY) | O_CLOEXEC);
    if (fd < 0 && !fromFile)
        throw MksfxError(keyFile +
                         ": the key is encrypted, and there is no terminal to ask its password on "
                         "(give it with --sign-password-file FILE)");
    if (fd < 0) throw MksfxError(passwordFile + ": " + std::strerror(errno));
    bool whole = false;
    try {
        if (fromFile) {
            whole = readLine(fd, password, source);
        } else {
            const std::string prompt = "Password for " + keyFile + ": ";
            if (::write(fd, prompt.data(), prompt.size()) < 0) throw MksfxError(source + ": " + std::strerror(errno));
            // The prompt is written while echo is still on. EchoOff's destructor restores the
            // modes when this block ends, before the catch below runs on an error.
            EchoOff echoOff(fd);
            whole = readLine(fd, password, source);
        }
    } catch (...) {
        ::close(fd);
        sodium_memzero(password.text, sizeof password.text);
        throw;
    }
    ::close(fd);
    if (!whole) {
        sodium_memzero(password.text, sizeof password.text);
        throw MksfxError(source + ": the password is longer than " + std::to_string(PASSWORD_LIMIT - 1) + " bytes");
    }
}

}  // namespace mksfx
