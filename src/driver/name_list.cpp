// Placeholder: the name lists replace this.
#include "driver/name_list.h"

// Each NameList member here keeps only the include count: adding an include raises it and clearing
// resets it. Every name is selected, the pattern lookups answer null, and matchWildcard answers
// true for any pair.
struct NameList::PatternNode {};
NameList::NameList() = default;
NameList::~NameList() = default;
void NameList::addInclude(const char*) { ++includeCount_; }
void NameList::addExclude(const char*) {}
void NameList::reverseIncludes() {}
void NameList::clearIncludes() { includeCount_ = 0; }
void NameList::clearExcludes() {}
bool NameList::isSelected(const char*, size_t) const { return true; }
const char* NameList::includeAt(uint32_t) const { return nullptr; }
const char* NameList::excludeAt(uint32_t) const { return nullptr; }
bool matchWildcard(const char*, const char*) { return true; }
