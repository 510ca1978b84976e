// Prints what the sealing, the exchange, fair play and the session compute, so that the page
// edition's build (over libsodium's WebAssembly build) can be held to the terminal edition's:
// lines that must be the same in both, then the result of a whole exchange and sealed records
// between two sides in this one program, which must say "ok" in each. With "host" or "join" it
// is one side of an exchange with the other program over its standard input and output, so that
// a page can be held to meet a terminal program: it ends with status 0 once a record has gone
// each way.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include <sodium.h>

#include "net/cpace.h"
#include "net/fair_play.h"
#include "net/seal.h"
#include "net/session.h"

namespace {

std::string Hex(const std::uint8_t* bytes, std::size_t size) {
  std::string text;
  char pair[3];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

// SHA-512 of "abc" at once, and of 300 bytes in pieces that cross its blocks of 128: the page's
// state goes to the library and back at each piece.
void PrintSha512() {
  std::uint8_t digest[crypto_hash_sha512_BYTES];
  crypto_hash_sha512(digest, reinterpret_cast<const std::uint8_t*>("abc"), 3);
  std::printf("sha512 abc %s\n", Hex(digest, sizeof digest).c_str());
  std::uint8_t bytes[300];
  for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  crypto_hash_sha512_state state;
  crypto_hash_sha512_init(&state);
  crypto_hash_sha512_update(&state, bytes, 1);
  crypto_hash_sha512_update(&state, bytes + 1, 127);
  crypto_hash_sha512_update(&state, bytes + 128, sizeof bytes - 128);
  crypto_hash_sha512_final(&state, digest);
  std::printf("sha512 pieces %s\n", Hex(digest, sizeof digest).c_str());
  std::uint8_t whole[crypto_hash_sha512_BYTES];
  crypto_hash_sha512(whole, bytes, sizeof bytes);
  std::printf("sha512 pieces as one %s\n",
              sodium_memcmp(digest, whole, sizeof whole) == 0 ? "ok" : "FAILED");
}

std::string Bin(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return bytes;
}

// CPace on the inputs of draft-irtf-cfrg-cpace's vectors for CPACE-RISTR255-SHA512: the
// generator, both shares from the draft's scalars, the ISK as each side sees it and a side's
// key confirmation; then a run of two fresh sides, which must agree.
void PrintCpace() {
  const std::string prs = "Password";
  const std::string ci = Bin("0b415f696e69746961746f720b425f726573706f6e646572");
  const std::string sid = Bin("7e4b4791d6a8ef019b936c79fb7f2c57");
  const std::optional<CpaceShare> generator = CpaceGenerator(prs, ci, sid);
  std::printf("cpace generator %s\n", generator ? Hex(generator->data(), 32).c_str() : "-");
  CpaceScalar ya;
  CpaceScalar yb;
  const std::string aBytes = Bin("da3d23700a9e5699258aef94dc060dfda5ebb61f02a5ea77fad53f4ff0976d08");
  const std::string bBytes = Bin("d2316b454718c35362d83d69df6320f38578ed5984651435e2949762d900b80d");
  std::copy(aBytes.begin(), aBytes.end(), ya.begin());
  std::copy(bBytes.begin(), bBytes.end(), yb.begin());
  const std::optional<CpaceParty> a = StartCpaceWith(ya, prs, ci, sid);
  const std::optional<CpaceParty> b = StartCpaceWith(yb, prs, ci, sid);
  if (!a || !b) {
    std::printf("cpace shares FAILED\n");
    return;
  }
  std::printf("cpace Ya %s\ncpace Yb %s\n", Hex(a->share.data(), 32).c_str(),
              Hex(b->share.data(), 32).c_str());
  const std::optional<CpaceKey> fromA = CpaceIsk(*a, true, b->share, sid, "ADa", "ADb");
  const std::optional<CpaceKey> fromB = CpaceIsk(*b, false, a->share, sid, "ADa", "ADb");
  std::printf("cpace ISK %s %s\n", fromA ? Hex(fromA->data(), 64).c_str() : "-",
              fromB ? Hex(fromB->data(), 64).c_str() : "-");
  if (fromA) {
    const CpaceMac tag = CpaceConfirmation(*fromA, sid, a->share, "ADa");
    std::printf("cpace confirmation %s\n", Hex(tag.data(), tag.size()).c_str());
  }
  const std::optional<CpaceParty> fresh = StartCpace("483920", "place", sid);
  const std::optional<CpaceParty> other = StartCpace("483920", "place", sid);
  const auto keyA = fresh && other ? CpaceIsk(*fresh, true, other->share, sid) : std::nullopt;
  const auto keyB = fresh && other ? CpaceIsk(*other, false, fresh->share, sid) : std::nullopt;
  std::printf("cpace fresh run %s\n", keyA && keyB && *keyA == *keyB ? "ok" : "FAILED");
}

// The lines fixed by their inputs alone.
void PrintFixed() {
  const std::optional<RelayTopics> topics = DeriveTopics("123", 493000);
  std::printf("topics %s %s\n", topics ? topics->fromHost.c_str() : "-",
              topics ? topics->fromJoiner.c_str() : "-");
  // A CPace run with fixed scalars: the share and the ISK the page must reach too.
  CpaceScalar ya{};
  CpaceScalar yb{};
  for (std::size_t i = 0; i < ya.size(); ++i) {
    ya[i] = static_cast<std::uint8_t>(i + 1);
    yb[i] = static_cast<std::uint8_t>(2 * i + 3);
  }
  ya[31] = yb[31] = 0;
  const auto a = StartCpaceWith(ya, "Password", "channel", "session id");
  const auto b = StartCpaceWith(yb, "Password", "channel", "session id");
  const auto isk = a && b ? CpaceIsk(*a, true, b->share, "session id") : std::nullopt;
  std::printf("cpace %s %s\n", a ? Hex(a->share.data(), a->share.size()).c_str() : "-",
              isk ? Hex(isk->data(), isk->size()).c_str() : "-");
  Digest salt;
  salt.fill(7);
  const Digest commitment = CommitToFleet(Board{}, salt);
  std::printf("commitment %s\n", Hex(commitment.data(), commitment.size()).c_str());
  SealState keys;
  keys.sendKey.fill(1);
  keys.receiveKey.fill(2);
  const Payload record = SealRecord(keys, RecordType::kLine, "DISPARO 3 4");
  std::printf("record %s\n", Hex(record.data(), record.size()).c_str());
  Digest secret;
  secret.fill(9);
  SessionRecord session = NewSession(secret);
  std::printf("resume %s\n", FormatMessage(ResumeRequest(session, salt)).c_str());
}

// One exchange with the right code, one with a wrong one, and records both ways.
void PrintExchange() {
  const RelayTopics topics = *DeriveTopics("654", 493001);
  const HostExchange host = StartHostExchange("654321987", RelayChannel(topics));
  const auto answered = AnswerOffer("654321987", RelayChannel(topics), OfferPayload(host));
  const HostOutcome outcome = answered ? CheckAnswer(host, answered->first) : HostOutcome{};
  const bool agreed = outcome.check == AnswerCheck::kAccepted &&
                      CheckConfirm(answered->second, outcome.reply) == ConfirmCheck::kConfirmed;
  std::printf("exchange %s\n", agreed ? "ok" : "FAILED");

  const HostExchange other = StartHostExchange("654321987", RelayChannel(topics));
  const auto guessed = AnswerOffer("111111111", RelayChannel(topics), OfferPayload(other));
  const HostOutcome refused = guessed ? CheckAnswer(other, guessed->first) : HostOutcome{};
  const bool told = refused.check == AnswerCheck::kWrongCode &&
                    CheckConfirm(guessed->second, refused.reply) == ConfirmCheck::kRefused;
  std::printf("wrong code %s\n", told ? "ok" : "FAILED");
  if (!agreed) return;

  SealState hostKeys = outcome.keys;
  SealState joinerKeys = answered->second.keys;
  Payload sealed = SealRecord(hostKeys, RecordType::kLine, "AGUA");
  Payload tampered = sealed;
  tampered.back() ^= 1;
  const bool spoiled = OpenRecord(joinerKeys, tampered).empty();
  const std::vector<OpenedRecord> opened = OpenRecord(joinerKeys, sealed);
  const std::vector<OpenedRecord> back =
      OpenRecord(hostKeys, SealRecord(joinerKeys, RecordType::kLine, "TOCADO"));
  const bool carried = spoiled && opened.size() == 1 && opened[0].line == "AGUA" &&
                       back.size() == 1 && back[0].line == "TOCADO";
  std::printf("records %s\n", carried ? "ok" : "FAILED");
}

// Writes one payload as a word and hex digits on a line of its own.
void Say(const char* word, const Payload& payload) {
  std::printf("%s %s\n", word, Hex(payload.data(), payload.size()).c_str());
  std::fflush(stdout);
}

// Reads the next line, which must be `word` and hex digits; none for anything else.
std::optional<Payload> Hear(std::string_view word) {
  std::string line;
  if (!std::getline(std::cin, line) || line.size() <= word.size() + 1 ||
      line.compare(0, word.size(), word) != 0 || line[word.size()] != ' ') {
    return std::nullopt;
  }
  const std::string_view digits = std::string_view(line).substr(word.size() + 1);
  if (digits.size() % 2 != 0 || digits.size() > 2 * kMaxPayloadBytes) return std::nullopt;
  Payload payload;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    unsigned value = 0;
    if (std::sscanf(std::string(digits.substr(i, 2)).c_str(), "%2x", &value) != 1) {
      return std::nullopt;
    }
    payload.push_back(static_cast<std::uint8_t>(value));
  }
  return payload;
}

// The one line a record opened to, if it opened to exactly one.
std::optional<std::string> OpenedLine(SealState& keys, const std::optional<Payload>& payload) {
  if (!payload) return std::nullopt;
  const std::vector<OpenedRecord> opened = OpenRecord(keys, *payload);
  if (opened.size() != 1 || opened[0].type != RecordType::kLine) return std::nullopt;
  return opened[0].line;
}

// The host's side against another program: offer, judge the answer, a record each way.
int Host(const RelayTopics& topics) {
  const HostExchange host = StartHostExchange("654321987", RelayChannel(topics));
  Say("offer", OfferPayload(host));
  const std::optional<Payload> answer = Hear("answer");
  if (!answer) return 1;
  HostOutcome outcome = CheckAnswer(host, *answer);
  if (outcome.check != AnswerCheck::kAccepted) return 1;
  Say("confirm", outcome.reply);
  Say("record", SealRecord(outcome.keys, RecordType::kLine, "AGUA"));
  return OpenedLine(outcome.keys, Hear("record")) == "TOCADO" ? 0 : 1;
}

// The joiner's side against another program.
int Join(const RelayTopics& topics) {
  const std::optional<Payload> offer = Hear("offer");
  if (!offer) return 1;
  auto answered = AnswerOffer("654321987", RelayChannel(topics), *offer);
  if (!answered) return 1;
  Say("answer", answered->first);
  const std::optional<Payload> confirm = Hear("confirm");
  if (!confirm || CheckConfirm(answered->second, *confirm) != ConfirmCheck::kConfirmed) return 1;
  SealState& keys = answered->second.keys;
  if (OpenedLine(keys, Hear("record")) != "AGUA") return 1;
  Say("record", SealRecord(keys, RecordType::kLine, "TOCADO"));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "host" || mode == "join") {
    const std::optional<RelayTopics> topics = DeriveTopics("654", 493001);
    if (!topics) return 1;
    return mode == "host" ? Host(*topics) : Join(*topics);
  }
  PrintSha512();
  PrintCpace();
  PrintFixed();
  PrintExchange();
}
