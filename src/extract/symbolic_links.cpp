/*
 * Works out the path each entry lands at below the target directory and keeps a sorted index of
 * those paths, which answers whether other entries stand at or inside a path, or whether a link
 * entry stands there. The index must be built with EntryPaths::create before any query; its items
 * point into its own text buffer and hold the caller's entry array. linkTargetStaysInside uses the
 * index to resolve a link's target without leaving the target directory or passing through a link
 * of the archive. PendingLinks queues links in the order added, to be made later.
 */
#include "extract/symbolic_links.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "archive/zip_records.h"
#include "extract/entry_extractor.h"
#include "settings/run_settings.h"

bool isLinkEntry(const CentralEntry& entry) {
    return entry.hostSystem() == HOST_UNIX && unixTypeOf(unixModeOf(entry.externalAttributes())) == UNIX_TYPE_LINK;
}

// Fails when the name cannot fit `out` or a path. Trailing slashes are stripped, so "a/b/" becomes
// "a/b", and without recreated directories only the last component is kept, so "a/b" becomes "b".
bool entryPathBelowTarget(const CentralEntry& entry, char* out, size_t size) {
    if (entry.nameLength >= size || entry.nameLength >= MAX_PATH_SIZE) return false;
    takeWrittenName(entry, out);
    size_t length = std::strlen(out);
    while (length > 0 && out[length - 1] == '/') out[--length] = '\0';
    if (!runSettings().recreateDirectories) {
        const char* slash = std::strrchr(out, '/');
        if (slash) std::memmove(out, slash + 1, std::strlen(slash + 1) + 1);
    }
    return true;
}

std::unique_ptr<EntryPaths> EntryPaths::create(const CentralEntry* const* entries, uint32_t count) {
    std::unique_ptr<EntryPaths> paths(new (std::nothrow) EntryPaths);
    if (!paths) return nullptr;
    paths->entries_ = entries;
    // A path is never longer than the entry's name.
    size_t textSize = 1;
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i]->nameLength < MAX_PATH_SIZE) textSize += entries[i]->nameLength + 1;
    paths->text_.reset(new (std::nothrow) char[textSize]);
    paths->items_.reset(new (std::nothrow) Item[count > 0 ? count : 1]);
    if (!paths->text_ || !paths->items_) return nullptr;
    char* next = paths->text_.get();
    for (uint32_t i = 0; i < count; ++i) {
        const CentralEntry& entry = *entries[i];
        // Entries whose path cannot be made get no item, so count_ can be lower than count; next
        // moves by the written length, which may be shorter than the name.
        if (!entryPathBelowTarget(entry, next, entry.nameLength + 1)) continue;
        paths->items_[paths->count_++] = Item{next, i, isLinkEntry(entry)};
        next += std::strlen(next) + 1;
    }
    // By path, and among equal paths the links first, so that the first one or two items of a path answer.
    std::sort(paths->items_.get(), paths->items_.get() + paths->count_, [](const Item& a, const Item& b) {
        int order = std::strcmp(a.path, b.path);
        // Links sort before non-links at equal paths; two links, or two non-links, compare as
        // equal, which keeps the ordering strict.
        return order != 0 ? order < 0 : a.link && !b.link;
    });
    return paths;
}

EntryPaths::~EntryPaths() = default;

namespace {

// path against the key, in strcmp's order.
int compareWithKey(const char* path, const char* text, size_t length, bool inside) {
    if (int order = std::strncmp(path, text, length)) return order;
    // For an inside key the character after the prefix is weighed against '/': with key "a", "a.b"
    // sorts below, "a/b" matches and "a0" sorts above, so the matches form one run in strcmp
    // order. For an exact key any longer path is greater.
    const unsigned char next = static_cast<unsigned char>(path[length]);
    return inside ? static_cast<int>(next) - '/' : next != 0;
}

}  // namespace

