/*
 * Called from the option table once for each time an option is given, each handler puts the
 * option's value into the CommandLineState. Most set a field of state.request. The configuration
 * options pass on to the config-block functions, and --run, --text and --flags add to what is
 * there instead of replacing it. Several also set flags such as noteGiven and folderOptionGiven.
 * Each handler checks only its own value; checks between options wait until every word is taken,
 * when checkedRequest reads those flags.
 */
#include "builder_option_handlers.h"

#include "mksfx_error.h"
#include "option_number.h"
#include "part_size.h"

#include "format/minisign_text.h"

#include <cstdint>

namespace mksfx::take {

void stub(CommandLineState& state, const std::string& file) { state.request.stubPath = file; }

void small(CommandLineState& state, const std::string&) { state.small = true; }

// "--split=" reaches here with an empty value, because a Text option takes an empty inline value,
// so the empty size is refused before parsePartSize sees it.
void split(CommandLineState& state, const std::string& size) {
    if (size.empty()) throw UsageError{"--split needs a part size"};
    state.request.split = parsePartSize(size);
}

// An empty text would mean the archive is not marked, and checkedRequest reads an empty text as no
// --authenticity at all, so it is refused here.
void authenticity(CommandLineState& state, const std::string& text) {
    if (text.empty()) throw UsageError{"--authenticity needs a text that is not empty"};
    state.request.authenticity.text = text;
}

// The note may be empty, so its text cannot show that the option was given; checkedRequest needs
// noteGiven to refuse a note without --authenticity.
void authenticityNote(CommandLineState& state, const std::string& text) {
    state.request.authenticity.note = text;
    state.noteGiven = true;
}

// The range is the whole of uint32, so only text that is not a number is refused. Setting the
// optional makes it present even for 0, which is what checkedRequest tests.
void serial(CommandLineState& state, const std::string& number) {
    state.request.authenticity.serial =
        parseNumber<std::uint32_t>(number, 0, UINT32_MAX, "--serial needs a number from 0 to 4294967295");
}

// folderOptionGiven is set by --level, --mtime, --threads, --follow and --links, so that
// checkedRequest can refuse them when the first operand is not a directory.
void level(CommandLineState& state, const std::string& number) {
    state.request.folderOptions.level = parseNumber(number, 0, MAX_LEVEL, "--level needs a number from 0 to 12");
    state.folderOptionGiven = true;
}

void mtime(CommandLineState& state, const std::string& seconds) {
    state.request.folderOptions.scan.mtime =
        parseNumber<std::int64_t>(seconds, 0, MAX_MTIME, "--mtime needs seconds from 0 to 4294967295");
    state.folderOptionGiven = true;
}

// The 1u lower bound makes parseNumber work in unsigned, the type of MAX_THREADS.
void threads(CommandLineState& state, const std::string& number) {
    state.request.folderOptions.threads =
        parseNumber(number, 1u, MAX_THREADS, "--threads needs a number from 1 to 256");
    state.folderOptionGiven = true;
}

void follow(CommandLineState& state, const std::string&) {
    state.request.folderOptions.scan.follow = true;
    state.folderOptionGiven = true;
}

void links(CommandLineState& state, const std::string&) {
    state.request.folderOptions.scan.links = true;
    state.folderOptionGiven = true;
}

void quiet(CommandLineState& state, const std::string&) { state.quiet = true; }

void run(CommandLineState& state, const std::string& command) { addConfigProgram(state.request.config, command); }

void text(CommandLineState& state, const std::string& tagAndText) { addConfigText(state.request.config, tagAndText); }

void flags(CommandLineState& state, const std::string& value) { addConfigFlags(state.request.config, value); }

void defaultOptions(CommandLineState& state, const std::string& words) {
    setConfigDefaultOptions(state.request.config, words);
}

void errorLog(CommandLineState& state, const std::string&) { addConfigErrorLog(state.request.config); }

void earlierForm(CommandLineState& state, const std::string&) { setConfigEarlierForm(state.request.config); }

void list(CommandLineState& state, const std::string& file) { state.listPath = file; }

void help(CommandLineState& state, const std::string&) { state.help = true; }

// checkStoredOptions takes a non-empty state.target to mean --target was given, so an empty name
// has to be refused here.
void target(CommandLineState& state, const std::string& name) {
    if (name.empty()) throw UsageError{"--target needs a folder name ('.' for the current directory)"};
    state.target = name;
}

void noDefaultOptions(CommandLineState& state, const std::string&) { state.noDefaultOptions = true; }

void runUnattended(CommandLineState& state, const std::string&) { addConfigRunUnattended(state.request.config); }

// checkSigning refuses this together with --sign, since the signature needs the record.
void noIntegrity(CommandLineState& state, const std::string&) { state.request.integrity = false; }

void sign(CommandLineState& state, const std::string& keyFile) { state.request.signing.keyFile = keyFile; }

// commentGiven records the option apart from the comment's text.
void signComment(CommandLineState& state, const std::string& comment) {
    if (!isTrustedCommentValid(comment.data(), comment.size()))
        throw UsageError{"--sign-comment needs a text of at most " + std::to_string(TRUSTED_COMMENT_LIMIT) +
                         " bytes without control characters (a tab may stand)"};
    state.request.signing.comment = comment;
    state.request.signing.commentGiven = true;
}

void signPasswordFile(CommandLineState& state, const std::string& file) { state.request.signing.passwordFile = file; }

void newKey(CommandLineState& state, const std::string& name) { state.newKeyName = name; }

void verify(CommandLineState& state, const std::string& file) { state.verifyPath = file; }

// Only kept in state.keyText; when --verify is not given, checkSigning refuses it.
void key(CommandLineState& state, const std::string& publicKey) {
    if (publicKey.empty()) throw UsageError{"--key needs a minisign public key or the path of a .pub file"};
    state.keyText = publicKey;
}

}  // namespace mksfx::take
