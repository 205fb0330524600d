// Names and link targets as the extractor would make them: a folder holding one it would refuse, rename,
// ask about or make elsewhere is refused by the builder, so that a run makes the folder as it is.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace mksfx {

// Why the extractor would not make the entry name (relative, '/' between steps) as it is; empty when it
// would. It refuses ':' as a path leading elsewhere, asks for a new name for '"', '*', '<', '>', '?' and
// '|', takes '\' for '/', and control characters could not be told apart from the name on a terminal.
std::string nameRefusal(std::string_view name);

// Why a run with -links would refuse the link named linkName (relative, no trailing '/') pointing to
// target; empty when it makes it. linkNames: every link of the folder, so named. As the extractor reads
// it: an empty or absolute target, a step above the folder, a folder on the way that is a link itself,
// a target too long to hold.
std::string linkRefusal(std::string_view linkName, std::string_view target, const std::set<std::string>& linkNames);

// A name as it may reach the terminal in a message: controls and bytes that are not UTF-8 as \xNN.
std::string visibleName(std::string_view name);

}  // namespace mksfx
