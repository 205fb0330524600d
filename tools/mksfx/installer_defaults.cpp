/*
 * Builds the option words stored for a packed folder. installerTarget turns --target, or else the
 * folder's own name, into a plain or quoted 'NAME/' word. It refuses names that would land outside
 * the run directory or be read as an option or list file. installerWords takes that word, adds it
 * after the fixed words and checks it against the folder's longest entry name.
 */
#include "installer_defaults.h"

#include "extractable_names.h"
#include "mksfx_error.h"

#include <climits>
#include <cstdlib>

namespace mksfx {
namespace {

// The extractor joins the target and an entry's name into a path of at most this many bytes.
constexpr std::size_t MAX_EXTRACTED_PATH = MAX_ENTRY_NAME;

// Tests each '/'-separated step for exactly '..'. "a/../b" matches and "a..b" does not. A trailing
// '/' leaves an empty last step, which never matches.
bool hasParentStep(const std::string& name) {
    std::size_t at = 0;
    for (;;) {
        std::size_t end = name.find('/', at);
        if (name.compare(at, end == std::string::npos ? std::string::npos : end - at, "..") == 0) return true;
        if (end == std::string::npos) return false;
        at = end + 1;
    }
}

// The folder's last step; "." and ".." and a path ending in them by the name the folder really has.
std::string folderName(const std::string& folder) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // For example, "build/app/" loses its slash and gives "app".
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    if (name != "." && name != "..") return name;
    char resolved[PATH_MAX];
    // realpath turns '.' or '..' into the folder's real path. If realpath fails, the empty name
    // makes installerTarget refuse the folder.
    if (!::realpath(folder.c_str(), resolved)) return {};
    std::string real = resolved;
    return real.substr(real.rfind('/') + 1);
}

}  // namespace

std::string installerTarget(const std::string& folder, const std::string& target) {
    const bool given = !target.empty();
    std::string name = given ? target : folderName(folder);
    const std::string what = given ? "--target " + visibleName(target) : visibleName(folder);
    const std::string hint = given ? "" : " (name another with --target, or '--target .' for the current directory)";
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    // '.' or './' means no target word at all, so the run extracts where it is started.
    if (name == ".") return {};
    if (name.empty()) throw MksfxError(what + ": no folder name to extract into" + hint);
    if (name[0] == '/')
        throw MksfxError(what + ": an absolute target would extract outside the directory the file is run in");
    if (hasParentStep(name))
        throw MksfxError(what + ": the target steps above the directory the file is run in with '..'" + hint);
    // A word beginning with '-' would be read as an option, and one beginning with '@' as a list
    // file.
    if (name[0] == '-' || name[0] == '@')
        throw MksfxError(what + ": the program would take a target beginning with '" + name[0] + "' for " +
                         (name[0] == '-' ? "an option" : "a list file") + hint);
    if (std::string reason = nameRefusal(name); !reason.empty())
        throw MksfxError(what + ": as a target, " + reason + hint);
    // A blank would part the word; quoted, it stays one.
    name += '/';
    // For example, the target 'my app' becomes "my app/", quotes included.
    return name.find(' ') == std::string::npos ? name : '"' + name + '"';
}

std::string installerWords(const std::string& targetWord, const FolderSummary& summary) {
    std::string words = "-directories -times=modify";
    if (summary.anyLink) words += " -links";
    if (targetWord.empty()) return words;
    // The quotes added for a blank are not part of the extracted path and are not counted: "my
    // app/" counts 7 bytes.
    const std::size_t targetLength = targetWord.size() - (targetWord[0] == '"' ? 2 : 0);
    // For example, 'app/' (4 bytes) with a longest name of 256 bytes makes 260, which is above 259
    // and is refused.
    if (targetLength + summary.longestName > MAX_EXTRACTED_PATH)
        throw MksfxError("the target " + visibleName(targetWord) +
                         " is too long: with the longest name of the folder (" + std::to_string(summary.longestName) +
                         " bytes) a path would be longer than the " + std::to_string(MAX_EXTRACTED_PATH) +
                         " bytes the program makes");
    return words + " " + targetWord;
}

}  // namespace mksfx
