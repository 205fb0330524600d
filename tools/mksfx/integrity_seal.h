// The integrity record of the files the builder makes, and their signature: the item in the configuration
// block, filled in once the set is whole, and the seal (with the signature trailer of a signed file) at the
// end of the last part's archive comment, written after every other byte.
#pragma once

#include "minisign_secret_key.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace mksfx {

class ArchivePrefix;
class OutputFile;
struct EndRecords;

struct SigningRequest {
    std::string keyFile;       // --sign: a minisign secret key; empty: not signed
    std::string passwordFile;  // --sign-password-file
    std::string comment;       // --sign-comment; empty: the default
    bool commentGiven = false;
};

class Sealing {
public:
    // No record: --no-integrity.
    Sealing() = default;
    // A record, signed when the request names a key: the key is read (its password asked for) now, before
    // anything is packed or written. Throws MksfxError for a key that cannot be read or a trusted comment
    // that a trailer cannot hold.
    Sealing(const SigningRequest& request, const std::string& outputPath);

    bool wanted() const { return wanted_; }
    bool isSigned() const { return key_ != nullptr; }
    // The content of the block's item; 0 without a record.
    std::size_t itemSize() const;

    // Called once the prefix is made: refuses a signed file whose prefix has no room for the integrity item,
    // and says on standard error that an unsigned one is made without its record.
    void checkRoom(const ArchivePrefix& prefix, const std::string& outputPath) const;
    // The bytes the record adds at the end of the last part, after the archive comment: none when the
    // prefix holds no item.
    std::size_t tailSize(const ArchivePrefix& prefix) const;
    // Makes room for them in the records' comment; throws MksfxError when the comment would pass 65,535 bytes.
    void reserveTail(EndRecords& records, const ArchivePrefix& prefix, const std::string& outputPath) const;
    // Fills in the item and writes the seal and the signature into the parts, written whole and still open
    // (parts in order; the first holds the prefix, the last the reserved tail).
    void seal(const ArchivePrefix& prefix, const std::vector<OutputFile*>& parts) const;

private:
    bool wanted_ = false;
    std::unique_ptr<SecretKey> key_;
    std::string comment_;
};

}  // namespace mksfx
