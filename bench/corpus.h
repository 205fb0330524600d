#pragma once
// Benchmark data: a few megabytes of text-like and of mixed content, and raw deflate streams of them.
#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

enum class CorpusKind { Text, Mixed };

// The same content on every call of a run (built once).
const Bytes& corpus(CorpusKind kind);
// The corpus deflated by zlib at level 6, raw (no zlib header).
const Bytes& deflatedCorpus(CorpusKind kind);
