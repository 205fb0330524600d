#pragma once
// Finding the end record in a window of bytes read from the end of a file (or from further back, a
// window at a time).
#include <cstddef>
#include <cstdint>
#include <optional>

// Where the dword stands last in the bytes (little-endian), or nullptr.
const uint8_t* findLastDword(uint32_t value, const uint8_t* data, size_t length);

enum class EndRecordRule {
    // The last signature counts: its fixed bytes were read (the caller gives only such positions).
    LastSignature,
    // Only a signature whose comment length reaches exactly to the window's end counts: a comment may
    // itself hold the signature.
    CommentToEnd,
};

// The position of the end record among the window's first `candidates` positions, searched from the
// last; the window holds `size` bytes.
std::optional<size_t> findEndRecordIn(const uint8_t* window, size_t size, size_t candidates, EndRecordRule rule);
