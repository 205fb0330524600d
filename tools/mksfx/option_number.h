// A number given as an option's value, within its bounds.
#pragma once

#include "mksfx_error.h"

#include <charconv>
#include <string>

namespace mksfx {

// The whole of `text` as a decimal number from `least` to `most`; throws UsageError with `refusal` otherwise.
template <typename Number>
Number parseNumber(const std::string& text, Number least, Number most, const char* refusal) {
    Number value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < least || value > most)
        throw UsageError{refusal};
    return value;
}

}  // namespace mksfx
