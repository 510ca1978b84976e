// The page edition's libsodium calls (web/stand_ins/sodium/sodium.h): each is carried out by libsodium's
// WebAssembly build, loaded by the page beside the game, with the bytes copied into its memory
// and the results copied back (web/sodium_page.js, MarzaSodium). A 64-bit length goes as two
// 32-bit halves, as that build takes it.
#include <emscripten.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <cstdlib>

namespace {

// A wasm64-style 64-bit argument cannot pass to the library whole, so callers give Low and High
// side by side, low half first. For 0x100000007, Low gives 7 and High gives 1. The lengths that
// the calls below let through fit in 31 bits, so their High half is 0; a key derivation's id may
// use both halves.
std::uint32_t Low(unsigned long long value) { return static_cast<std::uint32_t>(value); }
std::uint32_t High(unsigned long long value) { return static_cast<std::uint32_t>(value >> 32); }

// clang-format off
// Each takes the game's pointers with their sizes; MarzaSodium.run copies input each [pointer, size]
// (true third: copied back after the call) and hands the body the library's pointers.
EM_JS(int, SodiumStart, (), { return MarzaSodium.start(); });
// The bytes are made in the library's memory, so the third entry, true, is what brings them to the
// caller's buffer.
EM_JS(void, SodiumRandom, (void* buffer, std::size_t size), {
  MarzaSodium.run([[buffer, size, true]], (s, p) => s._randombytes_buf(p[0], size));
});
// No memory is shared here, so the call goes to the library without run. WebAssembly hands
// JavaScript a signed 32-bit number, and >>> 0 makes it unsigned again: -1 becomes 4294967295.
EM_JS(std::uint32_t, SodiumUniform, (std::uint32_t bound), {
  return MarzaSodium.lib._randombytes_uniform(bound) >>> 0;
});
// Both sides are read as exactly 16 bytes, so a caller with fewer must pad them first, as
// sodium_memcmp does. The result is 0 when they are equal and -1 when not.
EM_JS(int, SodiumVerify16, (const unsigned char* a, const unsigned char* b), {
  return MarzaSodium.run([[a, 16], [b, 16]], (s, p) => s._crypto_verify_16(p[0], p[1]));
});
// The pointers in p follow the order of the list given to run: p[0] is the output, p[1] the input,
// p[2] the key. A change in the list's order must be made in the call too. The copy of the input
// is sized by inLow alone, which holds the whole length because crypto_generichash refuses longer
// ones.
EM_JS(int, SodiumHash, (unsigned char* out, std::size_t outlen, const unsigned char* input,
                        std::uint32_t inLow, std::uint32_t inHigh, const unsigned char* key,
                        std::size_t keylen), {
  return MarzaSodium.run([[out, outlen, true], [input, inLow], [key, keylen]],
      (s, p) => s._crypto_generichash(p[0], outlen, p[1], inLow, inHigh, p[2], keylen));
});
EM_JS(int, SodiumHashInit, (void* state, std::size_t stateSize, const unsigned char* key,
                            std::size_t keylen, std::size_t outlen), {
  return MarzaSodium.run([[state, stateSize, true], [key, keylen]],
      (s, p) => s._crypto_generichash_init(p[0], p[1], keylen, outlen));
});
// The state is both read and changed by the library, so it must carry true: without the copy back,
// the next update would go on from the old state and this piece of input would be lost.
EM_JS(int, SodiumHashUpdate, (void* state, std::size_t stateSize, const unsigned char* input,
                              std::uint32_t inLow, std::uint32_t inHigh), {
  return MarzaSodium.run([[state, stateSize, true], [input, inLow]],
      (s, p) => s._crypto_generichash_update(p[0], p[1], inLow, inHigh));
});
// Two blocks come back from this call, the digest and the state as the library leaves it.
EM_JS(int, SodiumHashFinal, (void* state, std::size_t stateSize, unsigned char* out,
                             std::size_t outlen), {
  return MarzaSodium.run([[state, stateSize, true], [out, outlen, true]],
      (s, p) => s._crypto_generichash_final(p[0], p[1], outlen));
});
EM_JS(int, SodiumSha256, (unsigned char* out, const unsigned char* input, std::uint32_t inLow,
                          std::uint32_t inHigh), {
  return MarzaSodium.run([[out, 32, true], [input, inLow]],
      (s, p) => s._crypto_hash_sha256(p[0], p[1], inLow, inHigh));
});
EM_JS(int, SodiumSha512, (unsigned char* out, const unsigned char* input, std::uint32_t inLow,
                          std::uint32_t inHigh), {
  return MarzaSodium.run([[out, 64, true], [input, inLow]],
      (s, p) => s._crypto_hash_sha512(p[0], p[1], inLow, inHigh));
});
EM_JS(int, SodiumSha512Init, (void* state, std::size_t stateSize), {
  return MarzaSodium.run([[state, stateSize, true]], (s, p) => s._crypto_hash_sha512_init(p[0]));
});
EM_JS(int, SodiumSha512Update, (void* state, std::size_t stateSize, const unsigned char* input,
                                std::uint32_t inLow, std::uint32_t inHigh), {
  return MarzaSodium.run([[state, stateSize, true], [input, inLow]],
      (s, p) => s._crypto_hash_sha512_update(p[0], p[1], inLow, inHigh));
});
EM_JS(int, SodiumSha512Final, (void* state, std::size_t stateSize, unsigned char* out), {
  return MarzaSodium.run([[state, stateSize, true], [out, 64, true]],
      (s, p) => s._crypto_hash_sha512_final(p[0], p[1]));
});
EM_JS(int, SodiumHmac, (unsigned char* out, const unsigned char* input, std::uint32_t inLow,
                        std::uint32_t inHigh, const unsigned char* key), {
  return MarzaSodium.run([[out, 32, true], [input, inLow], [key, 32]],
      (s, p) => s._crypto_auth_hmacsha256(p[0], p[1], inLow, inHigh, p[2]));
});
// The context is copied as exactly 8 bytes, not up to a NUL, so the caller's array must hold all
// 8. The id goes as two halves, like a length.
EM_JS(int, SodiumKdf, (unsigned char* subkey, std::size_t subkeyLen, std::uint32_t idLow,
                       std::uint32_t idHigh, const char* context, const unsigned char* key), {
  return MarzaSodium.run([[subkey, subkeyLen, true], [context, 8], [key, 32]],
      (s, p) => s._crypto_kdf_derive_from_key(p[0], subkeyLen, idLow, idHigh, p[1], p[2]));
});
EM_JS(int, SodiumFromHash, (unsigned char* point, const unsigned char* hash), {
  return MarzaSodium.run([[point, 32, true], [hash, 64]],
      (s, p) => s._crypto_core_ristretto255_from_hash(p[0], p[1]));
});
// Unlike most calls here, which give 0 for success, this one gives 1 for a valid point and 0 for
// any other.
EM_JS(int, SodiumValidPoint, (const unsigned char* point), {
  return MarzaSodium.run([[point, 32]],
      (s, p) => s._crypto_core_ristretto255_is_valid_point(p[0]));
});
EM_JS(void, SodiumScalarRandom, (unsigned char* scalar), {
  MarzaSodium.run([[scalar, 32, true]], (s, p) => s._crypto_core_ristretto255_scalar_random(p[0]));
});
// The library gives -1, not 0, when the product is the identity element, so a caller must look at
// the result before using q.
EM_JS(int, SodiumScalarmult, (unsigned char* q, const unsigned char* n, const unsigned char* point), {
  return MarzaSodium.run([[q, 32, true], [n, 32], [point, 32]],
      (s, p) => s._crypto_scalarmult_ristretto255(p[0], p[1], p[2]));
});
// The ciphertext has the 16-byte tag at its end, so 100 bytes of message need room for 116 in c.
// The bare zeros are, in order, a null pointer for the length written, the high half of mlen, the
// high half of adlen, and the null secret nonce that this construction does not use.
EM_JS(int, SodiumSeal, (unsigned char* c, const unsigned char* m, std::uint32_t mlen,
                        const unsigned char* ad, std::uint32_t adlen, const unsigned char* npub,
                        const unsigned char* k), {
  return MarzaSodium.run([[c, mlen + 16, true], [m, mlen], [ad, adlen], [npub, 24], [k, 32]],
      (s, p) => s._crypto_aead_xchacha20poly1305_ietf_encrypt(p[0], 0, p[1], mlen, 0, p[2],
                                                               adlen, 0, 0, p[3], p[4]));
});
// The plaintext's size is clen - 16, so clen must be at least 16 here; the public decrypt call
// checks that first. The zeros stand in other places than in SodiumSeal: null for the length
// written and for the secret nonce, then the high halves of clen and adlen.
EM_JS(int, SodiumOpen, (unsigned char* m, const unsigned char* c, std::uint32_t clen,
                        const unsigned char* ad, std::uint32_t adlen, const unsigned char* npub,
                        const unsigned char* k), {
  return MarzaSodium.run([[m, clen - 16, true], [c, clen], [ad, adlen], [npub, 24], [k, 32]],
      (s, p) => s._crypto_aead_xchacha20poly1305_ietf_decrypt(p[0], 0, 0, p[1], clen, 0, p[2],
                                                               adlen, 0, p[3], p[4]));
});
// clang-format on

// The page's own buffers are far smaller than 4 GB: a length that is not fails the call.
constexpr unsigned long long kLongest = 0x7fffffffULL;

}  // namespace

