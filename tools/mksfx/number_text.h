// Numbers as the builder shows them to people.
#pragma once

#include <cstdint>
#include <string>

namespace mksfx {

// The decimal digits grouped by commas in threes: 1,048,576.
inline std::string withCommas(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string shown;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) shown += ',';
        shown += digits[i];
    }
    return shown;
}

}  // namespace mksfx
