#include "offset_shift.h"

#include "byte_order.h"
#include "zip_layout.h"

namespace mksfx {

void shiftOffsets(ZipLayout& layout, std::uint32_t shift) {
    for (std::uint32_t header : layout.centralHeaders) {
        std::size_t field = header + CEN_LOCAL_OFFSET;
        writeLe32(layout.tail, field, readLe32(layout.tail, field) + shift);
    }
    std::size_t field = layout.endRecordInTail + END_DIR_OFFSET;
    writeLe32(layout.tail, field, readLe32(layout.tail, field) + shift);
    layout.directoryOffset += shift;
    layout.endRecordOffset += shift;
    layout.archiveSize += shift;
}

} // namespace mksfx
