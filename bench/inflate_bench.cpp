// Inflate: ours (65,520-byte reads, 65,536-byte pieces to a sink that only counts) against zlib's
// inflate and libdeflate's, each decoding the same raw deflate stream of a few megabytes.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "corpus.h"
#include "extract/inflate.h"

namespace {

// Feeds the deflate stream from memory and discards the output, keeping only a byte count.
class MemoryIo : public InflateIo {
public:
    explicit MemoryIo(const Bytes& input) : input_(input) {}
    uint32_t readEntryData(uint8_t* buffer, uint32_t wanted) override {
        // The request is clamped to what is left, so reads return 0 once the stream is used up.
        // With 10 bytes left and 65,520 wanted, it returns 10.
        const size_t n = std::min<size_t>(wanted, input_.size() - pos_);
        std::memcpy(buffer, input_.data() + pos_, n);
        pos_ += n;
        return static_cast<uint32_t>(n);
    }
    void writeEntryData(const uint8_t* data, uint32_t count) override {
        // Keeps the compiler from dropping the write path as having no effect.
        benchmark::DoNotOptimize(data);
        produced += count;
    }
    size_t produced = 0;

private:
    // A reference, so the Bytes must outlive the object. Here they are the statics from
    // deflatedCorpus.
    const Bytes& input_;
    size_t pos_ = 0;
};

void inflateTavro(benchmark::State& state, CorpusKind kind) {
    const Bytes& stream = deflatedCorpus(kind);
    // One inflater serves all iterations. MemoryIo is rebuilt each time so that pos_ and produced
    // start at zero.
    auto inflater = Inflater::create();
    for (auto _ : state) {
        MemoryIo io(stream);
        // A nonzero result or a short output count marks the run as failed.
        if (inflater->inflateEntry(io, true) != 0 || io.produced != corpus(kind).size())
            state.SkipWithError("bad result");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus(kind).size()));
}

// zlib in its best case: one call into an output buffer of the full size.
void inflateZlib(benchmark::State& state, CorpusKind kind) {
    const Bytes& stream = deflatedCorpus(kind);
    Bytes out(corpus(kind).size());
    z_stream z{};
    // The negative window size makes zlib read raw deflate, matching rawDeflate.
    inflateInit2(&z, -15);
    for (auto _ : state) {
        // The reset reuses the state from inflateInit2 rather than setting it up again in every
        // iteration.
        inflateReset(&z);
        z.next_in = const_cast<Bytes::value_type*>(stream.data());
        z.avail_in = static_cast<uInt>(stream.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        // With an output buffer of the full size, one Z_FINISH call must reach Z_STREAM_END.
        if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("bad result");
        benchmark::DoNotOptimize(out.data());
    }
    inflateEnd(&z);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

void inflateLibdeflate(benchmark::State& state, CorpusKind kind) {
    const Bytes& stream = deflatedCorpus(kind);
    Bytes out(corpus(kind).size());
    // Allocated once outside the timed loop and freed after it.
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        size_t got = 0;
        if (libdeflate_deflate_decompress(d, stream.data(), stream.size(), out.data(), out.size(), &got) !=
            LIBDEFLATE_SUCCESS)
            state.SkipWithError("bad result");
        benchmark::DoNotOptimize(out.data());
    }
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

}  // namespace

// Each decoder runs on both corpora; the second argument becomes the suffix of the benchmark name.
BENCHMARK_CAPTURE(inflateTavro, text, CorpusKind::Text);
BENCHMARK_CAPTURE(inflateZlib, text, CorpusKind::Text);
BENCHMARK_CAPTURE(inflateLibdeflate, text, CorpusKind::Text);
BENCHMARK_CAPTURE(inflateTavro, mixed, CorpusKind::Mixed);
BENCHMARK_CAPTURE(inflateZlib, mixed, CorpusKind::Mixed);
BENCHMARK_CAPTURE(inflateLibdeflate, mixed, CorpusKind::Mixed);
