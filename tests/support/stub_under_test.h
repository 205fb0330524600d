// The stub that the end-to-end tests run and make their self-extracting files from. tests/CMakeLists.txt
// holds the table of stubs and runs the tests once for each, naming the stub in TAVRO_TEST_STUB.
#pragma once

#include <string>
#include <vector>

#include "support/run_process.h"

// TAVRO_TEST_STUB when it is set, else the small stub of this build.
const char* stubUnderTest();

// The builder's command line for `args`: from the stub under test unless the arguments name their own stub
// (--stub PATH or --stub=PATH). A stub too long for a configuration block (the sanitizer build's) cannot hold
// the default options a folder stores: unless the arguments choose the stored options themselves
// (--default-options, --no-default-options, --target), they get --no-default-options, and --no-integrity
// unless they sign or make no file.
std::vector<std::string> mksfxArgv(const std::vector<std::string>& args);

// Runs tavro-mksfx with mksfxArgv(args).
ProcessResult runMksfx(const std::vector<std::string>& args, const ProcessOptions& options = {});
