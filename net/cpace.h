// The password-authenticated key exchange both transports run before anything else: CPace as
// draft-irtf-cfrg-cpace defines its CPACE-RISTR255-SHA512 suite, in its initiator-responder
// form, over libsodium's ristretto255 and SHA-512. Both sides derive the generator from the
// shared password and the channel identifier, each sends one share, and each gets the same
// intermediate session key only when both knew the same password: someone in the middle who
// does not know it makes one guess per run and learns nothing to test others with afterwards.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kCpaceScalarBytes = 32;
inline constexpr std::size_t kCpaceShareBytes = 32;  // an encoded ristretto255 point
inline constexpr std::size_t kCpaceKeyBytes = 64;    // the intermediate session key (ISK)
inline constexpr std::size_t kCpaceMacBytes = 32;    // a key confirmation tag

using CpaceScalar = std::array<std::uint8_t, kCpaceScalarBytes>;
using CpaceShare = std::array<std::uint8_t, kCpaceShareBytes>;
using CpaceKey = std::array<std::uint8_t, kCpaceKeyBytes>;
using CpaceMac = std::array<std::uint8_t, kCpaceMacBytes>;

// The draft's string utilities: prepend_len (the length in LEB128, then the bytes) appended to
// `out`, and lv_cat of several fields.
void AppendWithLength(Bytes& out, const std::uint8_t* data, std::size_t size);
void AppendWithLength(Bytes& out, std::string_view text);
Bytes LvCat(std::initializer_list<std::string_view> fields);

// generator_string(DSI, PRS, CI, sid, 128): what the generator is hashed from.
Bytes CpaceGeneratorString(std::string_view prs, std::string_view ci, std::string_view sid);
// The generator's encoding; none if the hash maps to no point (it always does).
std::optional<CpaceShare> CpaceGenerator(std::string_view prs, std::string_view ci,
                                         std::string_view sid);

// One side of a run: its secret scalar and its public share. The scalar is wiped when it goes.
struct CpaceParty {
  CpaceScalar scalar{};
  CpaceShare share{};
  CpaceParty() = default;
  CpaceParty(const CpaceParty&) = default;
  CpaceParty& operator=(const CpaceParty&) = default;
  ~CpaceParty();
};

// Starts a run with a fresh scalar; none when the generator cannot be made.
std::optional<CpaceParty> StartCpace(std::string_view prs, std::string_view ci,
                                     std::string_view sid);
// The same with a given scalar (little-endian), as the draft's test vectors give it.
std::optional<CpaceParty> StartCpaceWith(const CpaceScalar& scalar, std::string_view prs,
                                         std::string_view ci, std::string_view sid);

// The ISK of a run as seen by `self`, which is the initiator (A) or not: the shared point from
// our scalar and the rival's share, then SHA-512 of lv_cat(DSI_ISK, sid, K) and
// transcript_ir(Ya, ADa, Yb, ADb). None when the rival's share decodes to no point or the shared
// point is the identity: that run is over.
std::optional<CpaceKey> CpaceIsk(const CpaceParty& self, bool initiator, const CpaceShare& rival,
                                 std::string_view sid, std::string_view ada = {},
                                 std::string_view adb = {});

// The explicit key confirmation the draft suggests: mac_key = SHA-512("CPaceMac" || sid || ISK),
// and a side's tag the MAC (keyed BLAKE2b) under it of lv_cat(its share, its associated data).
CpaceMac CpaceConfirmation(const CpaceKey& isk, std::string_view sid, const CpaceShare& share,
                           std::string_view ad = {});

// Bytes seen as text, for the string fields above.
inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}
template <std::size_t N>
std::string_view AsText(const std::array<std::uint8_t, N>& bytes) {
  return AsText(bytes.data(), N);
}
