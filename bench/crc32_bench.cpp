// CRC-32: ours (the dispatching entry point, the 128-bit carry-less form and the table form) against zlib's crc32 and
// libdeflate's, over the same 4 MiB and over one 64 KiB window piece.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include "corpus.h"
#include "extract/crc32.h"

namespace {

template <typename F>
void crcOver(benchmark::State& state, F crc) {
    const Bytes& data = corpus(CorpusKind::Mixed);
    const size_t length = std::min<size_t>(static_cast<size_t>(state.range(0)), data.size());
    for (auto _ : state) benchmark::DoNotOptimize(crc(data.data(), length));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
}

void crcTavro(benchmark::State& state) {
    crcOver(state, [](const uint8_t* p, size_t n) { return crc32Update(p, n, 0xFFFFFFFFu); });
}
void crcTavroSliced(benchmark::State& state) {
    crcOver(state, [](const uint8_t* p, size_t n) { return crc32UpdateSliced(p, n, 0xFFFFFFFFu); });
}
void crcTavroClmul(benchmark::State& state) {
    crcOver(state, [](const uint8_t* p, size_t n) { return crc32UpdateClmul(p, n, 0xFFFFFFFFu); });
}
void crcZlib(benchmark::State& state) {
    crcOver(state, [](const uint8_t* p, size_t n) { return crc32(0, p, static_cast<uInt>(n)); });
}
void crcLibdeflate(benchmark::State& state) {
    crcOver(state, [](const uint8_t* p, size_t n) { return libdeflate_crc32(0, p, n); });
}

}  // namespace

BENCHMARK(crcTavro)->Arg(4 << 20)->Arg(65536);
BENCHMARK(crcTavroClmul)->Arg(4 << 20)->Arg(65536);
BENCHMARK(crcTavroSliced)->Arg(4 << 20)->Arg(65536);
BENCHMARK(crcZlib)->Arg(4 << 20)->Arg(65536);
BENCHMARK(crcLibdeflate)->Arg(4 << 20)->Arg(65536);