const EntryPaths::Item* EntryPaths::lowerBound(const Key& key) const {
    return std::lower_bound(items_.get(), items_.get() + count_, key, [](const Item& item, const Key& k) {
        return compareWithKey(item.path, k.text, k.length, k.inside) < 0;
    });
}

bool EntryPaths::matches(const Item* item, const Key& key) const {
    // An item one past the end never matches.
    if (item >= items_.get() + count_ || std::strncmp(item->path, key.text, key.length) != 0) return false;
    return key.inside ? item->path[key.length] == '/' : item->path[key.length] == '\0';
}

// An entry appears once: when the first item that matches is self, the next one answers.
bool EntryPaths::anyAt(const char* text, size_t length, const CentralEntry* self) const {
    const Key key{text, length, false};
    const Item* item = lowerBound(key);
    return matches(item, key) && (isOther(*item, self) || matches(item + 1, key));
}

bool EntryPaths::anyInside(const char* text, size_t length, const CentralEntry* self) const {
    const Key key{text, length, true};
    const Item* item = lowerBound(key);
    return matches(item, key) && (isOther(*item, self) || matches(item + 1, key));
}

bool EntryPaths::linkAt(const char* text, size_t length, const CentralEntry* self) const {
    const Key key{text, length, false};
    const Item* item = lowerBound(key);
    // Links come first among equal paths, so when the first match is not a link no other item at
    // that path is one.
    if (!matches(item, key) || !item->link) return false;
    return isOther(*item, self) || (matches(item + 1, key) && item[1].link);
}

bool linkPathIsFree(const EntryPaths& paths, const CentralEntry& self, const char* linkPath) {
    const size_t length = std::strlen(linkPath);
    // Taken when another entry stands at the path or below it; the loop then checks each leading
    // folder, so "a/b/c" asks about "a" and "a/b".
    if (paths.anyAt(linkPath, length, &self) || paths.anyInside(linkPath, length, &self)) return false;
    // A link entry at one of its folders.
    for (size_t i = 0; i < length; ++i)
        if (linkPath[i] == '/' && paths.linkAt(linkPath, i, &self)) return false;
    return true;
}

bool linkTargetStaysInside(const EntryPaths& paths, const char* linkPath, const char* target) {
    // An empty or absolute target is refused outright.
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
            // A ".." at the top of the target directory would lead above it.
            if (length == 0) return false;
            char* up = std::strrchr(resolved, '/');
            // With no slash left the resolved path goes back to the top, e.g. link "d/l" with
            // target "../x" resolves to "x".
            length = up ? static_cast<size_t>(up - resolved) : 0;
            resolved[length] = '\0';
        } else if (part > 0 && !(part == 1 && p[0] == '.')) {
            // A resolved path that would not fit is refused rather than cut.
            if (length + 1 + part >= sizeof resolved) return false;
            if (length > 0) resolved[length++] = '/';
            std::memcpy(resolved + length, p, part);
            length += part;
            resolved[length] = '\0';
            // A folder on the way that is a link of the archive would be followed: refused.
            if (end && paths.linkAt(resolved, length, nullptr)) return false;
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
    // The tail pointer must be reset with the list, or the next add would append to a freed node.
    last_ = nullptr;
}

// Fails only when the node cannot be allocated; hasRelative records whether a relative path was
// given. Nodes are appended at the tail, so links are kept in the order they were added.
bool PendingLinks::add(const char* path, const char* relative, const char* target) {
    std::unique_ptr<Node> node(new (std::nothrow) Node);
    if (!node) return false;
    copyText(node->path, sizeof node->path, path);
    node->hasRelative = relative != nullptr;
    if (relative) copyText(node->relative, sizeof node->relative, relative);
    copyText(node->target, sizeof node->target, target);
    Node* added = node.get();
    if (last_)
        last_->next = std::move(node);
    else
        first_ = std::move(node);
    last_ = added;
    return true;
}
