#pragma once
// The names of a split set's parts, taken from the program file's name: part 1 is the program file itself,
// parts 2 to 99 end in ".z02" to ".z99", later ones in ".100" and on, and the last part, which holds the
// end record, ends in ".zip". The builder writes the parts under these names; the program looks for them
// under these and a few more.
#include <cstddef>
#include <cstdint>
#include <string_view>

// From this part on the number has three digits and no "z".
constexpr uint32_t FIRST_THREE_DIGIT_PART = 100;
constexpr std::string_view LAST_PART_EXTENSION = ".zip";

// The program's name less a final ".exe" or ".zip" in any letter case: what every later part's name
// starts with.
std::string_view splitSetStem(std::string_view programName);

// The name less any extension of its last component.
std::string_view withoutExtension(std::string_view name);

// The extension of a numbered part (every part after the first but the last).
struct PartExtension {
    char text[16];
    size_t length;
    std::string_view view() const& { return {text, length}; }
    // A view of a temporary would dangle once the statement ends.
    std::string_view view() const&& = delete;
};
PartExtension numberedPartExtension(uint32_t part);

// stem, middle and extension, one after the other, in name (size bytes with its NUL); false, with name
// empty, when they do not fit.
bool joinPartName(char* name, size_t size, std::string_view stem, std::string_view middle, std::string_view extension);
