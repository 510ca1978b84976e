// The payloads a broker or a TCP stream hands over, under arbitrary bytes: as they come (the
// exchange's judges, the record opener and the resume's readers must drop them or read them
// back exactly), and as plaintexts sealed with the right key, so that the
// reading of an opened record is reached too. Whatever opens must obey the record's rules, and
// the sequence must only move forward within its window.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/protocol.h"
#include "net/seal.h"

namespace {

struct Fixture {
  RelayTopics topics{"00", "11"};
  HostExchange host = StartHostExchange("472483920", RelayChannel(topics));
  JoinerExchange joiner;
  SealState reader;
  Fixture() {
    reader.side = Side::kJoiner;
    reader.receiveKey.fill(7);
    auto answered = AnswerOffer("472483920", RelayChannel(topics), OfferPayload(host));
    if (!answered) std::abort();
    joiner = answered->second;
  }
};

// A record whose plaintext is the bytes given, sealed as the host seals with the reader's key.
Payload SealedAs(const SealState& reader, std::uint64_t seq, const std::uint8_t* text,
                 std::size_t size) {
  Payload payload(1 + 8 + size + crypto_aead_xchacha20poly1305_ietf_ABYTES);
  payload[0] = static_cast<std::uint8_t>(PayloadKind::kRecord);
  std::uint8_t nonce[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES] = {};
  for (int i = 0; i < 8; ++i) {
    payload[1 + i] = static_cast<std::uint8_t>(seq >> (56 - 8 * i));
    nonce[sizeof nonce - 8 + i] = payload[1 + i];
  }
  crypto_aead_xchacha20poly1305_ietf_encrypt(payload.data() + 9, nullptr, text, size,
                                             payload.data(), 9, nullptr, nonce,
                                             reader.receiveKey.data());
  return payload;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  SealState reader = fixture.reader;
  const Payload raw(data, data + size);
  if (CheckAnswer(fixture.host, raw).check == AnswerCheck::kAccepted) std::abort();
  if (CheckConfirm(fixture.joiner, raw) == ConfirmCheck::kConfirmed) std::abort();
  AnswerOffer("472483920", RelayChannel(fixture.topics), raw);
  if (!OpenRecord(reader, raw).empty()) std::abort();  // nobody else has the key
  if (IsReconnectNotice(reader, raw)) std::abort();    // nor the resume key
  // A resume frame reads back as it was written, and nothing else reads at all.
  if (const std::optional<Message> resume = ReadResumePayload(raw)) {
    if (ResumePayload(*resume) != raw) std::abort();
  } else if (!raw.empty() && (raw[0] == 6 || raw[0] == 7) && (size == 69 || size == 37) &&
             ((raw[0] == 6) == (size == 69))) {
    std::abort();
  }
  // The bytes as plaintexts: the first picks the sequence number, the rest is the text.
  if (size < 1) return 0;
  const std::uint64_t seq = data[0] % (kHeldRecordsLimit + 2);
  const Payload payload = SealedAs(reader, seq, data + 1, size - 1);
  for (const OpenedRecord& record : OpenRecord(reader, payload)) {
    const bool line = record.type == RecordType::kLine;
    if (line == record.line.empty() || record.line.size() > kMaxSealedLineBytes ||
        std::memchr(record.line.data(), 0, record.line.size()) != nullptr ||
        std::memchr(record.line.data(), '\n', record.line.size()) != nullptr) {
      std::abort();
    }
  }
  const bool moved = reader.nextReceive != 0 || !reader.held.empty();
  if (reader.held.size() > kHeldRecordsLimit || (payload.size() > kMaxPayloadBytes && moved)) {
    std::abort();
  }
  return 0;
}
