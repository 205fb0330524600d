#include "support/stub_under_test.h"

#include <cstdlib>

const char* stubUnderTest() {
    const char* named = std::getenv("TAVRO_TEST_STUB");
    return named && *named ? named : TAVRO_SFX_PATH;
}
