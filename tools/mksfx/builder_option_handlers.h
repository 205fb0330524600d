// What each of the builder's options does to the request the command line builds.
#pragma once

#include "sfx_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mksfx {

// The request as the options leave it, with what the checks after them need to know.
struct CommandLineState {
    SfxRequest request;
    std::vector<std::string> operands;
    bool noteGiven = false;
    bool small = false;
    bool folderOptionGiven = false;  // one of the options that belong to packing a folder
    bool quiet = false;
    bool help = false;
    std::string listPath;                  // --list FILE
    std::string verifyPath;                // --verify FILE
    std::string keyText;                   // --key PUBKEY
    std::string newKeyName;                // --new-key NAME
    std::vector<std::string> optionsSeen;  // every option given, by name, for the checks between them
    std::string target;                    // --target, never empty when given
    bool noDefaultOptions = false;
};

constexpr std::int64_t MAX_MTIME = 0xFFFFFFFFll;  // the Unix time block holds 32 bits
constexpr unsigned MAX_THREADS = 256;

// One handler for each option, with the option's value (empty for an option that takes none). Throw UsageError
// for a value the option cannot take.
namespace take {
void stub(CommandLineState& state, const std::string& file);
void small(CommandLineState& state, const std::string&);
void split(CommandLineState& state, const std::string& size);
void authenticity(CommandLineState& state, const std::string& text);
void authenticityNote(CommandLineState& state, const std::string& text);
void serial(CommandLineState& state, const std::string& number);
void level(CommandLineState& state, const std::string& number);
void mtime(CommandLineState& state, const std::string& seconds);
void threads(CommandLineState& state, const std::string& number);
void follow(CommandLineState& state, const std::string&);
void links(CommandLineState& state, const std::string&);
void quiet(CommandLineState& state, const std::string&);
void run(CommandLineState& state, const std::string& command);
void text(CommandLineState& state, const std::string& tagAndText);
void flags(CommandLineState& state, const std::string& value);
void defaultOptions(CommandLineState& state, const std::string& words);
void errorLog(CommandLineState& state, const std::string&);
void earlierForm(CommandLineState& state, const std::string&);
void list(CommandLineState& state, const std::string& file);
void help(CommandLineState& state, const std::string&);
void target(CommandLineState& state, const std::string& name);
void noDefaultOptions(CommandLineState& state, const std::string&);
void runUnattended(CommandLineState& state, const std::string&);
void noIntegrity(CommandLineState& state, const std::string&);
void sign(CommandLineState& state, const std::string& keyFile);
void signComment(CommandLineState& state, const std::string& comment);
void signPasswordFile(CommandLineState& state, const std::string& file);
void newKey(CommandLineState& state, const std::string& name);
void verify(CommandLineState& state, const std::string& file);
void key(CommandLineState& state, const std::string& publicKey);
}  // namespace take

}  // namespace mksfx
