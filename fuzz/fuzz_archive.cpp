// The archive as the program finds it behind its stub: the end-record search, the central directory (in
// chunks when it is long; walked chunk by chunk in natural order without -links, held whole otherwise),
// selection, SORT, the local headers, and every selected entry tested, shown or
// extracted (with symbolic-link entries made as links in one of the choices). The first input byte chooses
// the options; the rest is the archive, or a split set cut into parts (see cutSplitSet) that the program
// reads part by part.
#include <array>

#include "sfx_runner.h"

namespace {

constexpr std::array<const char*, 9> SORT_ORDERS = {"-sort=natural", "-sort=name",       "-sort=-date",
                                                    "-sort=size",    "-sort=-extension", "-sort=crc",
                                                    "-sort=ratio",   "-sort=comment",    "-sort=-name"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t choice = input.byte();
    std::vector<std::string> options;
    switch (choice & 3) {
    case 0:
        options.push_back("-test");
        break;
    case 1:
        options.push_back("-console");
        break;
    case 2:
        options.insert(options.end(), {"-extract", "-directories", "-overwrite=all", "-times=access,create", "-links"});
        break;
    default:
        options.insert(options.end(), {"-extract", "-overwrite=never", "-translate"});
        break;
    }
    options.push_back(SORT_ORDERS[(choice >> 2) % SORT_ORDERS.size()]);
    if (choice & 0x20) options.push_back("-password=fuzz");
    if (choice & 0x40) options.insert(options.end(), {"*.txt", "-exclude=*a*", "-after=1-1-1990"});
    if (choice & 0x80) options.push_back("-silent");
    std::vector<uint8_t> firstPart;
    LaterParts laterParts;
    if (cutSplitSet(input.rest(), input.restSize(), firstPart, laterParts))
        runSfx(firstPart.data(), firstPart.size(), options, {}, laterParts);
    else
        runSfx(input.rest(), input.restSize(), options);
    return 0;
}
