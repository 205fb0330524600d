#pragma once
// The absolute form of a path of any length, for what is handed on whole (the directory a program run
// after the extraction is given) rather than kept in a 260-byte field.
#include <memory>

// path made absolute against the current directory, its "." and ".." steps resolved by the text alone
// (links are not followed; the path need not exist), with a trailing '/' kept. Null when the current
// directory cannot be had (it is deeper than the system's limit, or removed) or memory is short.
std::unique_ptr<char[]> absolutePath(const char* path);
