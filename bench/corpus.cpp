/*
 * Builds two 4 MiB benchmark inputs and their raw deflate streams. makeCorpus gathers bytes from
 * system directories through appendFiles, then appendWords fills any shortfall, so each corpus is
 * exactly CORPUS_SIZE long even where the directories are missing. corpus and deflatedCorpus keep
 * their results in function-local statics, so the first call pays the whole building cost and
 * later calls return the same bytes.
 */
#include "corpus.h"

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace {

// 4 << 20 is 4,194,304 bytes.
constexpr size_t CORPUS_SIZE = 4u << 20;

// Appends files under `dir` whose names end in one of the suffixes until `limit` bytes are there.
void appendFiles(Bytes& out, const char* dir, std::initializer_list<const char*> suffixes, size_t limit) {
    // With the error_code overloads, a missing or unreadable directory ends the loop instead of
    // throwing, and appendWords later supplies the bytes.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(
             dir, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator() && out.size() < limit; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::string name = it->path().string();
        bool wanted = false;
        // The empty suffix matches every name, so the "/usr/bin" call takes every regular file.
        for (const char* s : suffixes) wanted |= name.size() >= std::char_traits<char>::length(s) && name.ends_with(s);
        if (!wanted) continue;
        std::ifstream f(it->path(), std::ios::binary);
        Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // Only the part of a file that fits is copied, so out never passes limit: with 4,190,000
        // bytes gathered, only 4,304 bytes of the next file go in.
        out.insert(out.end(), b.begin(), b.begin() + static_cast<ptrdiff_t>(std::min(b.size(), limit - out.size())));
    }
}

// Word salad for machines without the files above.
void appendWords(Bytes& out, size_t limit) {
    static const char* const WORDS[] = {"the ", "archive ", "entry ", "window ", "of ",
                                        "and ", "data ",    "\n",     "int ",    "return "};
    // The fixed seed makes the salad identical on every run.
    std::mt19937 rng(1);
    while (out.size() < limit) {
        const char* w = WORDS[rng() % std::size(WORDS)];
        out.insert(out.end(), w, w + std::char_traits<char>::length(w));
    }
    // The last word can overshoot limit, so the vector is cut back to exactly limit.
    out.resize(limit);
}

Bytes makeCorpus(CorpusKind kind) {
    Bytes out;
    if (kind == CorpusKind::Text) {
        // Source text: C and C++ headers.
        appendFiles(out, "/usr/include", {".h", ".hpp"}, CORPUS_SIZE);
    } else {
        // A quarter each of headers, program code, shared-library code and random bytes, interleaved
        // in 64 KiB pieces as files in an archive would follow each other.
        Bytes text, programs, libraries, random(CORPUS_SIZE / 4);
        appendFiles(text, "/usr/include", {".h"}, CORPUS_SIZE / 4);
        appendFiles(programs, "/usr/bin", {""}, CORPUS_SIZE / 4);
        appendFiles(libraries, "/usr/lib/x86_64-linux-gnu", {".so"}, CORPUS_SIZE / 4);
        std::mt19937 rng(2);
        for (auto& b : random) b = static_cast<uint8_t>(rng());
        // With 1 MiB parts there are 16 rounds of 64 KiB. A part that ran out is skipped in later
        // rounds, while the random part always fills all 16.
        for (size_t at = 0; at < CORPUS_SIZE / 4; at += 65536)
            for (const Bytes* part : {&text, &programs, &libraries, &random})
                if (at < part->size())
                    out.insert(out.end(), part->begin() + static_cast<ptrdiff_t>(at),
                               part->begin() + static_cast<ptrdiff_t>(std::min(part->size(), at + 65536)));
    }
    // This pads either kind up to CORPUS_SIZE when the files fell short. It adds nothing when out
    // is already full.
    appendWords(out, CORPUS_SIZE);
    return out;
}

Bytes rawDeflate(const Bytes& data) {
    z_stream z{};
    // Negative window bits give a raw deflate stream without the zlib header and trailer.
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound is an upper bound on the output, so a single Z_FINISH call can finish the
    // stream. total_out then trims the buffer.
    Bytes out(deflateBound(&z, data.size()));
    z.next_in = const_cast<Bytes::value_type*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace

// Both statics are built on the first call, whichever kind is asked for.
const Bytes& corpus(CorpusKind kind) {
    static const Bytes text = makeCorpus(CorpusKind::Text);
    static const Bytes mixed = makeCorpus(CorpusKind::Mixed);
    return kind == CorpusKind::Text ? text : mixed;
}

const Bytes& deflatedCorpus(CorpusKind kind) {
    static const Bytes text = rawDeflate(corpus(CorpusKind::Text));
    static const Bytes mixed = rawDeflate(corpus(CorpusKind::Mixed));
    return kind == CorpusKind::Text ? text : mixed;
}
