#include "support/stub_under_test.h"

#include <algorithm>
#include <cstdlib>

const char* stubUnderTest() {
    const char* named = std::getenv("TAVRO_TEST_STUB");
    return named && *named ? named : TAVRO_SFX_PATH;
}

ProcessResult runMksfx(const std::vector<std::string>& args, const ProcessOptions& options) {
    std::vector<std::string> argv = {TAVRO_MKSFX_PATH};
    const bool ownStub = std::any_of(args.begin(), args.end(),
                                     [](const std::string& a) { return a == "--stub" || a.starts_with("--stub="); });
    if (!ownStub) argv.insert(argv.end(), {"--stub", stubUnderTest()});
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv, options);
}
