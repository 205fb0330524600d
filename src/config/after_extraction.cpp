#include "config/after_extraction.h"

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

namespace {

constexpr char RUN_QUESTION_START[] = "Do you want to run the following program: ";
constexpr char RUN_QUESTION_END[] = "? (Y/N)";
constexpr char COMPLETION_TEXT[] = "Extraction completed.";
constexpr char DIRECTORY_MARK[] = "%0";
constexpr char SHELL[] = "/bin/sh";
constexpr char OPENER[] = "xdg-open";

// A plain command goes to the shell with the directory quoted, so that no character of the directory's
// name can end the word or run anything.
std::unique_ptr<char[]> shellCommand(const char* program, const char* directory) {
    std::unique_ptr<char[]> quoted = shellQuoted(directory);
    if (!quoted) outOfMemory();
    std::unique_ptr<char[]> command = replaceAll(program, quoted.get(), DIRECTORY_MARK);
    if (!command) outOfMemory();
    return command;
}

void runCommand(const char* program, const char* directory) {
    std::unique_ptr<char[]> command = shellCommand(program, directory);
    const char* argv[] = {SHELL, "-c", command.get(), nullptr};
    runProgramAndWait(argv);
}

// "${verb,parameters}file": an executable file is started directly with the parameters as its arguments,
// any other file is handed to the desktop's opener. No shell is involved; the request is split before the
// directory goes in, so the directory is always part of one argument, whatever its name holds.
void runShellRequest(const char* program, const char* directory) {
    std::unique_ptr<char[]> request(new (std::nothrow) char[std::strlen(program) + 1]);
    if (!request) outOfMemory();
    std::strcpy(request.get(), program);
    ShellRequest parts = splitShellRequest(request.get());
    std::unique_ptr<char[]> file = replaceAll(parts.file, directory, DIRECTORY_MARK);
    if (!file) outOfMemory();
    if (isExecutableFile(file.get())) {
        char none[1] = "";
        char* parameters = parts.parameters ? parts.parameters : none;
        std::unique_ptr<const char*[]> words(new (std::nothrow) const char*[std::strlen(parameters) / 2 + 1]);
        if (!words) outOfMemory();
        const size_t count = splitWords(parameters, words.get());
        std::unique_ptr<std::unique_ptr<char[]>[]> arguments(new (std::nothrow) std::unique_ptr<char[]>[count + 1]);
        std::unique_ptr<const char*[]> argv(new (std::nothrow) const char*[count + 2]);
        if (!arguments || !argv) outOfMemory();
        argv[0] = file.get();
        for (size_t i = 0; i < count; ++i) {
            arguments[i] = replaceAll(words[i], directory, DIRECTORY_MARK);
            if (!arguments[i]) outOfMemory();
            argv[i + 1] = arguments[i].get();
        }
        argv[count + 1] = nullptr;
        runProgramAndWait(argv.get());
        return;
    }
    char opener[MAX_PATH_SIZE * 4];
    if (!findOnPath(OPENER, opener, sizeof opener)) return;
    const char* argv[] = {opener, file.get(), nullptr};
    runProgramAndWait(argv);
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
    if (!isShellRequest(program)) return shellCommand(program, directory);
    std::unique_ptr<char[]> request = replaceAll(program, directory, DIRECTORY_MARK);
    if (!request) outOfMemory();
    return request;
}

bool askRunProgram(const char* command) {
    // The command comes from the configuration block: it is shown as it will run, and nothing in it may
    // rewrite the question on the screen.
    putText(RUN_QUESTION_START);
    putOutsideText(command ? command : "");
    putText(RUN_QUESTION_END);
    for (;;) {
        int key = consoleUi()->readKeyIfAny();
        // Nobody can answer an unattended extraction: it runs nothing and ends as it went.
        if (key == KEY_NONE || key == 'n' || key == 'N') {
            putCharLine('n');
            return false;
        }
        if (key == 'y' || key == 'Y') {
            putCharLine('y');
            return true;
        }
    }
}

void runProgram(const char* program, const char* directory) {
    // What was written so far comes before anything the program writes.
    flushPending();
    if (isShellRequest(program))
        runShellRequest(program, directory);
    else
        runCommand(program, directory);
}

void finishExtraction(const SfxConfig& config, const char* extractDirectory) {
    logMessage("");
    logMessage(COMPLETION_TEXT);
    const uint16_t flags = config.flags();
    if (flags & CONFIG_RUN_PROGRAM) {
        // Without a program text the question shows nothing and Y starts nothing.
        const char* program = config.programToRun();
        std::unique_ptr<char[]> directory = extractionDirectoryPath(extractDirectory);
        if (!directory) outOfMemory();
        std::unique_ptr<char[]> command = program ? programCommand(program, directory.get()) : nullptr;
        if (askRunProgram(command.get()) && program) runProgram(program, directory.get());
    }
    if (!(flags & (CONFIG_RUN_PROGRAM | CONFIG_TEXT3_FLAG | CONFIG_TEXT4_FLAG))) {
        logMessage("");
        logMessage("");
        putLine("");
    }
}
