/*
 * Drives a two-party exchange from offer to answer to confirmation, then seals and opens records
 * with the keys it yields. Exchange runs the whole handshake in memory and hands back both ends'
 * SealState, which the sealing tests then change record by record, so the order of seals and opens
 * matters there. Topics supplies one shared nameplate and hour, from which both ends build the
 * same channel. The last test swaps the random inputs for fixed ones and compares each stage with
 * known bytes.
 */
#include "net/seal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/hex_text.h"

namespace {

constexpr std::uint64_t kHour = 493000;  // an hour in the year 2026

const RelayTopics& Topics() {
  static const RelayTopics topics = *DeriveTopics("472", kHour);
  return topics;
}

// Both sides after an exchange with the codes given; empty keys when it did not succeed.
struct Pair {
  AnswerCheck check = AnswerCheck::kNotAnswer;
  ConfirmCheck confirm = ConfirmCheck::kNeither;
  SealState host;
  SealState joiner;
};
// Both ends use one channel, so the codes are the only thing that can differ. A wrong joiner code
// still yields an answer: the mismatch first shows in CheckAnswer, whose reply then tells the
// joiner.
Pair Exchange(const std::string& hostCode, const std::string& joinerCode) {
  const HostExchange host = StartHostExchange(hostCode, RelayChannel(Topics()));
  auto answered = AnswerOffer(joinerCode, RelayChannel(Topics()), OfferPayload(host));
  EXPECT_TRUE(answered);
  const HostOutcome outcome = CheckAnswer(host, answered->first);
  // Braced initialisers run left to right, so CheckConfirm has finished with the joiner's state
  // before its keys are copied. Moving the keys ahead of it would copy them too early.
  return {outcome.check, CheckConfirm(answered->second, outcome.reply), outcome.keys,
          answered->second.keys};
}

// Keeps just the text, so a keep-alive shows up as one empty string, while a refused or held
// record gives an empty list.
std::vector<std::string> Lines(const std::vector<OpenedRecord>& records) {
  std::vector<std::string> lines;
  lines.reserve(records.size());
  for (const OpenedRecord& r : records) lines.push_back(r.line);
  return lines;
}

TEST(Topics, DependOnTheNameplateAndTheHourAlone) {
  const RelayTopics& t = Topics();
  EXPECT_EQ(t.fromHost.size(), 32u);
  EXPECT_EQ(t.fromHost.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(t.fromHost, t.fromJoiner);
  EXPECT_EQ(DeriveTopics("472", kHour)->fromHost, t.fromHost);
  // Another program must reach the same topics: the derivation is pinned.
  EXPECT_EQ(t.fromHost, "78de2b0e7226f29f8da21c2a0ef31ec3");
  EXPECT_EQ(t.fromJoiner, "06f51926e34f8fd04af9286889c25d35");
  // Each row changes one input from the reference, and "000" also shows that leading zeros are a
  // valid nameplate.
  const struct {
    const char* nameplate;
    std::uint64_t hour;
  } others[] = {{"473", kHour}, {"472", kHour + 1}, {"000", kHour}};
  for (const auto& other : others) {
    const std::optional<RelayTopics> o = DeriveTopics(other.nameplate, other.hour);
    ASSERT_TRUE(o) << other.nameplate;
    EXPECT_NE(o->fromHost, t.fromHost) << other.nameplate << " " << other.hour;
    EXPECT_NE(o->fromJoiner, t.fromJoiner) << other.nameplate << " " << other.hour;
  }
  // A nameplate is exactly three digits. The last entry is a whole nine-digit code, which must be
  // refused rather than cut down to its first three.
  for (const char* bad : {"", "47", "4724", "47a", " 47", "472483920"}) {
    EXPECT_FALSE(DeriveTopics(bad, kHour)) << bad;
  }
  // Windows are whole hours: 3599 seconds is still window 0 and 3600 starts window 1. A time below
  // zero gives 0 instead of wrapping to a huge unsigned number.
  EXPECT_EQ(TopicWindow(3599), 0u);
  EXPECT_EQ(TopicWindow(3600), 1u);
  EXPECT_EQ(TopicWindow(-5), 0u);
}

TEST(Exchange, TheSameCodeGivesMatchingKeysAndAWrongOneARefusal) {
  const Pair good = Exchange("472483920", "472483920");
  EXPECT_EQ(good.check, AnswerCheck::kAccepted);
  EXPECT_EQ(good.confirm, ConfirmCheck::kConfirmed);
  // The keys cross over: what one side sends with, the other receives with. Each direction has its
  // own key.
  EXPECT_EQ(good.host.sendKey, good.joiner.receiveKey);
  EXPECT_EQ(good.host.receiveKey, good.joiner.sendKey);
  EXPECT_NE(good.host.sendKey, good.host.receiveKey);
  // A second run of the same code agrees on other keys.
  EXPECT_NE(Exchange("472483920", "472483920").host.sendKey, good.host.sendKey);

  // The codes differ in the last digit alone, so the nameplate matches and the two sides would
  // still meet on the same topics.
  const Pair wrong = Exchange("472483920", "472483921");
  EXPECT_EQ(wrong.check, AnswerCheck::kWrongCode);
  EXPECT_EQ(wrong.confirm, ConfirmCheck::kRefused);
}

TEST(Exchange, PayloadsForAnotherRunOrAlteredAreNoAnswer) {
  // Both offers use the same code and channel, so just the run tells them apart.
  const HostExchange host = StartHostExchange("472483920", RelayChannel(Topics()));
  const HostExchange other = StartHostExchange("472483920", RelayChannel(Topics()));
  auto answered = AnswerOffer("472483920", RelayChannel(Topics()), OfferPayload(other));
  ASSERT_TRUE(answered);
  EXPECT_EQ(CheckAnswer(host, answered->first).check, AnswerCheck::kNotAnswer);
  // The exchange is const, so accepting this answer leaves it unchanged and the bad payloads below
  // are checked against the same state.
  const HostOutcome accepted = CheckAnswer(other, answered->first);
  ASSERT_EQ(accepted.check, AnswerCheck::kAccepted);

  Payload badPoint = answered->first;
  // The share is the 32 bytes after one leading byte and the session id.
  std::fill(badPoint.begin() + 1 + kSessionIdBytes, badPoint.begin() + 1 + kSessionIdBytes + 32,
            0xff);  // no point of the group
  Payload shortAnswer(answered->first.begin(), answered->first.end() - 1);
  for (const Payload& p : {badPoint, shortAnswer, Payload{}, OfferPayload(other)}) {
    EXPECT_EQ(CheckAnswer(other, p).check, AnswerCheck::kNotAnswer);
  }
  Payload alteredConfirm = accepted.reply;
  // One flipped bit must give kNeither, not kRefused: damage on the way must not be reported as a
  // wrong code.
  alteredConfirm.back() ^= 1;
  EXPECT_EQ(CheckConfirm(answered->second, alteredConfirm), ConfirmCheck::kNeither);
  EXPECT_EQ(CheckConfirm(answered->second, OfferPayload(other)), ConfirmCheck::kNeither);
  EXPECT_FALSE(AnswerOffer("472483920", RelayChannel(Topics()), answered->first));
}

TEST(Sealing, OnlyTheRivalsFreshUnalteredRecordsOpen) {
  Pair p = Exchange("472483920", "472483920");
  const Payload first = SealRecord(p.host, RecordType::kLine, "SHOT C7");
  const Payload second = SealRecord(p.host, RecordType::kLine, "SHOT A1");
  const Payload third = SealRecord(p.host, RecordType::kKeepAlive);
  Payload altered = third;
  altered[altered.size() / 2] ^= 0x40;
  Payload renumbered = third;
  // Numbering starts at 0, so this record was sealed as 2 and now claims to be 1.
  renumbered[8] = 1;  // the sequence number sits in the clear, but is sealed too
  Pair strangers = Exchange("472483920", "472483920");
  const Payload foreign = SealRecord(strangers.host, RecordType::kLine, "SHOT C7");
  // Sealed before the joiner has opened anything, so it reports 0 records read; the check of
  // rivalHas further down relies on that.
  const Payload own = SealRecord(p.joiner, RecordType::kLine, "WATER");
  // A copy, so this case cannot disturb the state the other rows share.
  SealState reflected = p.joiner;  // the joiner's own record sent back to it

  const struct {
    const char* what;
    // A reference, so state carries over from row to row and their order matters. Record 1 is held
    // while 0 is awaited, then 0 releases both and 2 is awaited. The bad payloads must not use up
    // that number, or the genuine keep-alive in the last row would not open.
    SealState& reader;
    Payload payload;
    std::vector<std::string> lines;
  } cases[] = {
      {"second before first: held", p.joiner, second, {}},
      {"first: both due, in order", p.joiner, first, {"SHOT C7", "SHOT A1"}},
      {"a replay", p.joiner, first, {}},
      {"a replay of the held one", p.joiner, second, {}},
      {"an altered byte", p.joiner, altered, {}},
      {"an altered sequence number", p.joiner, renumbered, {}},
      {"another match's key", p.joiner, foreign, {}},
      {"its own record back", reflected, own, {}},
      {"garbage", p.joiner, Payload(64, 0x05), {}},
      {"a handshake payload",
       p.joiner,
       OfferPayload(StartHostExchange("1", RelayChannel(Topics()))),
       {}},
      {"the keep-alive, untouched", p.joiner, third, {""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Lines(OpenRecord(c.reader, c.payload)), c.lines) << c.what;
  }
  EXPECT_EQ(p.joiner.nextReceive, 3u);
  EXPECT_TRUE(p.joiner.held.empty());
  EXPECT_EQ(Lines(OpenRecord(p.host, own)), std::vector<std::string>{"WATER"});
  // Each record says how far its sender has read.
  EXPECT_EQ(p.host.rivalHas, 0u);
  // Sealed after the joiner has taken records 0, 1 and 2, so it carries the count 3.
  OpenRecord(p.host, SealRecord(p.joiner, RecordType::kKeepAlive));
  EXPECT_EQ(p.host.rivalHas, 3u);
}

TEST(Sealing, LengthsArePaddedAndOnlyAShortReorderingIsHeld) {
  Pair p = Exchange("472483920", "472483920");
  // Texts of 8, 5 and 6 characters must give equal sizes, so the length on the wire does not tell
  // a shot from its result.
  const std::size_t shot = SealRecord(p.host, RecordType::kLine, "SHOT C7").size();
  EXPECT_EQ(SealRecord(p.host, RecordType::kLine, "WATER").size(), shot);
  EXPECT_EQ(SealRecord(p.host, RecordType::kLine, "SUNK 3").size(), shot);
  EXPECT_EQ(SealRecord(p.host, RecordType::kLine, std::string(255, 'N')).size(), kMaxPayloadBytes);
  // Four records lost on the way: the joiner waits for the first of them.
  SealState& joiner = p.joiner;
  std::vector<Payload> ahead;
  // The four records sealed above took numbers 0 to 3 and are never delivered, so these start at
  // 4. Were the limit 8, they would be the nine records 4 to 12.
  for (std::size_t i = 0; i <= kHeldRecordsLimit; ++i) {
    ahead.push_back(SealRecord(p.host, RecordType::kLine, "HIT"));
  }
  // With a limit of 8 this delivers records 4 to 8. Nothing opens while 0 is missing, and four are
  // held: 4 to 7 fit, but 8 is already a full limit ahead of 0.
  for (std::size_t i = 0; i + 4 < ahead.size(); ++i) {
    EXPECT_TRUE(OpenRecord(joiner, ahead[i]).empty());
  }
  EXPECT_EQ(joiner.held.size(), kHeldRecordsLimit - 4);
  // Too far ahead of the record awaited: dropped, not kept.
  EXPECT_TRUE(OpenRecord(joiner, ahead.back()).empty());
  EXPECT_EQ(joiner.held.size(), kHeldRecordsLimit - 4);
}

}  // namespace

namespace {

// The test vectors docs/PROTOCOL.md gives for a direct match under code 472 483 920: another
// program must reach these bytes.
TEST(ProtocolVectors, ADirectExchangeUnderACode) {
  const std::string channel = DirectChannel("472");
  EXPECT_EQ(HexText(channel),
            "116d61727a6162656c7175696e746f72203304686f7374066a6f696e65720374637003343732");
  std::string sid(16, '\0');
  for (int i = 0; i < 16; ++i) sid[static_cast<std::size_t>(i)] = static_cast<char>(i);
  // Fixed scalars in place of random ones make the shares and all that follows repeatable. The
  // loop fills bytes 0 to 30, and byte 31 stays zero.
  CpaceScalar ya{};
  CpaceScalar yb{};
  for (int i = 0; i < 31; ++i) {
    ya[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i + 1);
    yb[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0x40 + i);
  }
  EXPECT_EQ(HexText(*CpaceGenerator("472483920", channel, sid)),
            "d64564e0aa5858e27c57eb9d165ab482a4844691a5e0385f01f6ad4d3843b575");
  const auto host = StartCpaceWith(ya, "472483920", channel, sid);
  const auto joiner = StartCpaceWith(yb, "472483920", channel, sid);
  ASSERT_TRUE(host && joiner);
  EXPECT_EQ(HexText(host->share),
            "ccd8f22f2fa6c65b8308dad712364133413bbfa74847d8df327329f764af3e02");
  EXPECT_EQ(HexText(joiner->share),
            "9c201f07535ad651fe929ddb90614229eb9bb7f07a021b0ebce61960c93dbf16");
  const auto isk = CpaceIsk(*host, true, joiner->share, sid);
  ASSERT_TRUE(isk);
  EXPECT_EQ(HexText(*isk),
            "2a502469d568e2d2de94de96971a0909ba70443a192fb1b5da7b6904edb961b3117ad701b672e9fec67ee4"
            "2e7db6eacc0c5439405ca71b98be919666202daa11");
  // Key and session id are the same in both confirmations; the share alone makes them differ.
  EXPECT_EQ(HexText(CpaceConfirmation(*isk, sid, host->share)),
            "36ee60c80844a067ea1407e36142150eda581624dc772e17681054448cc7ec9b");
  EXPECT_EQ(HexText(CpaceConfirmation(*isk, sid, joiner->share)),
            "e4e5922c00f7ecbb9c17819d9cbf8abde4696ef733fdf14c2adc3f16bc4b6950");
  SealState keys = KeysFor(Side::kHost, *isk);
  EXPECT_EQ(HexText(keys.sendKey),
            "3c649480068bbe729fd81ca83d7054916df0cb85486477b3bde8d06ce5c68b86");
  EXPECT_EQ(HexText(keys.receiveKey),
            "30baa9674610377347470cb28ca4fd6fa2b763fef10682f217b389589de073b7");
  EXPECT_EQ(HexText(keys.resumeKey),
            "c33130427645f43997b9cc636e814d8ed2381d48e409dc290f2fd104f6229515");
  // These must be fresh keys: the record's number is part of its bytes, here eight zero bytes
  // after the first one, so sealing anything earlier would change the result.
  EXPECT_EQ(HexText(SealRecord(keys, RecordType::kLine, "3 SHOT C7")),
            "050000000000000000a8690b60bc3b403ed2bbe158cdfc751e545f7289f7c4566730f17cf569e37134e39b"
            "446e149d9fbb661d41af4d1e6fec");
}

}  // namespace