int sodium_init() { return SodiumStart(); }

// The writes go through a volatile pointer so that the compiler may not drop them as stores to
// memory nobody reads again, which it could do with a plain memset before a buffer goes away.
void sodium_memzero(void* pointer, std::size_t size) {
  volatile unsigned char* bytes = static_cast<volatile unsigned char*>(pointer);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = 0;
}

int sodium_memcmp(const void* first, const void* second, std::size_t size) {
  // The library's build has no sodium_memcmp: its constant-time compare of 16 bytes over each
  // piece, the last padded with zeros, every piece compared whatever the others gave.
  const auto* a = static_cast<const unsigned char*>(first);
  const auto* b = static_cast<const unsigned char*>(second);
  // Gathers the results of all the pieces; it stays 0 only if each of them was equal. With size 0
  // the loop does not run and the two count as equal.
  int differ = 0;
  for (std::size_t at = 0; at < size; at += 16) {
    std::array<unsigned char, 16> x{};
    std::array<unsigned char, 16> y{};
    // For 40 bytes the pieces start at 0, 16 and 32, and the last has length 8. Both arrays start
    // as zeros, so the 8 bytes past the end are alike and cannot change the result.
    const std::size_t length = std::min<std::size_t>(16, size - at);
    std::memcpy(x.data(), a + at, length);
    std::memcpy(y.data(), b + at, length);
    // Or-ing rather than returning at the first difference keeps the time taken from telling where
    // the two differ.
    differ |= SodiumVerify16(x.data(), y.data());
  }
  return differ == 0 ? 0 : -1;
}

