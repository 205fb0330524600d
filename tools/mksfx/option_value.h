// The value of a builder option written "--name VALUE" or "--name=VALUE".
#pragma once

#include <string>
#include <string_view>

namespace mksfx {

// True when argv[i] is the option, with its value taken (i then stands on the last word used); throws
// UsageError when the value is missing.
bool optionValue(int argc, char** argv, int& i, std::string_view name, std::string& value);

} // namespace mksfx
