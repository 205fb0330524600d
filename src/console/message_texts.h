/*
 * Holds the fixed texts of errors, warnings and notices, keyed by number. messages.cpp looks a
 * code up by scanning the tables in order, first ERROR_TEXTS and then MEMORY_ERROR_TEXTS for
 * errors; warning 34 is checked before WARNING_TEXTS. A code in no table gets an empty text.
 */
#pragma once
// The catalogue's texts, exactly as the program shows them (trailing blanks included).
#include <array>
#include <string_view>

// lookUp returns text.data() as a C string; this works because each view is built from a string
// literal, which ends in a null byte.
struct NumberedText {
    unsigned code;
    std::string_view text;
};

// Errors 2 to 31 and 100 to 108; a code that is missing has an empty text.
inline constexpr std::array<NumberedText, 24> ERROR_TEXTS = {{
    {2, "Ambiguous option or command specified - "},
    {3, "Ambiguous sub-option specified - "},
    {4, "Unknown or illegal option - "},
    {5, "Unknown or illegal sub-option - "},
    {6, "No .ZIP file specified"},
    {8, "Nothing to do!"},
    {9, "No file(s) found"},
    {11, "Disk full, file: "},
    {12, "Can't find .ZIP file: "},
    {13, "Can't open .ZIP file: "},
    {16, "Can't open for write access, file: "},
    {17, "Cannot write to the target directory: "},
    {18, "Can't open list file: "},
    {19, "Aborted file extract"},
    {20, "File incomplete: "},
    {21, "File damaged: "},
    {22, "Signature check failed: "},
    {24, "Device not ready: "},
    {26, "Error Reading .ZIP file "},
    {27, "File too small for valid .ZIP data "},
    {28, "No CE signature found "},
    {29, "Premature end of .ZIP "},
    {30, "Local header corrupt or not found "},
    {31, "Too many files in "},
}};

// Searched only after ERROR_TEXTS; fatalError shows codes of 100 and above without their detail.
inline constexpr std::array<NumberedText, 4> MEMORY_ERROR_TEXTS = {{
    {100, "Insufficient memory - To create input work buffer"},
    {104, "Insufficient memory - For input file list"},
    {105, "Insufficient memory - To extract files from .ZIP"},
    {108, "Insufficient memory - For Authenticity Verification"},
}};

// Archive-format error Z n uses the text of error n - 124.
inline constexpr unsigned FORMAT_ERROR_TEXT_OFFSET = 124;
// Exit status of archive-format error Z n is n + 149. For example, Z150 takes the text of error 26
// ("Error Reading .ZIP file ") and exits with 299.
inline constexpr unsigned FORMAT_ERROR_STATUS_OFFSET = 149;

// Codes 22 and 23 share one text; the first matching code wins.
inline constexpr std::array<NumberedText, 22> WARNING_TEXTS = {{
    {1, "can't create: "},
    {2, "illegal path or drive specified: "},
    {3, "requires TAVRO version "},
    {4, "file fails CRC check "},
    {5, "Unexpected size in .ZIP file "},
    {7, "file: "},
    {8, "Could not open file "},
    {10, "Deflated file has bad table"},
    {11, "Deflated file has bad compression block type"},
    {12, "Unexpected end of compressed data"},
    {13, "Skipping encrypted file: "},
    {18, "Unknown compression method for file: "},
    {20, "Incorrect password for file: "},
    {22, "Authenticity Verification Failed!"},
    {23, "Authenticity Verification Failed!"},
    {26, "directory: "},
    {27, "Insufficient memory for extended attributes"},
    {29, "Can't rename temporary file. Saved as: "},
    {30, "Invalid temporary file. Original file unchanged."},
    {31, "Can't extract file: "},
    {32, "Can't patch file: "},
    {33, "Can't delete file: "},
}};

inline constexpr std::string_view WARNING_34_TEXT =
    "Insufficient memory for end of line translation - end of line sequences will not be translated";

// Shown for code 255, which is not logged and is preceded by an extra blank line.
inline constexpr char BREAK_TEXT[] = "User pressed control-c or control-break";
// Replaces a detail of an error below 100 whose first byte is 0x80 or above, unless the detail is
// a name.
inline constexpr char UNPRINTABLE_DETAIL[] = "Unprintable option";
// On standard output after a warning other than W7. Space goes on, C stops later pauses, and Esc
// ends the run quietly.
inline constexpr char WARNING_PAUSE_TEXT[] = "\nPause - Press Space to continue, <C> to cancel pause or Esc to abort";
