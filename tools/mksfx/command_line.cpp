/*
 * Turns argv into a BuilderCommand in two passes. takeWords matches each option word against
 * BUILDER_OPTIONS, records its name in optionsSeen and hands its value to the row's handler. Until
 * "--", options and operands may stand in any order. parseCommandLine then picks the action:
 * --help first, then --list, --verify and --new-key, and otherwise a build. For a build,
 * checkedRequest refuses options that do not go together, reads the two operands, and fills in
 * what follows from them and from the environment.
 */
#include "command_line.h"

#include "builder_option_table.h"
#include "mksfx_error.h"
#include "option_number.h"
#include "stub_path.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace mksfx {
namespace {

// stat follows symbolic links, so a link to a folder counts as a folder. A path that cannot be
// stat'ed counts as no folder and is treated as an archive.
bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The row that `word` uses, with the value written in it after '='; null when it uses none.
const BuilderOption* optionOf(std::string_view word, std::string_view& inlineValue, bool& valueInline) {
    for (const BuilderOption& option : BUILDER_OPTIONS) {
        if (word == option.name) {
            valueInline = false;
            return &option;
        }
        // The '=' must stand right after the whole name, so "--run-unattended=x" is not read as
        // "--run" with a value. A switch written with '=' matches no row here and ends as an
        // unknown option. Example: "--level=9" matches "--level" with inline value "9".
        if (option.value == OptionValue::None || !word.starts_with(option.name) || word.size() <= option.name.size() ||
            word[option.name.size()] != '=')
            continue;
        inlineValue = word.substr(option.name.size() + 1);
        // "--stub=" with nothing after it is no use of this row, and the search goes on.
        if (option.value == OptionValue::FileName && inlineValue.empty()) continue;
        valueInline = true;
        return &option;
    }
    return nullptr;
}

// Each word is an operand or an option (with the word after it when that is its value).
void takeWords(int argc, char** argv, CommandLineState& state) {
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view word = argv[i];
        // An empty word, a lone "-" and any word after "--" are operands.
        if (optionsEnd || word.empty() || word[0] != '-' || word == "-") {
            state.operands.emplace_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnd = true;
            continue;
        }
        std::string_view inlineValue;
        bool valueInline = false;
        const BuilderOption* option = optionOf(word, inlineValue, valueInline);
        if (!option) throw UsageError{"unknown option " + std::string(word)};
        // Recorded before the value is read, once for each occurrence, so the checks later see
        // every option given, repeats included.
        state.optionsSeen.emplace_back(option->name);
        std::string value;
        if (valueInline) {
            value = inlineValue;
        } else if (option->value != OptionValue::None) {
            // The next word is the value even when it starts with '-': in "--run --help" the
            // command is "--help".
            if (++i == argc)
                throw UsageError{std::string(option->name) +
                                 (option->value == OptionValue::FileName ? " needs a file name" : " needs a value")};
            value = argv[i];
        }
        // The handler runs at once, so a repeated option overwrites or adds in command-line order.
        option->take(state, value);
    }
}

bool given(const CommandLineState& state, std::string_view name) {
    return std::find(state.optionsSeen.begin(), state.optionsSeen.end(), name) != state.optionsSeen.end();
}

// --list reads a file and makes none: of the options only --quiet goes with it.
void checkList(const CommandLineState& state) {
    // The file to list is the value of --list, not an operand, so any operand is refused.
    for (const std::string& option : state.optionsSeen)
        if (option != "--list" && option != "--quiet")
            throw UsageError{"--list goes with --quiet alone, not with " + option};
    if (!state.operands.empty()) throw UsageError{"--list takes one file and no other operand"};
}

// --verify and --new-key make no self-extracting file: they go with the options of their own alone.
void checkAlone(const CommandLineState& state, std::string_view action, std::initializer_list<std::string_view> with) {
    // Options named in `with` may also stand, but the message names only the first of them.
    // Example: "--verify F --split 1M" gives "--verify goes with --key and --quiet alone, not with
    // --split".
    for (const std::string& option : state.optionsSeen)
        if (option != action && option != "--quiet" && std::find(with.begin(), with.end(), option) == with.end())
            throw UsageError{std::string(action) + " goes with " +
                             (with.size() == 0 ? std::string() : std::string(*with.begin()) + " and ") +
                             "--quiet alone, not with " + option};
    if (!state.operands.empty()) throw UsageError{std::string(action) + " takes no other operand"};
}

