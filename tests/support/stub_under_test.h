// The stub that the end-to-end tests run and make their self-extracting files from. tests/CMakeLists.txt
// holds the table of stubs and runs the tests once for each, naming the stub in TAVRO_TEST_STUB.
#pragma once

// TAVRO_TEST_STUB when it is set, else the small stub of this build.
const char* stubUnderTest();
