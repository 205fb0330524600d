// Marking an archive for authenticity verification: every entry is marked and one record is added that
// the stub opens only while the marked entries are as they were.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mksfx {

struct ZipLayout;

struct AuthenticityRequest {
    std::string text;                     // shown when the archive verifies; empty: the archive is not marked
    std::string note;                     // shown after it, with its line breaks
    std::optional<std::uint32_t> serial;  // none: derived from the archive's central directory
};

// Marks every entry in layout.directory that is not marked yet (internal attributes bit 1; the host system
// and the file mode stay as they are) and puts the record first in the extra field of the last central
// header; the directory grows by the record (shiftOffsets writes its new size into the end records). Throws MksfxError
// naming the archive when it cannot be marked: no entries, an entry made on a system that takes no part, a record
// already there, or texts too long for an extra field.
void markForAuthenticity(ZipLayout& layout, const AuthenticityRequest& request, const std::string& archivePath);

// What a record holds, as --list shows it.
struct AuthenticityTexts {
    bool opened = false;  // the marked entries are as they were marked, and the text passes its check
    std::uint32_t serial = 0;
    std::string text, note;
};

// Opens the record of a central directory (headers at these positions), if it holds one.
std::optional<AuthenticityTexts> readAuthenticityRecord(std::string_view directory,
                                                        const std::vector<std::size_t>& centralHeaders);

}  // namespace mksfx
