#include "archive/name_list.h"

#include <cstring>
#include <new>

#include "console/messages.h"
#include "platform/file_system.h"

struct NameList::PatternNode {
    std::unique_ptr<PatternNode> next;
    std::unique_ptr<char[]> text;
};

namespace {

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Equal in their low seven bits, or the same letter in another case.
bool charactersMatch(char a, char b) { return ((a ^ b) & 0x7F) == 0 || upperAscii(a) == upperAscii(b); }

}  // namespace

NameList::NameList() = default;

NameList::~NameList() {
    clearIncludes();
    clearExcludes();
}

void NameList::push(std::unique_ptr<PatternNode>& head, uint32_t& count, const char* text) {
    size_t size = std::strlen(text) + 1;
    std::unique_ptr<PatternNode> node(new (std::nothrow) PatternNode);
    if (node) node->text.reset(new (std::nothrow) char[size]);
    if (!node || !node->text) fatalError(E_NO_MEMORY_FOR_FILE_LIST, "");
    std::memcpy(node->text.get(), text, size);
    for (char* p = node->text.get(); *p; ++p)
        if (*p == '\\') *p = '/';
    node->next = std::move(head);
    head = std::move(node);
    ++count;
}

// Nodes are unlinked one by one: a long list must not be released by deep recursion.
void NameList::release(std::unique_ptr<PatternNode>& head, uint32_t& count) {
    while (head) head = std::move(head->next);
    count = 0;
}

void NameList::addInclude(const char* text) { push(includeList_, includeCount_, text); }

void NameList::addExclude(const char* text) { push(excludeList_, excludeCount_, text); }

void NameList::reverseIncludes() {
    std::unique_ptr<PatternNode> reversed;
    while (includeList_) {
        std::unique_ptr<PatternNode> node = std::move(includeList_);
        includeList_ = std::move(node->next);
        node->next = std::move(reversed);
        reversed = std::move(node);
    }
    includeList_ = std::move(reversed);
}

void NameList::clearIncludes() { release(includeList_, includeCount_); }

void NameList::clearExcludes() { release(excludeList_, excludeCount_); }

bool NameList::isSelected(const char* name, size_t length) const {
    char copy[MAX_PATH_SIZE];
    if (length > sizeof copy - 1) length = sizeof copy - 1;
    std::memcpy(copy, name, length);
    copy[length] = '\0';
    for (char* p = copy; *p; ++p)
        if (*p == '\\') *p = '/';
    for (const PatternNode* node = excludeList_.get(); node; node = node->next.get())
        if (matchWildcard(node->text.get(), copy)) return false;
    if (!includeList_) return true;
    for (const PatternNode* node = includeList_.get(); node; node = node->next.get())
        if (matchWildcard(node->text.get(), copy)) return true;
    return false;
}

const char* NameList::includeAt(uint32_t index) const {
    const PatternNode* node = includeList_.get();
    for (; node && index > 0; --index) node = node->next.get();
    return node ? node->text.get() : nullptr;
}

const char* NameList::excludeAt(uint32_t index) const {
    const PatternNode* node = excludeList_.get();
    for (; node && index > 0; --index) node = node->next.get();
    return node ? node->text.get() : nullptr;
}

// '*' takes name characters up to the first one that equals the pattern character after it; the only way
// back is the restart of a pattern that begins with '*'. '?' and '*' cross '/'.
bool matchWildcard(const char* pattern, const char* name) {
    size_t p = 0;
    size_t s = 0;
    for (;;) {
        char c = pattern[p];
        char n = name[s];
        switch (c) {
        case '*':
            if (n == '\0' || upperAscii(n) == upperAscii(pattern[p + 1]))
                ++p;
            else
                ++s;
            break;
        case '.':
            // A dot also matches the end of the name.
            if (n == '\0') {
                ++p;
            } else if (n == '.') {
                ++p;
                ++s;
            } else {
                return false;
            }
            break;
        case '?':
            // One character, or nothing before '.', '/' or the end.
            if (n != '.' && n != '/' && n != '\0') ++s;
            ++p;
            break;
        default:
            // The pattern's end matches only the name's end.
            if (c == '\0' ? n == '\0' : (n != '\0' && charactersMatch(c, n))) {
                if (c == '\0') return true;
                ++p;
                ++s;
            } else if (n == '\0' || pattern[0] != '*') {
                return false;
            } else {
                p = 0;
            }
            break;
        }
    }
}
