#pragma once
// The numbers of every message the program gives: errors that end the run (E), archive-format errors (Z,
// shown with the text of error Z - 124) and warnings about one entry (W). Call sites name them; the texts
// are in console/message_texts.h.

// Errors that end the run.
constexpr unsigned E_ABORTED_QUIETLY = 0;  // Esc at a pause or question: no text
constexpr unsigned E_AMBIGUOUS_OPTION = 2;
constexpr unsigned E_AMBIGUOUS_SUB_OPTION = 3;
constexpr unsigned E_UNKNOWN_OPTION = 4;
constexpr unsigned E_UNKNOWN_SUB_OPTION = 5;
constexpr unsigned E_NO_ARCHIVE_GIVEN = 6;
constexpr unsigned E_NOTHING_TO_DO = 8;
constexpr unsigned E_NO_FILES_FOUND = 9;
constexpr unsigned E_DISK_FULL = 11;
constexpr unsigned E_ARCHIVE_NOT_FOUND = 12;
constexpr unsigned E_CANNOT_OPEN_ARCHIVE = 13;  // also for volume sets, which are not read
constexpr unsigned E_CANNOT_WRITE = 16;
constexpr unsigned E_TARGET_NOT_WRITABLE = 17;  // the target directory refuses the run; its reason as detail
constexpr unsigned E_CANNOT_OPEN_LIST_FILE = 18;
constexpr unsigned E_EXTRACT_ABORTED = 19;
// The whole file checked against its integrity record and signature before anything is written.
constexpr unsigned E_FILE_INCOMPLETE = 20;
constexpr unsigned E_FILE_DAMAGED = 21;
constexpr unsigned E_SIGNATURE_FAILED = 22;
constexpr unsigned E_OPTION_TOO_LONG = 23;  // no text of its own
constexpr unsigned E_DEVICE_NOT_READY = 24;
constexpr unsigned E_ARCHIVE_READ_ERROR = 26;
constexpr unsigned E_NO_MEMORY = 100;
constexpr unsigned E_NO_MEMORY_FOR_ARCHIVE = 101;    // empty text
constexpr unsigned E_NO_MEMORY_FOR_DIRECTORY = 103;  // entries, chunks or decoded names; empty text
constexpr unsigned E_NO_MEMORY_FOR_FILE_LIST = 104;
constexpr unsigned E_NO_MEMORY_TO_EXTRACT = 105;
constexpr unsigned E_NO_MEMORY_FOR_RECORD = 108;
constexpr unsigned E_BREAK = 255;  // control-C or control-Break

// Archive-format errors: the archive cannot be read.
constexpr unsigned Z_READ_ERROR = 150;
constexpr unsigned Z_TOO_SMALL = 151;
constexpr unsigned Z_NO_END_RECORD = 152;
constexpr unsigned Z_PREMATURE_END = 153;
constexpr unsigned Z_BAD_LOCAL_HEADER = 154;

// Warnings about one entry; the run goes on with the next.
constexpr unsigned W_CANNOT_CREATE = 1;
constexpr unsigned W_ILLEGAL_PATH = 2;
constexpr unsigned W_NEWER_VERSION_NEEDED = 3;
constexpr unsigned W_CRC_FAILED = 4;
constexpr unsigned W_UNEXPECTED_SIZE = 5;
constexpr unsigned W_FILE_EXISTS = 7;  // the overwrite question for a file
constexpr unsigned W_BAD_TABLE = 10;
constexpr unsigned W_BAD_BLOCK_TYPE = 11;
constexpr unsigned W_UNEXPECTED_END = 12;
constexpr unsigned W_SKIPPING_ENCRYPTED = 13;
constexpr unsigned W_UNKNOWN_METHOD = 18;
constexpr unsigned W_WRONG_PASSWORD = 20;
constexpr unsigned W_NO_SINGLE_RECORD = 22;
constexpr unsigned W_RECORD_FAILED = 23;
constexpr unsigned W_DIRECTORY_EXISTS = 26;  // the overwrite question for a directory
constexpr unsigned W_NO_MEMORY_FOR_TIMES = 27;
constexpr unsigned W_NO_MEMORY_FOR_LINE_ENDS = 34;
