// The page edition's libsodium: the few calls the game makes, declared as the sealing, the
// exchange and fair play use them, each carried out by libsodium's own WebAssembly build, which
// the page loads beside the game (web/sodium_page.cpp forwards the bytes). The sizes are
// libsodium's; the page checks the build it loaded against them when it starts.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t crypto_aead_xchacha20poly1305_ietf_ABYTES = 16;
inline constexpr std::size_t crypto_aead_xchacha20poly1305_ietf_NPUBBYTES = 24;
inline constexpr std::size_t crypto_core_ristretto255_BYTES = 32;
inline constexpr std::size_t crypto_core_ristretto255_HASHBYTES = 64;
inline constexpr std::size_t crypto_core_ristretto255_SCALARBYTES = 32;
inline constexpr std::size_t crypto_hash_sha512_BYTES = 64;
inline constexpr std::size_t crypto_scalarmult_ristretto255_BYTES = 32;
inline constexpr std::size_t crypto_kdf_CONTEXTBYTES = 8;

// A hash under way: its bytes are copied to the library and back at each call.
struct crypto_generichash_state {
  alignas(64) unsigned char opaque[384];
};

// The same for SHA-512: libsodium's state is 208 bytes, of 64-bit words.
struct crypto_hash_sha512_state {
  alignas(8) unsigned char opaque[208];
};

int sodium_init();
void sodium_memzero(void* pointer, std::size_t size);
int sodium_memcmp(const void* first, const void* second, std::size_t size);
char* sodium_bin2hex(char* hex, std::size_t hexMaxlen, const unsigned char* bin,
                     std::size_t binLen);
void randombytes_buf(void* buffer, std::size_t size);
std::uint32_t randombytes_uniform(std::uint32_t upperBound);

int crypto_generichash(unsigned char* out, std::size_t outlen, const unsigned char* in,
                       unsigned long long inlen, const unsigned char* key, std::size_t keylen);
int crypto_generichash_init(crypto_generichash_state* state, const unsigned char* key,
                            std::size_t keylen, std::size_t outlen);
int crypto_generichash_update(crypto_generichash_state* state, const unsigned char* in,
                              unsigned long long inlen);
int crypto_generichash_final(crypto_generichash_state* state, unsigned char* out,
                             std::size_t outlen);
int crypto_hash_sha256(unsigned char* out, const unsigned char* in, unsigned long long inlen);
int crypto_hash_sha512(unsigned char* out, const unsigned char* in, unsigned long long inlen);
int crypto_hash_sha512_init(crypto_hash_sha512_state* state);
int crypto_hash_sha512_update(crypto_hash_sha512_state* state, const unsigned char* in,
                              unsigned long long inlen);
int crypto_hash_sha512_final(crypto_hash_sha512_state* state, unsigned char* out);
int crypto_auth_hmacsha256(unsigned char* out, const unsigned char* in, unsigned long long inlen,
                           const unsigned char* key);
int crypto_kdf_derive_from_key(unsigned char* subkey, std::size_t subkeyLen,
                               std::uint64_t subkeyId, const char ctx[crypto_kdf_CONTEXTBYTES],
                               const unsigned char key[32]);
int crypto_core_ristretto255_from_hash(unsigned char* point, const unsigned char* hash);
int crypto_core_ristretto255_is_valid_point(const unsigned char* point);
void crypto_core_ristretto255_scalar_random(unsigned char* scalar);
int crypto_scalarmult_ristretto255(unsigned char* q, const unsigned char* n,
                                   const unsigned char* p);
int crypto_aead_xchacha20poly1305_ietf_encrypt(unsigned char* c, unsigned long long* clen,
                                               const unsigned char* m, unsigned long long mlen,
                                               const unsigned char* ad, unsigned long long adlen,
                                               const unsigned char* nsec,
                                               const unsigned char* npub,
                                               const unsigned char* k);
int crypto_aead_xchacha20poly1305_ietf_decrypt(unsigned char* m, unsigned long long* mlen,
                                               unsigned char* nsec, const unsigned char* c,
                                               unsigned long long clen, const unsigned char* ad,
                                               unsigned long long adlen,
                                               const unsigned char* npub,
                                               const unsigned char* k);
