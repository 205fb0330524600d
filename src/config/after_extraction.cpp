#include "config/after_extraction.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "config/program_command.h"
#include "config/sfx_config.h"
#include "console/console_output.h"
#include "console/console_ui.h"
#include "console/messages.h"
#include "platform/absolute_path.h"
#include "platform/child_process.h"
#include "platform/file_system.h"
#include "platform/terminal.h"
#include "settings/run_settings.h"

namespace {

constexpr char RUN_QUESTION_START[] = "Do you want to run the following program: ";
constexpr char RUN_QUESTION_END[] = "? (Y/N)";
constexpr char RUNNING_TEXT[] = "Running: ";
constexpr char COMPLETION_TEXT[] = "Extraction completed.";
constexpr char NOT_RUN_AFTER_FAULTS[] = "The program after extraction is not run: the extraction had faults.";
constexpr char NOT_RUN_WITHOUT_KEYBOARD[] =
    "The program after extraction is not run: no keyboard could answer the question.";
constexpr char NOT_STARTED_TEXT[] = "The program after extraction could not be started";
constexpr char ENDED_TEXT[] = "The program after extraction ended";
constexpr char DIRECTORY_MARK[] = "%0";
constexpr char SHELL[] = "/bin/sh";
constexpr char OPENER[] = "xdg-open";

// What a run gives when its program cannot be started, as shells give it: not found, or found but not
// runnable.
constexpr int STATUS_NOT_FOUND = 127;
constexpr int STATUS_NOT_RUNNABLE = 126;

// The words after "--" on the command line.
struct ExtraArguments {
    const char* const* words = nullptr;
    size_t count = 0;
};

ExtraArguments extraArguments() {
    const RunSettings& settings = runSettings();
    ExtraArguments extra;
    if (settings.programArgumentCount > 0) {
        extra.words = settings.programArguments;
        extra.count = static_cast<size_t>(settings.programArgumentCount);
    }
    return extra;
}

// text followed by each extra argument as one shell word, so that no argument is split or run.
std::unique_ptr<char[]> withQuotedArguments(std::unique_ptr<char[]> text, ExtraArguments extra) {
    for (size_t i = 0; i < extra.count; ++i) {
        std::unique_ptr<char[]> quoted = shellQuoted(extra.words[i]);
        if (!quoted) outOfMemory();
        const size_t length = std::strlen(text.get());
        const size_t added = std::strlen(quoted.get());
        std::unique_ptr<char[]> longer(new (std::nothrow) char[length + 1 + added + 1]);
        if (!longer) outOfMemory();
        std::memcpy(longer.get(), text.get(), length);
        longer[length] = ' ';
        std::memcpy(longer.get() + length + 1, quoted.get(), added + 1);
        text = std::move(longer);
    }
    return text;
}

// A plain command goes to the shell with the directory quoted, so that no character of the directory's
// name can end the word or run anything; so do the extra arguments.
std::unique_ptr<char[]> shellCommand(const char* program, const char* directory, ExtraArguments extra) {
    std::unique_ptr<char[]> quoted = shellQuoted(directory);
    if (!quoted) outOfMemory();
    std::unique_ptr<char[]> command = replaceAll(program, quoted.get(), DIRECTORY_MARK);
    if (!command) outOfMemory();
    return withQuotedArguments(std::move(command), extra);
}

// The status of the run from how its program ended; a program that did well leaves the run's own.
void takeOutcome(const ChildOutcome& outcome, bool throughShell) {
    char text[128];
    if (outcome.signal != 0) {
        std::snprintf(text, sizeof text, "%s by signal %d (status %d).", ENDED_TEXT, outcome.signal, outcome.status);
        notice(text);
    } else if (outcome.status != 0) {
        // The shell ends with these when it cannot find or run the command it was given.
        const char* why = "";
        if (throughShell && outcome.status == STATUS_NOT_FOUND) why = ": the shell found no such command";
        if (throughShell && outcome.status == STATUS_NOT_RUNNABLE) why = ": the shell could not run the command";
        std::snprintf(text, sizeof text, "%s with status %d%s.", ENDED_TEXT, outcome.status, why);
        notice(text);
    }
    if (outcome.status != 0) exitStatus = outcome.status;
}

// reason: the system's text for error unless given.
void notStarted(const char* file, int error, const char* reason = nullptr) {
    char text[160];
    std::snprintf(text, sizeof text, "%s (%s):", NOT_STARTED_TEXT, reason ? reason : std::strerror(error));
    notice(text, file);
    exitStatus = error == ENOENT ? STATUS_NOT_FOUND : STATUS_NOT_RUNNABLE;
}

void startAndWait(const char* const* argv, const char* directory, bool throughShell) {
    ChildOutcome outcome = runProgramAndWait(argv, directory);
    if (outcome.startError != 0)
        notStarted(argv[0], outcome.startError);
    else
        takeOutcome(outcome, throughShell);
}

void runCommand(const char* program, const char* directory, ExtraArguments extra) {
    std::unique_ptr<char[]> command = shellCommand(program, directory, extra);
    const char* argv[] = {SHELL, "-c", command.get(), nullptr};
    startAndWait(argv, directory, true);
}

// "${verb,parameters}file": an executable file is started directly with the parameters and then the extra
// arguments as its arguments, any other is handed to the desktop's opener. No shell is involved; the
// request is split before the directory goes in, so the directory is always part of one argument,
// whatever its name holds.
void runShellRequest(const char* program, const char* directory, ExtraArguments extra) {
    std::unique_ptr<char[]> request(new (std::nothrow) char[std::strlen(program) + 1]);
    if (!request) outOfMemory();
    std::strcpy(request.get(), program);
    ShellRequest parts = splitShellRequest(request.get());
    std::unique_ptr<char[]> file = replaceAll(parts.file, directory, DIRECTORY_MARK);
    if (!file) outOfMemory();
    // The program runs in the extraction directory: a relative name is found there, by the checks too.
    if (file[0] != '/') {
        std::unique_ptr<char[]> joined(new (std::nothrow) char[std::strlen(directory) + std::strlen(file.get()) + 1]);
        if (!joined) outOfMemory();
        std::strcpy(joined.get(), directory);
        std::strcat(joined.get(), file.get());
        file = std::move(joined);
    }
    if (!pathExists(file.get())) {
        notStarted(file.get(), ENOENT);
        return;
    }
    if (isExecutableFile(file.get())) {
        char none[1] = "";
        char* parameters = parts.parameters ? parts.parameters : none;
        std::unique_ptr<const char*[]> words(new (std::nothrow) const char*[std::strlen(parameters) / 2 + 1]);
        if (!words) outOfMemory();
        const size_t count = splitWords(parameters, words.get());
        std::unique_ptr<std::unique_ptr<char[]>[]> arguments(new (std::nothrow) std::unique_ptr<char[]>[count + 1]);
        std::unique_ptr<const char*[]> argv(new (std::nothrow) const char*[count + extra.count + 2]);
        if (!arguments || !argv) outOfMemory();
        argv[0] = file.get();
        for (size_t i = 0; i < count; ++i) {
            arguments[i] = replaceAll(words[i], directory, DIRECTORY_MARK);
            if (!arguments[i]) outOfMemory();
            argv[i + 1] = arguments[i].get();
        }
        for (size_t i = 0; i < extra.count; ++i) argv[count + 1 + i] = extra.words[i];
        argv[count + extra.count + 1] = nullptr;
        startAndWait(argv.get(), directory, false);
        return;
    }
    char opener[MAX_PATH_SIZE * 4];
    if (!findOnPath(OPENER, opener, sizeof opener)) {
        notStarted(file.get(), ENOENT, "no xdg-open on PATH to open it");
        return;
    }
    const char* argv[] = {opener, file.get(), nullptr};
    startAndWait(argv, directory, false);
}

}  // namespace

