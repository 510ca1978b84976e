/*
 * Checks a password-based key agreement against fixed vectors, where the scalars are given and the
 * outputs must match to the byte, and then by behaviour, where StartCpace is given no scalar and
 * the two sides' keys are compared. The path is the same in both: each side starts from password,
 * channel and session id, hands over its share, and CpaceIsk joins its own state with the other's
 * share.
 */
#include "net/cpace.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/hex_text.h"

namespace {

template <typename T>
std::string Hex(const T& bytes) {
  return HexText(bytes);
}
std::string Hex(const std::uint8_t* data, std::size_t size) { return HexText(data, size); }

// Needs at least 2 * N digits: a shorter text makes substr or std::stoi throw, while digits past 2
// * N are ignored without a sign.
template <std::size_t N>
std::array<std::uint8_t, N> FromHex(std::string_view hex) {
  std::array<std::uint8_t, N> bytes{};
  for (std::size_t i = 0; i < N; ++i) {
    bytes[i] = static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16));
  }
  return bytes;
}

std::string Bin(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return bytes;
}

// The draft's test vectors for CPACE-RISTR255-SHA512 (its appendix B.3).
const std::string kPrs = "Password";
const std::string kCi = Bin("0b415f696e69746961746f720b425f726573706f6e646572");
const std::string kSid = Bin("7e4b4791d6a8ef019b936c79fb7f2c57");

TEST(Cpace, TheDraftsGeneratorStringAndGenerator) {
  const Bytes text = CpaceGeneratorString(kPrs, kCi, kSid);
  // Each field follows its own length byte. The 200 zero digits are 100 bytes of padding,
  // announced by the 64 (hex) before them; with the 28 bytes in front they fill 128 bytes, one
  // SHA-512 block, so channel and session id start in the next.
  EXPECT_EQ(Hex(text),
            "11435061636552697374726574746f3235350850617373776f726464" + std::string(200, '0') +
                "180b415f696e69746961746f720b425f726573706f6e646572107e4b4791d6a8ef019b936c79fb7f"
                "2c57");
  const std::optional<CpaceShare> generator = CpaceGenerator(kPrs, kCi, kSid);
  ASSERT_TRUE(generator);
  EXPECT_EQ(Hex(*generator), "222b6b195fe84b1652badb6f6a3ae3d24341e7306967f0b8115b40d5698c7e56");
}

TEST(Cpace, TheDraftsSharesAndIntermediateSessionKey) {
  const auto a = StartCpaceWith(
      FromHex<32>("da3d23700a9e5699258aef94dc060dfda5ebb61f02a5ea77fad53f4ff0976d08"), kPrs, kCi,
      kSid);
  const auto b = StartCpaceWith(
      FromHex<32>("d2316b454718c35362d83d69df6320f38578ed5984651435e2949762d900b80d"), kPrs, kCi,
      kSid);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(Hex(a->share), "d6bac480f2c386c394efc7c47adb9925dcd2630b64f240c50f8d0eec482b9157");
  EXPECT_EQ(Hex(b->share), "3ea7e0b19560d7c0b0f5734f63b955286dfa8232b5ebe63324e2d9e7433f7258");
  const std::string isk =
      "b69effbf61b51d56401c0f65601abe428de8206feaaf0e32198896dcae7b35cd2b38950a39dfd5d4a79164614c29"
      "84f7daa460b588c1e80c3fa2068af7900447";
  // The flag differs between the sides, but both pass ADa and ADb in the same order; swapped on
  // one side, they would be different input.
  const std::optional<CpaceKey> fromA = CpaceIsk(*a, true, b->share, kSid, "ADa", "ADb");
  const std::optional<CpaceKey> fromB = CpaceIsk(*b, false, a->share, kSid, "ADa", "ADb");
  ASSERT_TRUE(fromA && fromB);
  EXPECT_EQ(Hex(*fromA), isk);
  EXPECT_EQ(Hex(*fromB), isk);
}

TEST(Cpace, LengthsOverAByteAreLeb128) {
  // The draft's prepend_len vectors: 0 bytes, 1 byte, 127, 128.
  const struct {
    std::size_t size;
    // 300 is 2 * 128 + 44: the low seven bits, 44 (2c), go first with the top bit set, giving ac,
    // then 02.
    std::string prefix;
  } cases[] = {{0, "00"}, {1, "01"}, {127, "7f"}, {128, "8001"}, {300, "ac02"}};
  for (const auto& c : cases) {
    Bytes out;
    const Bytes data(c.size, 0xAB);
    AppendWithLength(out, data.data(), data.size());
    EXPECT_EQ(Hex(out.data(), out.size() - c.size), c.prefix) << c.size;
  }
}

TEST(Cpace, OnlyTheSamePasswordAndChannelAgree) {
  const auto agree = [](std::string_view prsA, std::string_view ciA, std::string_view prsB,
                        std::string_view ciB) {
    const auto a = StartCpace(prsA, ciA, kSid);
    const auto b = StartCpace(prsB, ciB, kSid);
    const auto keyA = CpaceIsk(*a, true, b->share, kSid);
    const auto keyB = CpaceIsk(*b, false, a->share, kSid);
    // A missing key counts as disagreement, so two failed runs cannot pass for a match.
    return keyA && keyB && *keyA == *keyB;
  };
  EXPECT_TRUE(agree("483920", "place", "483920", "place"));
  EXPECT_FALSE(agree("483920", "place", "483921", "place"));
  EXPECT_FALSE(agree("483920", "place", "483920", "another place"));
}

TEST(Cpace, AShareThatIsNoPointOrTheIdentityEndsTheRun) {
  const auto a = StartCpace(kPrs, kCi, kSid);
  ASSERT_TRUE(a);
  CpaceShare identity{};
  CpaceShare notCanonical{};
  // As a number this lies above the field's prime, 2^255 - 19.
  notCanonical.fill(0xFF);
  CpaceShare negative = a->share;
  negative[0] |= 1;  // an odd encoding is no point's
  for (const CpaceShare& share : {identity, notCanonical, negative}) {
    EXPECT_FALSE(CpaceIsk(*a, true, share, kSid)) << Hex(share);
  }
}

}  // namespace
