// Every byte of an entry passes here on its way out: bounded, written or shown, translated, checked.
#include <cstring>
#include <memory>
#include <new>

#include "archive/archive_context.h"
#include "console/console_output.h"
#include "console/messages.h"
#include "extract/crc32.h"
#include "extract/entry_extractor.h"
#include "settings/run_settings.h"

size_t countLineEnds(const uint8_t* data, size_t count) {
    size_t ends = 0;
    for (size_t i = 0; i < count; ++i) {
        if (data[i] == '\r')
            ++ends;
        else if (data[i] == '\n' && !(i > 0 && data[i - 1] == '\r'))
            ++ends;
    }
    return ends;
}

size_t translateLineEnds(const uint8_t* data, size_t count, uint8_t* target, EolTranslation mode) {
    size_t out = 0;
    for (size_t i = 0; i < count; ++i) {
        uint8_t c = data[i];
        bool nextIsLf = i + 1 < count && data[i + 1] == '\n';
        bool previousIsCr = i > 0 && data[i - 1] == '\r';
        if (mode == EolTranslation::Unix && c == '\r') {
            if (!nextIsLf) target[out++] = '\n';
        } else if (mode == EolTranslation::Dos && c == '\r') {
            target[out++] = '\r';
            if (!nextIsLf) target[out++] = '\n';
        } else if (mode == EolTranslation::Dos && c == '\n') {
            if (!previousIsCr) target[out++] = '\r';
            target[out++] = '\n';
        } else if (mode == EolTranslation::Mac && c == '\n') {
            if (!previousIsCr) target[out++] = '\r';
        } else {
            target[out++] = c;
        }
    }
    return out;
}

uint32_t EntryExtractor::readEntryData(uint8_t* buffer, uint32_t wanted) {
    ExtractionState& state = extractionState();
    if (wanted > state.compressedRemaining) {
        if (state.compressedRemaining == 0) return 0;
        wanted = static_cast<uint32_t>(state.compressedRemaining);
    }
    // The entry's sizes promise these bytes: an archive that ends before them is cut short.
    uint32_t got = context_.readArchiveExact(buffer, wanted);
    state.compressedRemaining -= got;
    if (state.decrypting) decryptBuffer(keys_, buffer, got);
    return got;
}

void EntryExtractor::writeOut(const uint8_t* data, uint32_t count) {
    const RunSettings& settings = runSettings();
    ExtractionState& state = extractionState();
    if (linking_) {
        // The link's target, kept whole or marked unfit: it is a path, so it must fit one and hold no NUL.
        if (count >= sizeof linkTarget_ - linkTargetLength_ || std::memchr(data, '\0', count)) {
            linkTargetUnfit_ = true;
            return;
        }
        std::memcpy(linkTarget_ + linkTargetLength_, data, count);
        linkTargetLength_ += count;
        linkTarget_[linkTargetLength_] = '\0';
        return;
    }
    if (output_) {
        uint32_t written = 0;
        StreamResult result = output_->write(data, count, &written);
        if (result != STREAM_OK) {
            output_.reset();
            // A quiet failure only ends the writing; the entry is still decoded and checked.
            if (result == STREAM_FAILED_QUIET) return;
            // A disk that took fewer bytes than given is full: the run ends, and its error clean-up
            // removes the partial file.
            fatalError(E_DISK_FULL, state.displayName, false);
        }
    } else if (settings.command == Command::Console) {
        bool lifted = liftSilence(true);
        writeText(reinterpret_cast<const char*>(data), count);
        liftSilence(lifted);
    }
}

void EntryExtractor::writeEntryData(const uint8_t* data, uint32_t count) {
    const RunSettings& settings = runSettings();
    ExtractionState& state = extractionState();
    if (state.bytesPassed + count > state.expectedSize || state.bytesPassed + count < state.bytesPassed) {
        count = static_cast<uint32_t>(state.expectedSize - state.bytesPassed);
        overrun_ = true;
    }
    bool translate = settings.eolTranslation != EolTranslation::None && (currentEntry_->internalAttributes() & INTERNAL_TEXT) &&
                     (output_ || settings.command == Command::Console);
    if (translate && count > 0) {
        size_t ends = countLineEnds(data, count);
        std::unique_ptr<uint8_t[]> translated(new (std::nothrow) uint8_t[count + 2 * ends + 2]);
        if (translated) {
            size_t n = translateLineEnds(data, count, translated.get(), settings.eolTranslation);
            writeOut(translated.get(), static_cast<uint32_t>(n));
        } else {
            writeOut(data, count);
            warning(W_NO_MEMORY_FOR_LINE_ENDS, state.displayName, true);
        }
    } else if (count > 0) {
        writeOut(data, count);
    }
    state.bytesPassed += count;
    runningCrc_ = crc32Update(data, count, runningCrc_);
    authenticity_.addEntryData(data, count);
}

int EntryExtractor::copyStored() {
    ExtractionState& state = extractionState();
    if (state.expectedSize != state.compressedRemaining) {
        warning(W_UNEXPECTED_SIZE, "", true);
        uint64_t smaller =
            state.expectedSize < state.compressedRemaining ? state.expectedSize : state.compressedRemaining;
        state.expectedSize = state.compressedRemaining = smaller;
    }
    uint64_t left = state.expectedSize;
    uint8_t* buffer = workBuffer_.get();
    while (left != 0) {
        uint32_t n = readEntryData(buffer, left < STORED_CHUNK_SIZE ? static_cast<uint32_t>(left) : STORED_CHUNK_SIZE);
        if (n == 0) break;
        writeEntryData(buffer, n);
        left -= n;
    }
    return 0;
}