std::unique_ptr<char[]> extractionDirectoryPath(const char* extractDirectory) {
    std::unique_ptr<char[]> absolute = absolutePath(extractDirectory);
    const char* directory = absolute ? absolute.get() : extractDirectory;
    const size_t length = std::strlen(directory);
    const bool slash = length > 0 && directory[length - 1] == '/';
    std::unique_ptr<char[]> out(new (std::nothrow) char[length + 2]);
    if (!out) return out;
    std::memcpy(out.get(), directory, length);
    if (!slash) out[length] = '/';
    out[length + (slash ? 0 : 1)] = '\0';
    return out;
}

std::unique_ptr<char[]> programCommand(const char* program, const char* directory) {
    ExtraArguments extra = extraArguments();
    if (!isShellRequest(program)) return shellCommand(program, directory, extra);
    std::unique_ptr<char[]> request = replaceAll(program, directory, DIRECTORY_MARK);
    if (!request) outOfMemory();
    // Started without a shell, the extra arguments are shown quoted all the same: one word each.
    return withQuotedArguments(std::move(request), extra);
}

RunAnswer askRunProgram(const char* command) {
    // The command comes from the configuration block: it is shown as it will run, and nothing in it may
    // rewrite the question on the screen. SILENT does not hide a question that waits for a key.
    const bool lifted = liftSilence(true);
    putText(RUN_QUESTION_START);
    putOutsideText(command ? command : "");
    putText(RUN_QUESTION_END);
    RunAnswer answer;
    for (;;) {
        int key = consoleUi()->readKeyIfAny();
        // Nobody can answer an extraction without a keyboard: it runs nothing.
        if (key == KEY_NONE || key == 'n' || key == 'N') {
            putCharLine('n');
            answer = key == KEY_NONE ? RunAnswer::NoKeyboard : RunAnswer::No;
            break;
        }
        if (key == 'y' || key == 'Y') {
            putCharLine('y');
            answer = RunAnswer::Yes;
            break;
        }
    }
    flushPending();
    liftSilence(lifted);
    return answer;
}

