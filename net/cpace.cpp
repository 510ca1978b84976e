/*
 * Turns a shared password into a session key and confirmation tags, with libsodium doing the curve
 * and hash work. StartCpace hashes the password and both identifiers to a generator and multiplies
 * it by a fresh scalar, which gives the public share. CpaceIsk multiplies the rival's share by
 * that same scalar and hashes the product with both shares; CpaceConfirmation then makes a tag
 * from that key. Nothing is kept between calls, so the caller holds the CpaceParty from the start
 * until the key is made.
 */
#include "net/cpace.h"

#include <sodium.h>

#include <algorithm>

namespace {

constexpr std::string_view kDsi = "CPaceRistretto255";
constexpr std::string_view kDsiIsk = "CPaceRistretto255_ISK";
constexpr std::string_view kMacLabel = "CPaceMac";
constexpr std::size_t kHashBlockBytes = 128;  // SHA-512's input block: s_in_bytes

// Counts the bytes AppendWithLength spends on a length, seven bits to a byte: 127 takes one, 128
// takes two. The two must agree, or the padding misses the block's end.
std::size_t LengthOfLength(std::size_t size) {
  std::size_t bytes = 1;
  while (size >= 128) {
    size >>= 7;
    ++bytes;
  }
  return bytes;
}

// sodium_init may be repeated, so the functions here call this themselves and ask no set-up of
// their callers.
void Start() { [[maybe_unused]] const int started = sodium_init(); }

const std::uint8_t* Data(std::string_view text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

}  // namespace

void AppendWithLength(Bytes& out, const std::uint8_t* data, std::size_t size) {
  // The low seven bits go first and the high bit says more follow: 300 becomes AC 02. The loop
  // runs at least once, so an empty field still writes a zero byte.
  std::size_t length = size;
  do {
    std::uint8_t byte = length & 0x7F;
    length >>= 7;
    if (length != 0) byte |= 0x80;
    out.push_back(byte);
  } while (length != 0);
  out.insert(out.end(), data, data + size);
}

void AppendWithLength(Bytes& out, std::string_view text) {
  AppendWithLength(out, Data(text), text.size());
}

Bytes LvCat(std::initializer_list<std::string_view> fields) {
  Bytes out;
  for (std::string_view field : fields) AppendWithLength(out, field);
  return out;
}

Bytes CpaceGeneratorString(std::string_view prs, std::string_view ci, std::string_view sid) {
  // Zeros so that DSI, PRS and the padding fill the hash's first block whatever PRS's length.
  const std::size_t used =
      LengthOfLength(prs.size()) + prs.size() + LengthOfLength(kDsi.size()) + kDsi.size() + 1;
  // An 8-byte password gives used = 1 + 8 + 1 + 17 + 1 = 28, so 100 zeros; the final 1 is the
  // padding's own length byte, enough because padding stays below 128. A password too long for the
  // block gets no zeros, where a bare subtraction would wrap around.
  const std::size_t padding = kHashBlockBytes > used ? kHashBlockBytes - used : 0;
  const Bytes zeros(padding, 0);
  Bytes out;
  AppendWithLength(out, kDsi);
  AppendWithLength(out, prs);
  AppendWithLength(out, zeros.data(), zeros.size());
  AppendWithLength(out, ci);
  AppendWithLength(out, sid);
  return out;
}

std::optional<CpaceShare> CpaceGenerator(std::string_view prs, std::string_view ci,
                                         std::string_view sid) {
  Start();
  Bytes text = CpaceGeneratorString(prs, ci, sid);
  std::uint8_t hash[crypto_hash_sha512_BYTES];
  crypto_hash_sha512(hash, text.data(), text.size());
  sodium_memzero(text.data(), text.size());  // it holds the password
  CpaceShare generator{};
  const bool made = crypto_core_ristretto255_from_hash(generator.data(), hash) == 0;
  sodium_memzero(hash, sizeof hash);
  if (!made) return std::nullopt;
  return generator;
}

CpaceParty::~CpaceParty() { sodium_memzero(scalar.data(), scalar.size()); }

std::optional<CpaceParty> StartCpaceWith(const CpaceScalar& scalar, std::string_view prs,
                                         std::string_view ci, std::string_view sid) {
  std::optional<CpaceShare> generator = CpaceGenerator(prs, ci, sid);
  if (!generator) return std::nullopt;
  CpaceParty party;
  // The party's copy is wiped by its destructor; the caller's scalar stays the caller's to wipe,
  // as StartCpace does.
  party.scalar = scalar;
  const bool made = crypto_scalarmult_ristretto255(party.share.data(), party.scalar.data(),
                                                   generator->data()) == 0;
  sodium_memzero(generator->data(), generator->size());  // its logarithm would test passwords
  if (!made) return std::nullopt;
  return party;
}

std::optional<CpaceParty> StartCpace(std::string_view prs, std::string_view ci,
                                     std::string_view sid) {
  Start();
  CpaceScalar scalar{};
  crypto_core_ristretto255_scalar_random(scalar.data());  // uniform in 1 .. order - 1
  std::optional<CpaceParty> party = StartCpaceWith(scalar, prs, ci, sid);
  sodium_memzero(scalar.data(), scalar.size());
  return party;
}

std::optional<CpaceKey> CpaceIsk(const CpaceParty& self, bool initiator, const CpaceShare& rival,
                                 std::string_view sid, std::string_view ada, std::string_view adb) {
  Start();
  // scalar_mult_vfy: a share that decodes to no point, or a product that is the identity, gives
  // the identity, and the run ends (libsodium says so for both).
  std::uint8_t shared[crypto_scalarmult_ristretto255_BYTES];
  if (crypto_core_ristretto255_is_valid_point(rival.data()) != 1 ||
      crypto_scalarmult_ristretto255(shared, self.scalar.data(), rival.data()) != 0) {
    sodium_memzero(shared, sizeof shared);
    return std::nullopt;
  }
  // Shares are ordered by role, not by owner, so both sides hash the same transcript: the
  // initiator puts its own share first, the responder puts the rival's first.
  const CpaceShare& ya = initiator ? self.share : rival;
  const CpaceShare& yb = initiator ? rival : self.share;
  Bytes text = LvCat({kDsiIsk, sid, AsText(shared, sizeof shared)});
  const Bytes transcript = LvCat({AsText(ya), ada, AsText(yb), adb});
  text.insert(text.end(), transcript.begin(), transcript.end());
  CpaceKey isk{};
  crypto_hash_sha512_state state;
  crypto_hash_sha512_init(&state);
  crypto_hash_sha512_update(&state, text.data(), text.size());
  crypto_hash_sha512_final(&state, isk.data());
  sodium_memzero(&state, sizeof state);
  sodium_memzero(text.data(), text.size());
  sodium_memzero(shared, sizeof shared);
  return isk;
}

CpaceMac CpaceConfirmation(const CpaceKey& isk, std::string_view sid, const CpaceShare& share,
                           std::string_view ad) {
  Start();
  std::uint8_t macKey[crypto_hash_sha512_BYTES];
  crypto_hash_sha512_state state;
  crypto_hash_sha512_init(&state);
  // Label, sid and key are hashed end to end, so both sides must feed the same sid in this order
  // to reach the same MAC key.
  crypto_hash_sha512_update(&state, Data(kMacLabel), kMacLabel.size());
  crypto_hash_sha512_update(&state, Data(sid), sid.size());
  crypto_hash_sha512_update(&state, isk.data(), isk.size());
  crypto_hash_sha512_final(&state, macKey);
  sodium_memzero(&state, sizeof state);
  const Bytes message = LvCat({AsText(share), ad});
  CpaceMac tag{};
  crypto_generichash(tag.data(), tag.size(), message.data(), message.size(), macKey, sizeof macKey);
  sodium_memzero(macKey, sizeof macKey);
  return tag;
}
