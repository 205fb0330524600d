#include "config/after_extraction.h"

#include <cstring>
#include <memory>
#include <new>

#include "config/program_command.h"
#include "config/sfx_config.h"
#include "console/console_output.h"
#include "console/console_ui.h"
#include "console/messages.h"
#include "platform/child_process.h"
#include "platform/file_system.h"
#include "platform/terminal.h"

namespace {

constexpr char RUN_QUESTION[] = "Do you want to run the following program: %s? (Y/N)";
constexpr char COMPLETION_TEXT[] = "Extraction completed.";
constexpr char DIRECTORY_MARK[] = "%0";
constexpr char SHELL[] = "/bin/sh";
constexpr char OPENER[] = "xdg-open";

// A plain command goes to the shell with the directory quoted, so that no character of the directory's
// name can end the word or run anything.
void runCommand(const char* program, const char* directory) {
    std::unique_ptr<char[]> quoted = shellQuoted(directory);
    if (!quoted) outOfMemory();
    std::unique_ptr<char[]> command = replaceAll(program, quoted.get(), DIRECTORY_MARK);
    if (!command) outOfMemory();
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

char* extractionDirectoryPath(const char* extractDirectory, char* out, size_t size) {
    char absolute[MAX_PATH_SIZE];
    fullPathName(absolute, extractDirectory);
    shortPathName(out, absolute, size);
    size_t length = std::strlen(out);
    if (length == 0 || out[length - 1] != '/') appendText(out, size, "/");
    return out;
}

bool askRunProgram(const char* program) {
    printText(RUN_QUESTION, program ? program : "");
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

void runConfiguredProgram(const SfxConfig& config, const char* extractDirectory) {
    const char* program = config.programToRun();
    if (!program) return;
    char directory[MAX_PATH_SIZE + 2];
    extractionDirectoryPath(extractDirectory, directory, sizeof directory);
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
    if ((flags & CONFIG_RUN_PROGRAM) && askRunProgram(config.programToRun()))
        runConfiguredProgram(config, extractDirectory);
    if (!(flags & (CONFIG_RUN_PROGRAM | CONFIG_TEXT3_FLAG | CONFIG_TEXT4_FLAG))) {
        logMessage("");
        logMessage("");
        putLine("");
    }
}
