// The stubs use libsodium's BLAKE2b and Ed25519 verification only. Its object with the small utilities
// those need (constant-time comparison, clearing memory) also refers to its random generator and to its
// misuse handler, and through them would bring its whole initialisation into the stub (some 100 KB of
// ciphers the stub never calls). These two stand in for them: nothing in the stub reaches either.
#include <cstddef>

extern "C" {

void randombytes_buf(void* const buffer, const size_t size) {
    (void)buffer;
    (void)size;
    __builtin_trap();
}

void sodium_misuse(void) { __builtin_trap(); }

// The BLAKE2b compression functions for newer processors are chosen by libsodium's initialisation alone,
// which the stub never calls: it always runs the portable one. Standing in for them keeps some 18 KB of
// code out of the stub.
int blake2b_compress_ssse3(void*, const unsigned char*) { __builtin_trap(); }
int blake2b_compress_sse41(void*, const unsigned char*) { __builtin_trap(); }
int blake2b_compress_avx2(void*, const unsigned char*) { __builtin_trap(); }
}
