/*
 * Builds each program text as a scrambled byte array at compile time and exposes it as a
 * StoredText, a pointer and a length, for the print functions of scrambled_text.cpp. The template
 * length L is the stored size. The plain text and its NUL must fit in L - 3 bytes, which a
 * static_assert enforces. The spare bytes are NUL padding, and the three passes each add one
 * leading seed byte.
 */
#include "console/stored_texts.h"

namespace {

// Each text is scrambled here at compile time with seeds of its own; the stored lengths are fixed.
constexpr auto BANNER = scrambleText<146>(
    "%s %d.%02d, the self-extracting ZIP archive extractor for Linux.\n"
    "Free software under the %s licence; -help lists the options.\n\n",
    0x5A, 0xC3, 0x17);
// A stored length above SCRAMBLE_BUFFER_SIZE would print nothing through putScrambled. A format
// such as the banner is limited further, to SCRAMBLE_FORMAT_BUFFER_SIZE. A longer text therefore
// needs a larger buffer as well as a larger L.
constexpr auto LICENSE_1 = scrambleText<242>(
    "TAVRO is free software, released under the MIT licence.\n"
    "Copyright (c) 2026 the TAVRO developers.\n"
    "Anyone may use, copy, modify, merge, publish and distribute it, keeping the copyright notice and this "
    "notice.",
    0x21, 0x8E, 0xF4);
constexpr auto LICENSE_2 = scrambleText<204>(
    "It is provided \"as is\", without warranty of any kind, express or implied, including merchantability,\n"
    "fitness for a particular purpose and noninfringement.",
    0x9D, 0x46, 0x02);
constexpr auto LICENSE_3 = scrambleText<108>(
    "The authors are not liable for any claim, damages or other liability arising from its use.", 0x6B, 0x3C, 0xA8);
constexpr auto ARCHIVE_HEADER = scrambleText<22>(" archive: ", 0x11, 0xE2, 0x7F);
constexpr auto COMMENT_LABEL = scrambleText<7>(" - ", 0xB4, 0x29, 0x63);
constexpr auto COMMENT_PAUSE = scrambleText<49>("Press Space to continue or Esc to abort", 0x0E, 0xD7, 0x95);
constexpr auto TEST_LABEL = scrambleText<13>("Testing: ", 0x72, 0x1B, 0xC6);
constexpr auto LABEL_SEPARATOR = scrambleText<6>(": ", 0xE9, 0x54, 0x38);
constexpr auto CONSOLE_NOTICE = scrambleText<16>("(contents):", 0x47, 0xAA, 0x0D);
// This is the tightest fit: two characters and the NUL make three plain bytes, so L = 6 leaves
// nothing to spare, and L = 5 fails the static_assert.
constexpr auto TEST_PASSED = scrambleText<6>("OK", 0x83, 0x6E, 0xF1);
constexpr auto VERIFIED_MARK = scrambleText<8>(" [v]", 0x2C, 0xB9, 0x54);
constexpr auto SKIP_NOTICE = scrambleText<28>("Skipping existing file: ", 0xD0, 0x35, 0x8B);
constexpr auto INVALID_NAME = scrambleText<35>("Cannot create a file named: ", 0x5F, 0xC8, 0x26);
constexpr auto VERIFICATION_HEADING = scrambleText<34>("Authenticity verified, serial ", 0x98, 0x03, 0x7A);
constexpr auto LAST_DISK_REQUEST =
    scrambleText<83>("This is a spanned archive. Insert its last disk and press a key.", 0x36, 0x9F, 0xE4);
// The %d is filled in only when the text is printed, so the stored bytes hold the format alone.
constexpr auto DISK_REQUEST =
    scrambleText<62>("Insert disk %d of the set and press a key (Esc aborts).", 0xA1, 0x58, 0x1C);
constexpr auto PASSWORD_PROMPT = scrambleText<14>("Password: ", 0x4D, 0xF6, 0x91);

}  // namespace

// Only the pointer and length of each array are taken. Both are constant expressions, so these
// objects are constant-initialised and can be used from another file's start-up code.
const StoredText TEXT_BANNER = {BANNER.data(), BANNER.size()};
const StoredText TEXT_LICENSE_1 = {LICENSE_1.data(), LICENSE_1.size()};
const StoredText TEXT_LICENSE_2 = {LICENSE_2.data(), LICENSE_2.size()};
const StoredText TEXT_LICENSE_3 = {LICENSE_3.data(), LICENSE_3.size()};
const StoredText TEXT_ARCHIVE_HEADER = {ARCHIVE_HEADER.data(), ARCHIVE_HEADER.size()};
const StoredText TEXT_COMMENT_LABEL = {COMMENT_LABEL.data(), COMMENT_LABEL.size()};
const StoredText TEXT_COMMENT_PAUSE = {COMMENT_PAUSE.data(), COMMENT_PAUSE.size()};
const StoredText TEXT_TEST_LABEL = {TEST_LABEL.data(), TEST_LABEL.size()};
const StoredText TEXT_LABEL_SEPARATOR = {LABEL_SEPARATOR.data(), LABEL_SEPARATOR.size()};
const StoredText TEXT_CONSOLE_NOTICE = {CONSOLE_NOTICE.data(), CONSOLE_NOTICE.size()};
const StoredText TEXT_TEST_PASSED = {TEST_PASSED.data(), TEST_PASSED.size()};
const StoredText TEXT_VERIFIED_MARK = {VERIFIED_MARK.data(), VERIFIED_MARK.size()};
const StoredText TEXT_SKIP_NOTICE = {SKIP_NOTICE.data(), SKIP_NOTICE.size()};
const StoredText TEXT_INVALID_NAME = {INVALID_NAME.data(), INVALID_NAME.size()};
const StoredText TEXT_VERIFICATION_HEADING = {VERIFICATION_HEADING.data(), VERIFICATION_HEADING.size()};
const StoredText TEXT_LAST_DISK_REQUEST = {LAST_DISK_REQUEST.data(), LAST_DISK_REQUEST.size()};
const StoredText TEXT_DISK_REQUEST = {DISK_REQUEST.data(), DISK_REQUEST.size()};
const StoredText TEXT_PASSWORD_PROMPT = {PASSWORD_PROMPT.data(), PASSWORD_PROMPT.size()};
