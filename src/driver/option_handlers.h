/*
 * Declares the option handlers, each of the OptionHandler shape. applyOption calls the one that
 * the matched OPTION_TABLE row names. It passes the process-wide parser, the option's text without
 * its lead (any '=value' included) and the row's code, and returns the handler's result: 0, or an
 * error number. Some handlers serve several rows and tell them apart only by that code.
 */
#pragma once
// One handler per row of the option table: each turns an option's text into RunSettings.
#include <cstdint>

#include "driver/option_parser.h"

// The value of an option: the text after its first '=', or null when there is none or it is empty.
const char* optionValue(const char* text);

// Serves the CONSOLE, HELP and LICENSE rows; for each of them the code is the Command itself.
int handleCommand(OptionParser& parser, const char* text, uint16_t code);
// Serves the EXTRACT and TEST rows, whose codes are those two commands.
int handleExtractOrTest(OptionParser& parser, const char* text, uint16_t code);
int handlePrint(OptionParser& parser, const char* text, uint16_t code);
int handleVersion(OptionParser& parser, const char* text, uint16_t code);
// Serves the AFTER and BEFORE rows, told apart by OPT_AFTER and OPT_BEFORE.
int handleDate(OptionParser& parser, const char* text, uint16_t code);
int handleDirectories(OptionParser& parser, const char* text, uint16_t code);
int handleExclude(OptionParser& parser, const char* text, uint16_t code);
int handleInclude(OptionParser& parser, const char* text, uint16_t code);
int handleKey(OptionParser& parser, const char* text, uint16_t code);
int handleLocale(OptionParser& parser, const char* text, uint16_t code);
int handleLowercase(OptionParser& parser, const char* text, uint16_t code);
int handleLinks(OptionParser& parser, const char* text, uint16_t code);
int handleNoExtended(OptionParser& parser, const char* text, uint16_t code);
int handleSilent(OptionParser& parser, const char* text, uint16_t code);
int handleWarning(OptionParser& parser, const char* text, uint16_t code);
int handleMask(OptionParser& parser, const char* text, uint16_t code);
int handleMore(OptionParser& parser, const char* text, uint16_t code);
int handleOverwrite(OptionParser& parser, const char* text, uint16_t code);
int handlePassword(OptionParser& parser, const char* text, uint16_t code);
int handleSort(OptionParser& parser, const char* text, uint16_t code);
int handleTimes(OptionParser& parser, const char* text, uint16_t code);
int handleTranslate(OptionParser& parser, const char* text, uint16_t code);
int handleNoTranslate(OptionParser& parser, const char* text, uint16_t code);
int handleVolume(OptionParser& parser, const char* text, uint16_t code);
