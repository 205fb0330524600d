#pragma once
// Set-up for scenarios run in a forked child: the console as the program has it after start-up.
#include <cstdint>
#include <string>

#include "console/console_output.h"
#include "console/console_ui.h"
#include "driver/program_driver.h"
#include "platform/process.h"
#include "settings/run_settings.h"

struct ConsoleSetup {
    bool paging = false;
    int32_t pageLength = 0;  // MORE=n; 0 keeps the length taken from the screen
    bool silent = false;
    bool pauseAfterWarnings = false;
};

// Fresh settings, the break handler, the console object and the console output.
inline void startConsole(const ConsoleSetup& setup = {}) {
    static ConsoleUi ui;
    RunSettings& settings = writableRunSettings();
    settings = RunSettings{};
    settings.requestedPageLength = setup.pageLength;
    settings.outputSuppressed = setup.silent;
    settings.pauseAfterWarnings = setup.pauseAfterWarnings;
    platformSetBreakHandler(onConsoleControl, true);
    setConsoleUi(&ui);
    initConsoleOutput();
    setPaging(setup.paging);
}

inline std::string repeated(const std::string& text, int count) {
    std::string all;
    for (int i = 0; i < count; ++i) all += text;
    return all;
}
