// Placeholders until the directory reader and the entry loop land.
#include "archive/archive_context.h"

void ArchiveContext::loadDirectory() {}
void ArchiveContext::showArchiveComment() {}
uint32_t ArchiveContext::extractArchive() { return 0; }
