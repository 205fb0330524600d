/*
 * Turns a folder into the sorted list of entries that the archive is packed from. scanFolder first
 * checks that the root is a directory. A Walker then reads each directory's names, closes the
 * directory, and passes each name through lstat, so a symbolic link is refused, followed or
 * recorded as a link according to the options. The Walker's visited set holds only the directories
 * on the current descent, so a link back to an ancestor is refused. After the walk the list is
 * sorted by name, and only then are links checked against each other, because that check needs
 * every link name.
 */
#include "folder_scan.h"

#include "extractable_names.h"
#include "mksfx_error.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

namespace mksfx {
namespace {

// Well-formed UTF-8 (no overlong forms, no surrogates), as the name flag promises.
bool isUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx
        // gives 3 and 11110xxx gives 4. Any other lead byte, such as a stray continuation byte,
        // gives 0 and is refused.
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // A sequence cut off by the end of the text fails here, before any byte past the end is
        // read.
        if (length == 0 || i + length > text.size()) return false;
        // 0x7F >> length keeps the lead byte's payload bits: the mask is 0x1F for length 2, 0x0F
        // for length 3 and 0x07 for length 4.
        std::uint32_t code = length == 1 ? c : c & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits. For example, C3 A9 gives 0x03 << 6 | 0x29 =
            // 0xE9.
            code = code << 6 | (next & 0x3F);
        }
        constexpr std::uint32_t LEAST[] = {0, 0, 0x80, 0x800, 0x10000};
        // LEAST holds the smallest code point each length may carry. C0 80 decodes to 0, which is
        // below 0x80, so it is an overlong form and is refused. F4 90 80 80 decodes to 0x110000,
        // which is past the Unicode range.
        if (code < LEAST[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// Gives the message for errno as left by the last failing system call, so callers use it straight
// after that call.
std::string why() { return std::strerror(errno); }

// Throws when nameRefusal gives a reason for the relative name, showing the path through
// visibleName. An empty reason means the name is accepted.
void refuseUnmadeName(const std::string& path, const std::string& name) {
    if (std::string reason = nameRefusal(name); !reason.empty()) throw MksfxError(visibleName(path) + ": " + reason);
}

// With --links, a link that a run with -links would refuse: its target leads out of the folder or through
// another of its links. Checked over the whole list, as a link may pass through one found after it.
void refuseUnmadeLinks(const std::vector<FolderEntry>& entries) {
    // linkRefusal gets every link's name so it can tell whether a target passes through another
    // link.
    std::set<std::string> linkNames;
    for (const FolderEntry& entry : entries)
        if (entry.link) linkNames.insert(entry.name);
    for (const FolderEntry& entry : entries) {
        if (!entry.link) continue;
        if (std::string reason = linkRefusal(entry.name, entry.linkTarget, linkNames); !reason.empty())
            throw MksfxError(visibleName(entry.path) + ": " + reason);
    }
}

// Collects entries depth first. options_ is a reference, so the options must outlive the Walker.
// take moves the list out and is meant for a single call after walk.
class Walker {
public:
    Walker(const FolderScanOptions& options) : options_(options) {}

    void walk(const std::string& directory, const std::string& prefix) {
        // closedir is the deleter, so the directory is closed on every throw below.
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), ::closedir);
        if (!dir) throw MksfxError(visibleName(directory) + ": cannot read the directory: " + why());
        std::vector<std::string> names;
        // readdir returns null both at the end and on error. errno is zeroed before each call, so
        // a nonzero errno after the loop means a failure.
        errno = 0;
        while (dirent* e = ::readdir(dir.get())) {
            std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(std::move(name));
            errno = 0;
        }
        if (errno != 0) throw MksfxError(visibleName(directory) + ": cannot read the directory: " + why());
        // The directory is closed before any recursion, so this code holds at most one directory
        // handle open at a time, however deep the folder goes.
        dir.reset();
        // prefix is the parent's entry name with its trailing '/'. For example, file b in
        // directory a gets the name a/b, and names at the root get no prefix.
        for (const std::string& name : names) add(directory + "/" + name, prefix + name);
    }

    std::vector<FolderEntry> take() { return std::move(entries_); }

private:
    void add(const std::string& path, const std::string& name) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) throw MksfxError(visibleName(path) + ": " + why());
        // lstat reports the link itself, so --links is checked before --follow decides anything.
        if (S_ISLNK(st.st_mode) && options_.links) {
            addLink(path, name, st);
            return;
        }
        if (S_ISLNK(st.st_mode)) {
            if (!options_.follow)
                throw MksfxError(visibleName(path) +
                                 ": is a symbolic link, which the extractor makes only with -links "
                                 "(--links packs it as a link, --follow packs what it points to)");
            // stat replaces st with what the link finally points to, following chains of links.
            // The type, mode, time and size below are all the target's.
            if (::stat(path.c_str(), &st) != 0)
                throw MksfxError(visibleName(path) + ": the link leads nowhere: " + why());
        }
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
            throw MksfxError(visibleName(path) +
                             ": is a special file (not a regular file or a directory), which cannot be packed");
        if (!isUtf8(name)) throw MksfxError(visibleName(path) + ": the name is not valid UTF-8");
        // The name is checked before a directory's '/' is added.
        refuseUnmadeName(path, name);
        FolderEntry entry;
        entry.directory = S_ISDIR(st.st_mode);
        entry.name = entry.directory ? name + "/" : name;
        // The limit counts a directory's trailing '/'. A directory named with 259 bytes becomes
        // 260 bytes and is refused, while a file named with 259 bytes is accepted.
        if (entry.name.size() > MAX_ENTRY_NAME)
            throw MksfxError(visibleName(path) + ": the name is longer than " + std::to_string(MAX_ENTRY_NAME) +
                             " bytes, which the extractor cannot make");
        entry.path = path;
        entry.mode = st.st_mode;
        // A fixed time from the options replaces every entry's own time.
        entry.modified = options_.mtime ? *options_.mtime : static_cast<std::int64_t>(st.st_mtime);
        entry.size = entry.directory ? 0 : static_cast<std::uint64_t>(st.st_size);
        // A directory needs search permission as well as read permission for its contents to be
        // walked.
        if (::access(path.c_str(), entry.directory ? R_OK | X_OK : R_OK) != 0)
            throw MksfxError(visibleName(path) + ": cannot be read: " + why());
        // The directory is identified by device and inode. Finding one that is already on the
        // current descent means a followed link leads back into it, which would recurse without
        // end.
        bool loop = entry.directory && !visited_.insert({st.st_dev, st.st_ino}).second;
        if (loop) throw MksfxError(visibleName(path) + ": a link leads back to a directory already packed");
        // The entry is pushed before its contents, and the later sort keeps a directory ahead of
        // its children because 'a/' sorts before 'a/x'.
        entries_.push_back(entry);
        if (entry.directory) walk(path, entry.name);
        // The directory is erased after its walk, so two links from different places to the same
        // directory are each packed.
        if (entry.directory) visited_.erase({st.st_dev, st.st_ino});
    }

    // The link itself: the extractor makes it again, with -links, from the target stored as its data.
    void addLink(const std::string& path, const std::string& name, const struct stat& st) {
        if (!isUtf8(name)) throw MksfxError(visibleName(path) + ": the name is not valid UTF-8");
        refuseUnmadeName(path, name);
        if (name.size() > MAX_ENTRY_NAME)
            throw MksfxError(visibleName(path) + ": the name is longer than " + std::to_string(MAX_ENTRY_NAME) +
                             " bytes, which the extractor cannot make");
        // A link's st_size is its target's length. One extra byte lets readlink show whether the
        // target grew after lstat: a full buffer means it may have been cut short.
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0) + 1, '\0');
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) throw MksfxError(visibleName(path) + ": cannot read the link: " + why());
        if (static_cast<std::size_t>(n) >= target.size())
            throw MksfxError(visibleName(path) + ": the link changed while it was read");
        target.resize(static_cast<std::size_t>(n));
        FolderEntry entry;
        entry.link = true;
        entry.linkTarget = target;
        entry.name = name;
        entry.path = path;
        entry.mode = st.st_mode;
        entry.modified = options_.mtime ? *options_.mtime : static_cast<std::int64_t>(st.st_mtime);
        // A link's size is the byte length of its target, which is stored as its data.
        entry.size = target.size();
        entries_.push_back(entry);
    }

    const FolderScanOptions& options_;
    std::vector<FolderEntry> entries_;
    std::set<std::pair<dev_t, ino_t>> visited_;  // the directories on the current path, against link loops
};

}  // namespace

std::vector<FolderEntry> scanFolder(const std::string& folder, const FolderScanOptions& options) {
    struct stat st {};
    // stat follows links, so the folder operand may itself be a link to a directory.
    if (::stat(folder.c_str(), &st) != 0) throw MksfxError(visibleName(folder) + ": " + why());
    if (!S_ISDIR(st.st_mode)) throw MksfxError(visibleName(folder) + ": not a directory");
    Walker walker(options);
    std::string root = folder;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    walker.walk(root, "");
    std::vector<FolderEntry> entries = walker.take();
    // Names are compared byte by byte, so the list does not depend on the order readdir gave.
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    // This runs after the whole list exists, because a link may pass through a link that is found
    // after it.
    refuseUnmadeLinks(entries);
    return entries;
}

}  // namespace mksfx
