#include "net/seal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kHour = 493000;  // an hour in the year 2026

const RelayTopics& Topics() {
  static const RelayTopics topics = *DeriveTopics("472483920", kHour);
  return topics;
}

// Both sides after an exchange with the codes given; empty keys when it did not succeed.
struct Pair {
  AnswerCheck check = AnswerCheck::kNotAnswer;
  ConfirmCheck confirm = ConfirmCheck::kNeither;
  SealState host;
  SealState joiner;
};
Pair Exchange(const std::string& hostCode, const std::string& joinerCode) {
  const HostExchange host = StartHostExchange(hostCode, Topics());
  auto answered = AnswerOffer(joinerCode, Topics(), OfferPayload(host));
  EXPECT_TRUE(answered);
  const HostOutcome outcome = CheckAnswer(host, answered->first);
  return {outcome.check, CheckConfirm(answered->second, outcome.reply), outcome.keys,
          answered->second.keys};
}

std::vector<std::string> Lines(const std::vector<OpenedRecord>& records) {
  std::vector<std::string> lines;
  lines.reserve(records.size());
  for (const OpenedRecord& r : records) lines.push_back(r.line);
  return lines;
}

TEST(Topics, DependOnCodeAndHourAndHideTheCode) {
  const RelayTopics& t = Topics();
  EXPECT_EQ(t.fromHost.size(), 32u);
  EXPECT_EQ(t.fromHost.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(t.fromHost, t.fromJoiner);
  EXPECT_EQ(t.fromHost.find("472483920"), std::string::npos);
  EXPECT_EQ(DeriveTopics("472483920", kHour)->fromHost, t.fromHost);
  // Another program must reach the same topics: the derivation is pinned.
  EXPECT_EQ(t.fromHost, "62d3327bcee4a35f233799d9e19e9b01");
  const struct {
    const char* code;
    std::uint64_t hour;
  } others[] = {{"472483921", kHour}, {"472483920", kHour + 1}, {"000000000", kHour}};
  for (const auto& other : others) {
    const std::optional<RelayTopics> o = DeriveTopics(other.code, other.hour);
    ASSERT_TRUE(o) << other.code;
    EXPECT_NE(o->fromHost, t.fromHost) << other.code << " " << other.hour;
    EXPECT_NE(o->fromJoiner, t.fromJoiner) << other.code << " " << other.hour;
  }
  for (const char* bad : {"", "47248392", "4724839200", "47248392a", " 47248392"}) {
    EXPECT_FALSE(DeriveTopics(bad, kHour)) << bad;
  }
  EXPECT_EQ(TopicWindow(3599), 0u);
  EXPECT_EQ(TopicWindow(3600), 1u);
  EXPECT_EQ(TopicWindow(-5), 0u);
}

TEST(Exchange, TheSameCodeGivesMatchingKeysAndAWrongOneARefusal) {
  const Pair good = Exchange("472483920", "472483920");
  EXPECT_EQ(good.check, AnswerCheck::kAccepted);
  EXPECT_EQ(good.confirm, ConfirmCheck::kConfirmed);
  EXPECT_EQ(good.host.sendKey, good.joiner.receiveKey);
  EXPECT_EQ(good.host.receiveKey, good.joiner.sendKey);
  EXPECT_NE(good.host.sendKey, good.host.receiveKey);
  // A second run of the same code agrees on other keys.
  EXPECT_NE(Exchange("472483920", "472483920").host.sendKey, good.host.sendKey);

  const Pair wrong = Exchange("472483920", "472483921");
  EXPECT_EQ(wrong.check, AnswerCheck::kWrongCode);
  EXPECT_EQ(wrong.confirm, ConfirmCheck::kRefused);
}

TEST(Exchange, PayloadsForAnotherRunOrAlteredAreNoAnswer) {
  const HostExchange host = StartHostExchange("472483920", Topics());
  const HostExchange other = StartHostExchange("472483920", Topics());
  auto answered = AnswerOffer("472483920", Topics(), OfferPayload(other));
  ASSERT_TRUE(answered);
  EXPECT_EQ(CheckAnswer(host, answered->first).check, AnswerCheck::kNotAnswer);
  const HostOutcome accepted = CheckAnswer(other, answered->first);
  ASSERT_EQ(accepted.check, AnswerCheck::kAccepted);

  Payload badPoint = answered->first;
  std::fill(badPoint.begin() + 1 + kSessionIdBytes, badPoint.begin() + 1 + kSessionIdBytes + 32,
            0xff);  // no point of the group
  Payload shortAnswer(answered->first.begin(), answered->first.end() - 1);
  for (const Payload& p : {badPoint, shortAnswer, Payload{}, OfferPayload(other)}) {
    EXPECT_EQ(CheckAnswer(other, p).check, AnswerCheck::kNotAnswer);
  }
  Payload alteredConfirm = accepted.reply;
  alteredConfirm.back() ^= 1;
  EXPECT_EQ(CheckConfirm(answered->second, alteredConfirm), ConfirmCheck::kNeither);
  EXPECT_EQ(CheckConfirm(answered->second, OfferPayload(other)), ConfirmCheck::kNeither);
  EXPECT_FALSE(AnswerOffer("472483920", Topics(), answered->first));
}

TEST(Sealing, OnlyTheRivalsFreshUnalteredRecordsOpen) {
  Pair p = Exchange("472483920", "472483920");
  const Payload first = SealRecord(p.host, RecordType::kLine, "SHOT C7");
  const Payload second = SealRecord(p.host, RecordType::kLine, "SHOT A1");
  const Payload third = SealRecord(p.host, RecordType::kKeepAlive);
  Payload altered = third;
  altered[altered.size() / 2] ^= 0x40;
  Payload renumbered = third;
  renumbered[8] = 1;  // the sequence number sits in the clear, but is sealed too
  Pair strangers = Exchange("472483920", "472483920");
  const Payload foreign = SealRecord(strangers.host, RecordType::kLine, "SHOT C7");
  const Payload own = SealRecord(p.joiner, RecordType::kLine, "WATER");
  SealState reflected = p.joiner;  // the joiner's own record sent back to it

  const struct {
    const char* what;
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
      {"a handshake payload", p.joiner, OfferPayload(StartHostExchange("1", Topics())), {}},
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
  OpenRecord(p.host, SealRecord(p.joiner, RecordType::kKeepAlive));
  EXPECT_EQ(p.host.rivalHas, 3u);
}

TEST(Sealing, LengthsArePaddedAndOnlyAShortReorderingIsHeld) {
  Pair p = Exchange("472483920", "472483920");
  const std::size_t shot = SealRecord(p.host, RecordType::kLine, "SHOT C7").size();
  EXPECT_EQ(SealRecord(p.host, RecordType::kLine, "WATER").size(), shot);
  EXPECT_EQ(SealRecord(p.host, RecordType::kLine, "SUNK 3").size(), shot);
  EXPECT_EQ(SealRecord(p.host, RecordType::kLine, std::string(255, 'N')).size(), kMaxPayloadBytes);
  // Four records lost on the way: the joiner waits for the first of them.
  SealState& joiner = p.joiner;
  std::vector<Payload> ahead;
  for (std::size_t i = 0; i <= kHeldRecordsLimit; ++i) {
    ahead.push_back(SealRecord(p.host, RecordType::kLine, "HIT"));
  }
  for (std::size_t i = 0; i + 4 < ahead.size(); ++i) {
    EXPECT_TRUE(OpenRecord(joiner, ahead[i]).empty());
  }
  EXPECT_EQ(joiner.held.size(), kHeldRecordsLimit - 4);
  // Too far ahead of the record awaited: dropped, not kept.
  EXPECT_TRUE(OpenRecord(joiner, ahead.back()).empty());
  EXPECT_EQ(joiner.held.size(), kHeldRecordsLimit - 4);
}

}  // namespace
