// The stub that the end-to-end tests run and make their self-extracting files from. tests/CMakeLists.txt
// holds the table of stubs and runs the tests once for each, naming the stub in TAVRO_TEST_STUB.
#pragma once

#include <string>
#include <vector>

#include "support/run_process.h"

// TAVRO_TEST_STUB when it is set, else the small stub of this build.
const char* stubUnderTest();

// Runs tavro-mksfx with `args`, building from the stub under test unless the arguments name their own stub
// (--stub PATH or --stub=PATH).
ProcessResult runMksfx(const std::vector<std::string>& args, const ProcessOptions& options = {});