// Signing needs the record, and its options need --sign.
void checkSigning(const CommandLineState& state) {
    const SfxRequest& request = state.request;
    if (!request.integrity && !request.signing.keyFile.empty())
        throw UsageError{"--no-integrity leaves out the record a signature needs, and refuses --sign"};
    // The signing options are refused when no key file was given.
    if (request.signing.keyFile.empty() && (given(state, "--sign-comment") || given(state, "--sign-password-file")))
        throw UsageError{"--sign-comment and --sign-password-file belong to --sign"};
    // Reaching this check means --verify was not given, because parseCommandLine sends --verify
    // elsewhere before checkedRequest runs.
    if (given(state, "--key")) throw UsageError{"--key belongs to --verify"};
}

// Which options the folder form stores for its run: the installer's defaults unless told otherwise.
void checkStoredOptions(CommandLineState& state) {
    // This has to run after checkedRequest has set packFolder, which it reads for --target and for
    // the installer choice.
    SfxRequest& request = state.request;
    const bool targetGiven = !state.target.empty();
    const bool defaultOptionsGiven = given(state, "--default-options");
    if (targetGiven && !request.packFolder) throw UsageError{"--target belongs to packing a folder"};
    if (state.noDefaultOptions && (targetGiven || defaultOptionsGiven))
        throw UsageError{"--no-default-options stores no options, and refuses --target and --default-options"};
    if (targetGiven && defaultOptionsGiven)
        throw UsageError{
            "--default-options replaces the stored options --target belongs to: "
            "write the target among its words"};
    // The installer's defaults are stored only for a folder, and only when neither
    // --default-options nor --no-default-options was given.
    request.installer.wanted = request.packFolder && !defaultOptionsGiven && !state.noDefaultOptions;
    request.installer.target = state.target;
    if (given(state, "--run-unattended") && !given(state, "--run"))
        throw UsageError{"--run-unattended needs --run COMMAND"};
}

// The checks between options and operands, and what follows from the operands and the environment.
SfxRequest checkedRequest(CommandLineState& state) {
    SfxRequest& request = state.request;
    // A present serial or a note that was given, without an authenticity text, is refused.
    if (request.authenticity.text.empty() && (state.noteGiven || request.authenticity.serial))
        throw UsageError{"--authenticity-note and --serial belong to --authenticity"};
    checkSigning(state);
    // Exactly two operands: the input (an archive or a folder) and the output.
    if (state.operands.size() != 2) throw UsageError{"expected an archive or a folder, and an output file"};
    request.archivePath = state.operands[0];
    request.outputPath = state.operands[1];
    // Whether to pack a folder is decided by what the first path is when the command line is read.
    request.packFolder = isDirectory(request.archivePath);
    if (state.folderOptionGiven && !request.packFolder)
        throw UsageError{"--level, --mtime, --threads, --follow and --links belong to packing a folder"};
    if (request.folderOptions.scan.follow && request.folderOptions.scan.links)
        throw UsageError{"--follow and --links ask for links twice"};
    checkStoredOptions(state);
    // Used only for a folder, only when the variable is set and not empty, and only while
    // scan.mtime tests false after the options; it is range-checked like --mtime.
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
        request.packFolder && epoch && *epoch && !request.folderOptions.scan.mtime)
        request.folderOptions.scan.mtime =
            parseNumber<std::int64_t>(epoch, 0, MAX_MTIME, "SOURCE_DATE_EPOCH needs seconds from 0 to 4294967295");
    // Progress is shown only when --quiet is absent and stderr is a terminal.
    request.folderOptions.progress = !state.quiet && ::isatty(STDERR_FILENO);
    if (state.small && !request.stubPath.empty()) throw UsageError{"--small and --stub choose the stub twice"};
    // defaultStubPath may throw MksfxError when the default stub cannot be found.
    if (request.stubPath.empty())
        request.stubPath = defaultStubPath(state.small ? StubChoice::Small : StubChoice::Portable);
    // request refers into state, and state is not used after this, so the request is moved out
    // rather than copied.
    return std::move(request);
}

}  // namespace

BuilderCommand parseCommandLine(int argc, char** argv) {
    CommandLineState state;
    takeWords(argc, argv, state);
    BuilderCommand command;
    // Help wins over every other option and skips all checks. After it, --list comes before
    // --verify, and --verify before --new-key.
    if (state.help) {
        command.action = BuilderAction::Help;
    } else if (given(state, "--list")) {
        checkList(state);
        command.action = BuilderAction::List;
        command.listPath = state.listPath;
    } else if (given(state, "--verify")) {
        checkAlone(state, "--verify", {"--key"});
        command.action = BuilderAction::Verify;
        command.verifyPath = state.verifyPath;
        command.keyText = state.keyText;
    } else if (given(state, "--new-key")) {
        checkAlone(state, "--new-key", {});
        command.action = BuilderAction::NewKey;
        command.newKeyName = state.newKeyName;
    } else {
        command.request = checkedRequest(state);
    }
    return command;
}

}  // namespace mksfx
