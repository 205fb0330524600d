// The wildcard matcher and the include and exclude lists against arbitrary names. Input: an include
// pattern, a NUL, an exclude pattern, a NUL, then the name (as stored in an archive: not NUL-terminated).
#include <cstring>
#include <memory>

#include "archive/name_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const char* first = static_cast<const char*>(std::memchr(text, '\0', size));
    if (!first) return 0;
    const char* second = static_cast<const char*>(std::memchr(first + 1, '\0', size - (first + 1 - text)));
    if (!second) return 0;
    const std::string include(text, first), exclude(first + 1, second);
    const size_t nameLength = size - static_cast<size_t>(second + 1 - text);
    // An exact-size copy, so that a read past the name's end is caught.
    std::unique_ptr<char[]> name(new char[nameLength ? nameLength : 1]);
    std::memcpy(name.get(), second + 1, nameLength);
    std::string terminated(name.get(), nameLength);

    matchWildcard(include.c_str(), terminated.c_str());
    NameList list;
    list.addInclude(include.c_str());
    if (!exclude.empty()) list.addExclude(exclude.c_str());
    list.reverseIncludes();
    list.isSelected(name.get(), nameLength);
    return 0;
}
