#pragma once
// The include and exclude patterns that choose the entries a run works on.
#include <cstddef>
#include <cstdint>
#include <memory>

class NameList {
public:
    NameList();
    ~NameList();
    NameList(const NameList&) = delete;
    NameList& operator=(const NameList&) = delete;

    void addInclude(const char* text);
    void addExclude(const char* text);
    // Puts the include list into the order in which the patterns were added.
    void reverseIncludes();
    void clearIncludes();
    void clearExcludes();
    // name: an entry name as stored, not NUL-terminated.
    bool isSelected(const char* name, size_t length) const;
    uint32_t includeCount() const { return includeCount_; }
    uint32_t excludeCount() const { return excludeCount_; }
    // The patterns in list order, for tests and the header lines.
    const char* includeAt(uint32_t index) const;
    const char* excludeAt(uint32_t index) const;

private:
    struct PatternNode;
    static void push(std::unique_ptr<PatternNode>& head, uint32_t& count, const char* text);
    static void release(std::unique_ptr<PatternNode>& head, uint32_t& count);
    std::unique_ptr<PatternNode> includeList_;
    std::unique_ptr<PatternNode> excludeList_;
    uint32_t includeCount_ = 0;
    uint32_t excludeCount_ = 0;
};

bool matchWildcard(const char* pattern, const char* name);
