// Every decoded byte of an entry passes here on its way out: translated, then written, shown or kept as a
// link target.
#include <cstring>
#include <memory>
#include <new>

#include "archive/archive_context.h"
#include "console/console_output.h"
#include "console/messages.h"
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

void EntryExtractor::readExact(uint8_t* buffer, uint32_t count) { context_.readArchiveExact(buffer, count); }

bool EntryExtractor::writeOut(const uint8_t* data, uint32_t count) {
    if (linking_) {
        // The link's target, kept whole or marked unfit: it is a path, so it must fit one and hold no NUL.
        if (count >= sizeof linkTarget_ - linkTargetLength_ || std::memchr(data, '\0', count)) {
            linkTargetUnfit_ = true;
            return true;
        }
        std::memcpy(linkTarget_ + linkTargetLength_, data, count);
        linkTargetLength_ += count;
        linkTarget_[linkTargetLength_] = '\0';
        return true;
    }
    if (output_) {
        uint32_t written = 0;
        StreamResult result = output_->write(data, count, &written);
        if (result != STREAM_OK) {
            output_.reset();
            // A quiet failure only ends the writing; the entry is still decoded and checked. A disk that
            // took fewer bytes than given is full.
            return result == STREAM_FAILED_QUIET;
        }
    } else if (settings_.command == Command::Console) {
        bool lifted = liftSilence(true);
        writeText(reinterpret_cast<const char*>(data), count);
        liftSilence(lifted);
    }
    return true;
}

bool EntryExtractor::takePiece(const uint8_t* data, uint32_t count) {
    const RunSettings& settings = settings_;
    bool translate = settings.eolTranslation != EolTranslation::None &&
                     (currentEntry_->internalAttributes() & INTERNAL_TEXT) &&
                     (output_ || settings.command == Command::Console);
    if (!translate) return writeOut(data, count);
    size_t ends = countLineEnds(data, count);
    std::unique_ptr<uint8_t[]> translated(new (std::nothrow) uint8_t[count + 2 * ends + 2]);
    if (translated) {
        size_t n = translateLineEnds(data, count, translated.get(), settings.eolTranslation);
        return writeOut(translated.get(), static_cast<uint32_t>(n));
    }
    if (!writeOut(data, count)) return false;
    warning(W_NO_MEMORY_FOR_LINE_ENDS, state_.displayName, true);
    return true;
}
