// Placeholder until the decoder lands.
#include "extract/inflate.h"

std::unique_ptr<Inflater> Inflater::create() { return std::make_unique<Inflater>(); }
int Inflater::inflateEntry(InflateIo&, bool) { return INFLATE_UNEXPECTED_END; }
