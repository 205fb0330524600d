// minisign secret key files: read for --sign (unencrypted, or encrypted with a password through scrypt, as
// minisign writes them) and written by --new-key, so that stock minisign and the builder share keys.
#pragma once

#include "format/minisign_text.h"

#include <cstdint>
#include <string>

namespace mksfx {

constexpr std::size_t ED25519_SECRET_KEY_SIZE = 64;  // the seed, then the public key
constexpr std::size_t PASSWORD_LIMIT = 1024;

// A secret key in memory: wiped when it goes.
struct SecretKey {
    SecretKey() = default;
    ~SecretKey();
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;

    MinisignPublicKey publicKey;  // its key id and public half
    std::uint8_t secret[ED25519_SECRET_KEY_SIZE] = {};
};

// A password, wiped when it goes.
struct Password {
    Password() = default;
    ~Password();
    Password(const Password&) = delete;
    Password& operator=(const Password&) = delete;

    char text[PASSWORD_LIMIT] = {};
    std::size_t length = 0;
};

// Whether the key file's key is encrypted (it then needs a password); throws MksfxError when the file is
// no minisign secret key.
bool secretKeyIsEncrypted(const std::string& keyFile);

// Reads the key; password is used for an encrypted key only. Throws MksfxError for a file that is no
// minisign secret key, a wrong password or a damaged key.
void readSecretKey(const std::string& keyFile, const Password* password, SecretKey& key);

// Writes NAME.pub and NAME.key (unencrypted, mode 0600) for a new key pair with a random key id, neither
// written when either exists. Answers the key id.
void writeNewKeyPair(const std::string& name, char keyId[2 * MINISIGN_KEY_ID_SIZE + 1]);

// Signs the digest of a file with the key and the trusted comment: the trailer's signature.
void signDigest(const SecretKey& key, const std::uint8_t digest[DIGEST_SIZE], const std::string& trustedComment,
                MinisignSignature& signature);

}  // namespace mksfx
