/*
 * Reads and writes minisign secret key files and signs with them. decodeKeyFile turns the file's
 * second line from base64 into the 158-byte layout and checks its tags. secretKeyIsEncrypted and
 * readSecretKey each decode the file afresh. For an encrypted key, readSecretKey then removes the
 * scrypt-derived stream with XOR. It checks the BLAKE2b checksum, and checks that the stored
 * public half is the one the seed makes. writeNewKeyPair builds the same layout for a new key, and
 * signDigest makes the two Ed25519 signatures a trailer holds. Decoded bytes, derived streams and
 * key text are wiped with sodium_memzero after use.
 */
#include "minisign_secret_key.h"

#include "mksfx_error.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <vector>

#include "format/little_endian.h"

namespace mksfx {
namespace {

// The decoded key, as minisign lays it out: algorithms, the scrypt parameters, then the part a password
// encrypts (key id, secret key and their checksum).
constexpr std::size_t KDF_AT = 2, CHECKSUM_ALGORITHM_AT = 4, SALT_AT = 6, SALT_SIZE = 32;
constexpr std::size_t OPSLIMIT_AT = SALT_AT + SALT_SIZE, MEMLIMIT_AT = OPSLIMIT_AT + 8;
// With an 8-byte key id the layout runs: KDF at 2, checksum tag at 4, salt 6–37, opslimit 38,
// memlimit 46, key id 54, secret 62, checksum 126, ending at 158.
constexpr std::size_t KEY_ID_AT = MEMLIMIT_AT + 8;
constexpr std::size_t SECRET_AT = KEY_ID_AT + MINISIGN_KEY_ID_SIZE;
constexpr std::size_t CHECKSUM_AT = SECRET_AT + ED25519_SECRET_KEY_SIZE, CHECKSUM_SIZE = 32;
constexpr std::size_t DECODED_SIZE = CHECKSUM_AT + CHECKSUM_SIZE;  // 158
// The encrypted part is the key id, the 64-byte secret and the 32-byte checksum: 8 + 64 + 32 =
// 104.
constexpr std::size_t ENCRYPTED_SIZE = DECODED_SIZE - KEY_ID_AT;   // 104
constexpr char SCRYPT_KDF[] = "Sc";
constexpr char BLAKE2B_CHECKSUM[] = "B2";
constexpr char SECRET_KEY_COMMENT[] = "untrusted comment: minisign encrypted secret key\n";
constexpr char PUBLIC_KEY_COMMENT[] = "untrusted comment: minisign public key ";
// The file is taken in a single read of at most this many bytes; anything past it is not looked
// at.
constexpr std::size_t KEY_FILE_LIMIT = 4096;

// The decoded key file, wiped when it goes.
struct DecodedKey {
    ~DecodedKey() { sodium_memzero(bytes, sizeof bytes); }
    std::uint8_t bytes[DECODED_SIZE] = {};
    // A key counts as encrypted when its two KDF bytes are "Sc"; decodeKeyFile accepts only that
    // or two zero bytes.
    bool encrypted() const { return std::memcmp(bytes + KDF_AT, SCRYPT_KDF, 2) == 0; }
};

[[noreturn]] void refuse(const std::string& keyFile, const std::string& why) { throw MksfxError(keyFile + ": " + why); }

void decodeKeyFile(const std::string& keyFile, DecodedKey& key) {
    char text[KEY_FILE_LIMIT];
    int fd = ::open(keyFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) refuse(keyFile, std::strerror(errno));
    ssize_t length = ::read(fd, text, sizeof text);
    // errno is kept before close can change it.
    int readError = errno;
    ::close(fd);
    if (length < 0) refuse(keyFile, std::strerror(readError));
    const std::string_view file(text, static_cast<std::size_t>(length));
    // The first line is a comment that nothing checks; the second is the key.
    const std::size_t lineEnd = file.find('\n');
    // The key line ends at the second newline, or at the end of the file when it has none.
    std::size_t keyEnd = lineEnd == std::string_view::npos ? lineEnd : file.find('\n', lineEnd + 1);
    if (keyEnd == std::string_view::npos) keyEnd = file.size();
    // -1 when there is no first newline or the first line lacks the "untrusted comment:" start;
    // the size check below then refuses it.
    long decoded = lineEnd == std::string_view::npos || !file.starts_with("untrusted comment:")
                       ? -1
                       : decodeBase64(text + lineEnd + 1, keyEnd - lineEnd - 1, key.bytes, sizeof key.bytes);
    // The raw text is wiped right after decoding, before any refusal can leave early.
    sodium_memzero(text, sizeof text);
    // Refused unless the key decodes to exactly 158 bytes, carries the signature and B2 tags, and
    // has a KDF of "Sc" or two zeros.
    if (decoded != static_cast<long>(DECODED_SIZE) || std::memcmp(key.bytes, MINISIGN_KEY_ALGORITHM, 2) != 0 ||
        std::memcmp(key.bytes + CHECKSUM_ALGORITHM_AT, BLAKE2B_CHECKSUM, 2) != 0 ||
        !(key.encrypted() || (key.bytes[KDF_AT] == 0 && key.bytes[KDF_AT + 1] == 0)))
        refuse(keyFile, "not a minisign secret key");
}

// The checksum covers the two algorithm bytes, the key id and the 64-byte secret, but not the KDF
// fields, salt or limits.
void keyChecksum(const std::uint8_t* decoded, std::uint8_t checksum[CHECKSUM_SIZE]) {
    Blake2b digest(CHECKSUM_SIZE);
    digest.update(decoded, 2);
    digest.update(decoded + KEY_ID_AT, MINISIGN_KEY_ID_SIZE + ED25519_SECRET_KEY_SIZE);
    digest.finish(checksum);
}

bool allZeros(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

void writeNewFile(const std::string& path, const std::string& text, mode_t mode) {
    // O_EXCL refuses a file that already exists, even one made after writeNewKeyPair's access
    // check.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) throw MksfxError(path + ": " + std::strerror(errno));
    // The mode asked for, whatever the umask: a secret key must never be readable by others.
    bool written =
        ::fchmod(fd, mode) == 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    int writeError = errno;
    // A close error replaces the reported error only when the writes themselves succeeded, so the
    // first failure is the one shown.
    if (::close(fd) != 0 && written) {
        written = false;
        writeError = errno;
    }
    if (!written) {
        ::unlink(path.c_str());
        throw MksfxError(path + ": " + std::strerror(writeError));
    }
}

}  // namespace

SecretKey::~SecretKey() { sodium_memzero(secret, sizeof secret); }

Password::~Password() { sodium_memzero(text, sizeof text); }

bool secretKeyIsEncrypted(const std::string& keyFile) {
    DecodedKey key;
    decodeKeyFile(keyFile, key);
    return key.encrypted();
}

void readSecretKey(const std::string& keyFile, const Password* password, SecretKey& key) {
    DecodedKey decoded;
    decodeKeyFile(keyFile, decoded);
    std::uint8_t* bytes = decoded.bytes;
    // scrypt over the password and the stored salt, with the opslimit and memlimit read from the
    // file, gives 104 bytes. They are XORed over the key id, secret and checksum.
    if (decoded.encrypted()) {
        if (!password) refuse(keyFile, "the key is encrypted and no password was given");
        std::uint8_t stream[ENCRYPTED_SIZE];
        if (crypto_pwhash_scryptsalsa208sha256(stream, sizeof stream, password->text, password->length, bytes + SALT_AT,
                                               readLe64(bytes + OPSLIMIT_AT),
                                               static_cast<std::size_t>(readLe64(bytes + MEMLIMIT_AT))) != 0)
            refuse(keyFile, "cannot derive the key from the password (not enough memory for its scrypt limits)");
        for (std::size_t i = 0; i < ENCRYPTED_SIZE; ++i) bytes[KEY_ID_AT + i] ^= stream[i];
        sodium_memzero(stream, sizeof stream);
    }
    std::uint8_t checksum[CHECKSUM_SIZE];
    keyChecksum(bytes, checksum);
    // minisign leaves the checksum of an unencrypted key as zeros.
    const bool checksumHolds = std::memcmp(checksum, bytes + CHECKSUM_AT, CHECKSUM_SIZE) == 0 ||
                               (!decoded.encrypted() && allZeros(bytes + CHECKSUM_AT, CHECKSUM_SIZE));
    sodium_memzero(checksum, sizeof checksum);
    if (!checksumHolds) refuse(keyFile, decoded.encrypted() ? "wrong password for this key" : "the key is damaged");
    // The public half stored in the secret key must be the one its seed makes.
    std::uint8_t publicKey[ED25519_KEY_SIZE], scratch[ED25519_SECRET_KEY_SIZE];
    // The seed is the secret's first crypto_sign_SEEDBYTES bytes, and the stored public half
    // follows it.
    crypto_sign_seed_keypair(publicKey, scratch, bytes + SECRET_AT);
    sodium_memzero(scratch, sizeof scratch);
    if (std::memcmp(publicKey, bytes + SECRET_AT + crypto_sign_SEEDBYTES, ED25519_KEY_SIZE) != 0)
        refuse(keyFile, "the key is damaged");
    // The key id comes from the decrypted bytes, so it is only right once the checksum has held.
    std::memcpy(key.publicKey.keyId, bytes + KEY_ID_AT, MINISIGN_KEY_ID_SIZE);
    std::memcpy(key.publicKey.key, publicKey, ED25519_KEY_SIZE);
    std::memcpy(key.secret, bytes + SECRET_AT, ED25519_SECRET_KEY_SIZE);
}

void writeNewKeyPair(const std::string& name, char keyId[2 * MINISIGN_KEY_ID_SIZE + 1]) {
    const std::string publicPath = name + ".pub", secretPath = name + ".key";
    // Both names are checked before anything is written. Any access error other than ENOENT, such
    // as a permission error, also refuses.
    for (const std::string& path : {publicPath, secretPath})
        if (::access(path.c_str(), F_OK) == 0 || errno != ENOENT)
            throw MksfxError(path + ": exists already; a key is never written over");
    if (sodium_init() < 0) throw MksfxError("the cryptography library cannot start");
    DecodedKey decoded;
    std::uint8_t* bytes = decoded.bytes;
    // The KDF bytes, salt and limits stay zero, the unencrypted form that decodeKeyFile accepts.
    std::memcpy(bytes, MINISIGN_KEY_ALGORITHM, 2);
    std::memcpy(bytes + CHECKSUM_ALGORITHM_AT, BLAKE2B_CHECKSUM, 2);
    MinisignPublicKey publicKey;
    randombytes_buf(publicKey.keyId, MINISIGN_KEY_ID_SIZE);
    // crypto_sign_keypair writes the 64-byte secret (seed, then public half) straight into the
    // layout.
    crypto_sign_keypair(publicKey.key, bytes + SECRET_AT);
    std::memcpy(bytes + KEY_ID_AT, publicKey.keyId, MINISIGN_KEY_ID_SIZE);
    // Unlike the zeros readSecretKey also accepts, a real checksum is stored.
    keyChecksum(bytes, bytes + CHECKSUM_AT);

    char secretText[base64Length(DECODED_SIZE) + 1];
    encodeBase64(bytes, DECODED_SIZE, secretText);
    std::string secretFile = std::string(SECRET_KEY_COMMENT) + secretText + "\n";
    sodium_memzero(secretText, sizeof secretText);
    char publicText[PUBLIC_KEY_TEXT_SIZE + 1];
    formatPublicKey(publicKey, publicText);
    formatKeyId(publicKey.keyId, keyId);
    // The public file comes first; if the secret file then fails, the public one is removed so
    // that neither is left.
    writeNewFile(publicPath, std::string(PUBLIC_KEY_COMMENT) + keyId + "\n" + publicText + "\n", 0644);
    try {
        writeNewFile(secretPath, secretFile, 0600);
    } catch (...) {
        ::unlink(publicPath.c_str());
        // The secret file's text is wiped on the failure path as well as after success.
        sodium_memzero(secretFile.data(), secretFile.size());
        throw;
    }
    sodium_memzero(secretFile.data(), secretFile.size());
}

void signDigest(const SecretKey& key, const std::uint8_t digest[DIGEST_SIZE], const std::string& trustedComment,
                MinisignSignature& signature) {
    std::memcpy(signature.keyId, key.publicKey.keyId, MINISIGN_KEY_ID_SIZE);
    // The signature is over the 64-byte digest, not over the file's bytes.
    crypto_sign_detached(signature.signature, nullptr, digest, DIGEST_SIZE, key.secret);
    std::memcpy(signature.trustedComment, trustedComment.data(), trustedComment.size());
    signature.trustedCommentLength = trustedComment.size();
    // The global signature covers the signature and the trusted comment, so neither can be swapped.
    std::vector<std::uint8_t> global(signature.signature, signature.signature + ED25519_SIGNATURE_SIZE);
    global.insert(global.end(), trustedComment.begin(), trustedComment.end());
    crypto_sign_detached(signature.globalSignature, nullptr, global.data(), global.size(), key.secret);
}

}  // namespace mksfx
