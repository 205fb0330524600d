#pragma once
// Names for the message numbers that call sites pass to fatalError and warning, where the number alone
// would leave a reader guessing; the texts are in message_texts.h. The archive-format errors (Z150 to
// Z154) are named beside the records, in archive/zip_records.h.

// Errors that end the run.
constexpr unsigned E_CANNOT_OPEN_ARCHIVE = 13;        // also for volume sets, which are not read
constexpr unsigned E_NO_MEMORY_FOR_DIRECTORY = 103;   // entries, chunks or decoded names; empty text
constexpr unsigned E_NO_MEMORY_TO_EXTRACT = 105;

// Warnings about one entry; the run goes on with the next.
constexpr unsigned W_NEWER_VERSION_NEEDED = 3;
constexpr unsigned W_CRC_FAILED = 4;
constexpr unsigned W_SKIPPING_ENCRYPTED = 13;
constexpr unsigned W_UNKNOWN_METHOD = 18;
constexpr unsigned W_WRONG_PASSWORD = 20;
constexpr unsigned W_NO_MEMORY_FOR_TIMES = 27;
