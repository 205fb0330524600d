#include "extract/symbolic_links.h"

#include <cctype>
#include <cstring>
#include <new>

#include "archive/archive_context.h"
#include "settings/run_settings.h"

namespace {

constexpr uint32_t UNIX_TYPE_MASK = 0170000, UNIX_LINK = 0120000;

// path equals folder, or lies inside it.
bool isAtOrInside(const char* path, const char* folder) {
    size_t length = std::strlen(folder);
    return std::strncmp(path, folder, length) == 0 && (path[length] == '\0' || path[length] == '/');
}

template <typename Visit>
bool anyEntry(const ArchiveContext& context, const CentralEntry* self, Visit visit) {
    const uint32_t count = context.endRecord ? context.entryCount : 0;
    char path[MAX_PATH_SIZE];
    for (uint32_t i = 0; i < count; ++i) {
        const CentralEntry& entry = *context.entries[i];
        if (&entry == self || !entryPathBelowTarget(entry, path, sizeof path)) continue;
        if (visit(entry, path)) return true;
    }
    return false;
}

bool isArchiveLinkPath(const ArchiveContext& context, const char* path) {
    return anyEntry(context, nullptr,
                    [&](const CentralEntry& entry, const char* other) { return isLinkEntry(entry) && std::strcmp(other, path) == 0; });
}

}  // namespace

bool isLinkEntry(const CentralEntry& entry) {
    return entry.hostSystem() == HOST_UNIX && ((entry.externalAttributes() >> UNIX_MODE_SHIFT) & UNIX_TYPE_MASK) == UNIX_LINK;
}

bool entryPathBelowTarget(const CentralEntry& entry, char* out, size_t size) {
    if (entry.nameLength >= size) return false;
    std::memcpy(out, entry.name, entry.nameLength);
    out[entry.nameLength] = '\0';
    toForwardSlashes(out);
    if (runSettings().lowercaseNames)
        for (char* p = out; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    size_t length = std::strlen(out);
    while (length > 0 && out[length - 1] == '/') out[--length] = '\0';
    if (!runSettings().recreateDirectories) {
        const char* slash = std::strrchr(out, '/');
        if (slash) std::memmove(out, slash + 1, std::strlen(slash + 1) + 1);
    }
    return true;
}

bool linkPathIsFree(const ArchiveContext& context, const CentralEntry& self, const char* linkPath) {
    return !anyEntry(context, &self, [&](const CentralEntry& entry, const char* other) {
        return isAtOrInside(other, linkPath) || (isLinkEntry(entry) && isAtOrInside(linkPath, other));
    });
}

bool linkTargetStaysInside(const ArchiveContext& context, const char* linkPath, const char* target) {
    if (target[0] == '\0' || target[0] == '/') return false;
    // The resolved path below the target directory, starting at the link's own folder.
    char resolved[2 * MAX_PATH_SIZE];
    copyText(resolved, sizeof resolved, linkPath);
    char* slash = std::strrchr(resolved, '/');
    size_t length = slash ? static_cast<size_t>(slash - resolved) : 0;
    resolved[length] = '\0';
    for (const char* p = target; *p;) {
        const char* end = std::strchr(p, '/');
        const size_t part = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (part == 2 && p[0] == '.' && p[1] == '.') {
            if (length == 0) return false;
            char* up = std::strrchr(resolved, '/');
            length = up ? static_cast<size_t>(up - resolved) : 0;
            resolved[length] = '\0';
        } else if (part > 0 && !(part == 1 && p[0] == '.')) {
            if (length + 1 + part >= sizeof resolved) return false;
            if (length > 0) resolved[length++] = '/';
            std::memcpy(resolved + length, p, part);
            length += part;
            resolved[length] = '\0';
            // A folder on the way that is a link of the archive would be followed: refused.
            if (end && isArchiveLinkPath(context, resolved)) return false;
        }
        if (!end) break;
        p = end + 1;
    }
    return true;
}

PendingLinks::PendingLinks() = default;
PendingLinks::~PendingLinks() { clear(); }

void PendingLinks::clear() {
    // Unlinked one by one, so that a long list does not recurse as deep as it is long.
    while (first_) first_ = std::move(first_->next);
    last_ = nullptr;
}

bool PendingLinks::add(const char* path, const char* target) {
    std::unique_ptr<Node> node(new (std::nothrow) Node);
    if (!node) return false;
    copyText(node->path, sizeof node->path, path);
    copyText(node->target, sizeof node->target, target);
    Node* added = node.get();
    if (last_)
        last_->next = std::move(node);
    else
        first_ = std::move(node);
    last_ = added;
    return true;
}