void runProgram(const char* program, const char* directory) {
    // What was written so far comes before anything the program writes.
    flushPending();
    if (isShellRequest(program))
        runShellRequest(program, directory, extraArguments());
    else
        runCommand(program, directory, extraArguments());
}

namespace {

void offerProgram(const SfxConfig& config, const char* extractDirectory) {
    // A program after a damaged or partial extraction would install from what is not there.
    if (faultCount != 0) {
        notice(NOT_RUN_AFTER_FAULTS);
        return;
    }
    // Without a program text the question shows nothing and Y starts nothing.
    const char* program = config.programToRun();
    std::unique_ptr<char[]> directory = extractionDirectoryPath(extractDirectory);
    if (!directory) outOfMemory();
    std::unique_ptr<char[]> command = program ? programCommand(program, directory.get()) : nullptr;
    if (config.flags() & CONFIG_RUN_UNATTENDED) {
        if (!program) return;
        putText(RUNNING_TEXT);
        putOutsideLine(command.get());
        runProgram(program, directory.get());
        return;
    }
    switch (askRunProgram(command.get())) {
    case RunAnswer::Yes:
        if (program) runProgram(program, directory.get());
        break;
    case RunAnswer::NoKeyboard:
        notice(NOT_RUN_WITHOUT_KEYBOARD);
        break;
    case RunAnswer::No:
        break;
    }
}

}  // namespace

void finishExtraction(const SfxConfig& config, const char* extractDirectory) {
    logMessage("");
    logMessage(COMPLETION_TEXT);
    const uint16_t flags = config.flags();
    if (flags & CONFIG_RUN_PROGRAM) offerProgram(config, extractDirectory);
    if (!(flags & (CONFIG_RUN_PROGRAM | CONFIG_TEXT3_FLAG | CONFIG_TEXT4_FLAG))) {
        logMessage("");
        logMessage("");
        putLine("");
    }
}