char* sodium_bin2hex(char* hex, std::size_t hexMaxlen, const unsigned char* bin,
                     std::size_t binLen) {
  // As libsodium: a buffer without room for every digit and the NUL is the caller's fault.
  if (binLen >= SIZE_MAX / 2 || hexMaxlen <= binLen * 2) std::abort();
  constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < binLen; ++i) {
    // The high half of the byte comes first: 0x3f is written as "3" and then "f".
    hex[2 * i] = kDigits[bin[i] >> 4];
    hex[2 * i + 1] = kDigits[bin[i] & 15];
  }
  // The check above made hexMaxlen greater than binLen * 2, so this index is inside the buffer: 3
  // bytes need a buffer of at least 7. Empty input gives an empty string.
  hex[binLen * 2] = '\0';
  return hex;
}

void randombytes_buf(void* buffer, std::size_t size) { SodiumRandom(buffer, size); }

std::uint32_t randombytes_uniform(std::uint32_t upperBound) { return SodiumUniform(upperBound); }

// A length over kLongest is refused before anything is copied, and out is left as it was. The
// limit also keeps lengths positive in JavaScript, which sees a 32-bit argument as signed.
int crypto_generichash(unsigned char* out, std::size_t outlen, const unsigned char* in,
                       unsigned long long inlen, const unsigned char* key, std::size_t keylen) {
  if (inlen > kLongest) return -1;
  return SodiumHash(out, outlen, in, Low(inlen), High(inlen), key, keylen);
}

// Begins a hash in pieces: init once, update for each piece in order, then final with the same
// outlen as here. The state lives in the caller's object between calls, and its size is taken from
// the type so that the copy covers all of it.
int crypto_generichash_init(crypto_generichash_state* state, const unsigned char* key,
                            std::size_t keylen, std::size_t outlen) {
  return SodiumHashInit(state, sizeof state->opaque, key, keylen, outlen);
}

int crypto_generichash_update(crypto_generichash_state* state, const unsigned char* in,
                              unsigned long long inlen) {
  // A refused piece leaves the state untouched, so the hash could still go on without it; the
  // caller must check the result or the digest will lack that piece.
  if (inlen > kLongest) return -1;
  return SodiumHashUpdate(state, sizeof state->opaque, in, Low(inlen), High(inlen));
}

int crypto_generichash_final(crypto_generichash_state* state, unsigned char* out,
                             std::size_t outlen) {
  return SodiumHashFinal(state, sizeof state->opaque, out, outlen);
}

