// --verify, and the integrity record as --list shows it: a made file (or split set, by its program file)
// checked against its record and signature, with the words the stub uses for what is wrong.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace mksfx {

class InputFile;

// Checks the file, with the parts of its set beside it, and prints one line; answers the exit status: 0 when
// it is sound (and, with keyText, signed with that key), else 1. keyText: empty, the Base64 line of a
// minisign public key, or the path of a .pub file; throws MksfxError when it is none of them.
int verifyMadeFile(const std::string& path, const std::string& keyText, std::FILE* out);

// The record's lines of --list: the set's length, whether the seal checks, and the signer.
void listTrust(const std::string& path, const InputFile& file, const std::optional<std::string>& item, std::FILE* out);

}  // namespace mksfx
