// Text from a file shown on one line as the stub shows outside text: whatever could drive the terminal
// (controls, C1 controls in UTF-8, bytes that are not UTF-8) as \xNN.
#pragma once

#include <string>
#include <string_view>

namespace mksfx {

std::string shownLine(std::string_view text);

}  // namespace mksfx