int crypto_hash_sha256(unsigned char* out, const unsigned char* in, unsigned long long inlen) {
  if (inlen > kLongest) return -1;
  return SodiumSha256(out, in, Low(inlen), High(inlen));
}

int crypto_hash_sha512(unsigned char* out, const unsigned char* in, unsigned long long inlen) {
  if (inlen > kLongest) return -1;
  return SodiumSha512(out, in, Low(inlen), High(inlen));
}

int crypto_hash_sha512_init(crypto_hash_sha512_state* state) {
  return SodiumSha512Init(state, sizeof state->opaque);
}

int crypto_hash_sha512_update(crypto_hash_sha512_state* state, const unsigned char* in,
                              unsigned long long inlen) {
  if (inlen > kLongest) return -1;
  return SodiumSha512Update(state, sizeof state->opaque, in, Low(inlen), High(inlen));
}

int crypto_hash_sha512_final(crypto_hash_sha512_state* state, unsigned char* out) {
  return SodiumSha512Final(state, sizeof state->opaque, out);
}

// The key has no length argument: 32 bytes are read from it, and 32 are written to out.
int crypto_auth_hmacsha256(unsigned char* out, const unsigned char* in, unsigned long long inlen,
                           const unsigned char* key) {
  if (inlen > kLongest) return -1;
  return SodiumHmac(out, in, Low(inlen), High(inlen), key);
}

// The id is a number and not a size, so all 64 bits are allowed and no limit is checked. Different
// ids under the same key and context give different subkeys.
int crypto_kdf_derive_from_key(unsigned char* subkey, std::size_t subkeyLen,
                               std::uint64_t subkeyId, const char ctx[crypto_kdf_CONTEXTBYTES],
                               const unsigned char key[32]) {
  return SodiumKdf(subkey, subkeyLen, Low(subkeyId), High(subkeyId), ctx, key);
}

int crypto_core_ristretto255_from_hash(unsigned char* point, const unsigned char* hash) {
  return SodiumFromHash(point, hash);
}

int crypto_core_ristretto255_is_valid_point(const unsigned char* point) {
  return SodiumValidPoint(point);
}

void crypto_core_ristretto255_scalar_random(unsigned char* scalar) { SodiumScalarRandom(scalar); }

int crypto_scalarmult_ristretto255(unsigned char* q, const unsigned char* n,
                                   const unsigned char* p) {
  return SodiumScalarmult(q, n, p);
}

int crypto_aead_xchacha20poly1305_ietf_encrypt(unsigned char* c, unsigned long long* clen,
                                               const unsigned char* m, unsigned long long mlen,
                                               const unsigned char* ad, unsigned long long adlen,
                                               const unsigned char*, const unsigned char* npub,
                                               const unsigned char* k) {
  // The tag's size is taken from the limit, not added to mlen, so that a huge mlen cannot wrap
  // round and pass. The longest message is 0x7fffffef bytes, which makes a ciphertext of
  // 0x7fffffff. On this refusal clen is not written.
  if (mlen > kLongest - crypto_aead_xchacha20poly1305_ietf_ABYTES || adlen > kLongest) return -1;
  const int result = SodiumSeal(c, m, Low(mlen), ad, Low(adlen), npub, k);
  // The library was given no place for the length, so it is worked out here: the message and its
  // 16-byte tag.
  if (clen != nullptr) *clen = mlen + crypto_aead_xchacha20poly1305_ietf_ABYTES;
  return result;
}

int crypto_aead_xchacha20poly1305_ietf_decrypt(unsigned char* m, unsigned long long* mlen,
                                               unsigned char*, const unsigned char* c,
                                               unsigned long long clen, const unsigned char* ad,
                                               unsigned long long adlen,
                                               const unsigned char* npub,
                                               const unsigned char* k) {
  // Anything shorter than the tag cannot be a sealed message, and would make the subtraction of
  // its size go below zero. Exactly 16 bytes is allowed: it is an empty message with its tag.
  if (clen < crypto_aead_xchacha20poly1305_ietf_ABYTES || clen > kLongest || adlen > kLongest) {
    if (mlen != nullptr) *mlen = 0;
    return -1;
  }
  const int result = SodiumOpen(m, c, Low(clen), ad, Low(adlen), npub, k);
  // The length is given only when the tag was verified: 116 bytes that open give 100, and the same
  // 116 with one byte changed give 0 and a result of -1.
  if (mlen != nullptr) *mlen = result == 0 ? clen - crypto_aead_xchacha20poly1305_ietf_ABYTES : 0;
  return result;
}
