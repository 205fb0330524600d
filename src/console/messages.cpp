#include "console/messages.h"

#include <cstdio>
#include <cstring>

#include "console/console_output.h"
#include "console/console_ui.h"
#include "console/message_texts.h"
#include "format/shown_text.h"
#include "platform/process.h"
#include "settings/run_settings.h"

int32_t exitStatus = 0;
uint32_t faultCount = 0;

namespace {

void (*errorCleanup)() = nullptr;
void (*helpScreen)() = nullptr;
bool (*logEnabled)() = nullptr;
std::FILE* errorLog = nullptr;

template <typename Table>
const char* lookUp(const Table& table, unsigned code) {
    for (const auto& entry : table)
        if (entry.code == code) return entry.text.data();
    return nullptr;
}

}  // namespace

const char* errorMessageText(unsigned code) {
    if (const char* text = lookUp(ERROR_TEXTS, code)) return text;
    if (const char* text = lookUp(MEMORY_ERROR_TEXTS, code)) return text;
    return "";
}

const char* warningMessageText(unsigned code) {
    if (code == 34) return WARNING_34_TEXT.data();
    if (const char* text = lookUp(WARNING_TEXTS, code)) return text;
    return "";
}

void setErrorCleanup(void (*cleanup)()) { errorCleanup = cleanup; }
void setHelpScreen(void (*showHelp)()) { helpScreen = showHelp; }
void setLogEnabledQuery(bool (*query)()) { logEnabled = query; }

bool openErrorLog(const char* path) {
    // A file is made only once the output held back may be shown.
    settleHeldOutput();
    if (errorLog) std::fclose(errorLog);
    // Closed on exec: a program run after the extraction does not inherit the log.
    errorLog = std::fopen(path, "we");
    return errorLog != nullptr;
}

void logMessage(const char* text) {
    if (!errorLog || !logEnabled || !logEnabled()) return;
    std::fputs(text, errorLog);
    std::fputc('\n', errorLog);
}

namespace {

// A log line of the message text, the separator and the detail, shown as on standard error.
void logWithDetail(const char* text, const char* separator, const char* detail, bool detailFromOutside = true) {
    if (!errorLog || !logEnabled || !logEnabled()) return;
    std::fputs(text, errorLog);
    std::fputs(separator, errorLog);
    if (detailFromOutside)
        showOutsideText(
            detail, std::strlen(detail), TextLayout::OneLine,
            [](const char* piece, size_t length, bool, void* log) {
                std::fwrite(piece, 1, length, static_cast<std::FILE*>(log));
            },
            errorLog);
    else
        std::fputs(detail, errorLog);
    std::fputc('\n', errorLog);
}

void reportWarning(unsigned code, const char* detail, bool newLine, bool detailFromOutside) {
    const char* text = warningMessageText(code);
    logWithDetail(text, " ", detail, detailFromOutside);
    flushPending();
    errorPrint("TAVRO: (W%d) Warning! %s", code, text);
    if (detailFromOutside)
        errorOutsideText(detail);
    else
        errorText(detail);
    if (newLine) errorText("\r\n");
    const RunSettings& settings = runSettings();
    if (settings.pauseAfterWarnings && !consoleUi()->warningPausesDeclined() && code != 7) {
        printText("%s", WARNING_PAUSE_TEXT);
        flushPending();
        int key;
        do {
            key = consoleUi()->readKey();
        } while (key != KEY_SPACE && key != KEY_ESC && key != 'c' && key != 'C');
        endLine();
        if (key == KEY_ESC) fatalError(E_ABORTED_QUIETLY, "", false);
        if (key == 'c' || key == 'C') consoleUi()->declineWarningPauses();
    }
    exitStatus = 1;
}

// Details that begin with a name or a path rather than an option word.
bool detailIsName(unsigned code) {
    return code == E_TARGET_NOT_WRITABLE || code == E_FILE_INCOMPLETE || code == E_FILE_DAMAGED ||
           code == E_SIGNATURE_FAILED;
}

}  // namespace

void fatalError(unsigned code, const char* detail, bool withHelp) {
    // The output held back comes first; a verdict against the file ends the run with its own message.
    settleHeldOutput();
    if (code == 0) platformExit(0);  // Esc at a pause: quiet end
    if (!detail) detail = "";
    const char* text = errorMessageText(code);
    if (code != 255) logWithDetail(text, " ", detail);
    flushPending();
    if (code == 255) errorLine("");
    errorLine("\r\n");
    errorPrint("TAVRO: (E%d) ", code);
    if (code == 255) {
        errorLine(BREAK_TEXT);
    } else if (code < 100) {
        errorText(text);
        // An option word that begins past ASCII is not shown; E17's detail is a directory and those of E20 to
        // E22 begin with the file's name, which may be in any script and are shown by the outside-text rule
        // like every other name.
        if (static_cast<unsigned char>(detail[0]) >= 0x80 && !detailIsName(code)) {
            errorLine(UNPRINTABLE_DETAIL);
        } else {
            errorOutsideText(detail);
            errorText("\r\n");
        }
    } else {
        errorLine(text);
    }
    if (errorCleanup) errorCleanup();
    if (withHelp && helpScreen) helpScreen();
    platformExit(static_cast<int>(code));
}

void fatalErrorWithHelp(unsigned code, const char* detail) { fatalError(code, detail, true); }

void formatError(unsigned code, const char* detail) {
    settleHeldOutput();
    const char* text = errorMessageText(code - FORMAT_ERROR_TEXT_OFFSET);
    if (detail && *detail)
        logWithDetail(text, ": ", detail);
    else
        logMessage(text);
    flushPending();
    errorLine("\r\n");
    errorPrint("TAVRO: (Z%d) %s ", code, text);
    errorOutsideText(detail ? detail : "");
    errorText("\n");
    platformExit(static_cast<int>(code + FORMAT_ERROR_STATUS_OFFSET));
}

void warning(unsigned code, const char* detail, bool newLine) {
    ++faultCount;
    reportWarning(code, detail ? detail : "", newLine, true);
}

void questionWarning(unsigned code, const char* question) { reportWarning(code, question, false, false); }

void notice(const char* text, const char* detail) {
    if (!detail) detail = "";
    if (detail[0] == '\0')
        logMessage(text);
    else
        logWithDetail(text, " ", detail);
    flushPending();
    errorText("TAVRO: ");
    errorText(text);
    if (detail[0] != '\0') {
        errorText(" ");
        errorOutsideText(detail);
    }
    errorText("\r\n");
}

void outOfMemory() { fatalError(E_NO_MEMORY, "", false); }
