// The messages two programs exchange over the network, one text line each, and their strict
// reading. Formatting and parsing only: no sockets, no screen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/match_code.h"
#include "rules/fleet_model.h"

inline constexpr int kProtocolVersion = 3;
inline constexpr std::size_t kMaxLineBytes = 256;  // a whole line, its line feed included
inline constexpr std::size_t kDigestBytes = 32;  // a SHA-256 digest, and a salt of the same size

inline constexpr std::uint32_t kMaxSequence = 999999999;  // sequence numbers have nine digits at most

using Digest = std::array<std::uint8_t, kDigestBytes>;

enum class MessageKind : std::uint8_t {
  kHello,      // joiner's first line: version and match code
  kWelcome,    // host: the first sealed line; says its version
  kWrongCode,  // host: the code is wrong; the host closes the link
  kVersion,    // host: it speaks another version (given); the host closes the link
  kName,       // the player's name, 0-16 code page 437 bytes
  kCommit,     // the commitment to the fleet just placed
  kShot,       // a shot at a cell of the receiver's fleet
  kWater,      // answers to a shot
  kHit,
  kSunk,       // ... with the class of the ship sunk
  kPing,       // keep-alive: the sender is still there
  kReveal,     // at the end of a match: the salt and the fleet
  kAgain,      // the answer to the play-again question
  kBye,        // the sender leaves and closes the link
  kResume,     // joiner, on a new connection after a drop: the session's proof and acknowledgement
  kResumed,    // host: the resume is good; its own proof and acknowledgement
};

// True for the kinds that carry a sequence number: everything the match says, as against the
// join, the resume and the keep-alive.
bool IsSequenced(MessageKind kind);

// One message; only the fields of its kind mean anything.
struct Message {
  MessageKind kind = MessageKind::kPing;
  std::uint32_t sequence = 0;      // sequenced kinds: 1-kMaxSequence, the sender's count
  std::uint32_t ack = 0;           // kPing, kResume, kResumed: the last sequence number received
  int version = kProtocolVersion;  // kHello, kWelcome, kVersion: 1-999
  std::string code;                // kHello: six digits
  std::string name;                // kName: 0-16 bytes, any values (shown as glyphs)
  Digest digest{};                 // kCommit: the commitment; kReveal: the salt;
                                   // kWelcome: 32 random bytes, unused; kResume: a fresh nonce
  Digest proof{};                  // kResume, kResumed: the keyed hash that proves the secret
  Board fleet;                     // kReveal: codes 0-8 (never 5), no shots
  std::uint8_t row = 0;            // kShot: 1-10 (A-J)
  std::uint8_t column = 0;         // kShot: 1-10
  std::uint8_t shipClass = 0;      // kSunk: 1-4
  bool yes = false;                // kAgain
};

// The line of a message, line feed included; never longer than kMaxLineBytes.
std::string FormatMessage(const Message& message);
// Reads one line (without its line feed) strictly: a sequence number before the word exactly when
// the kind is sequenced, one known word, single blanks between fields, nothing before or after;
// anything else gives no message.
std::optional<Message> ParseMessage(std::string_view line);

enum class LineCut : std::uint8_t {
  kLine,        // a whole line was taken
  kIncomplete,  // no line feed yet, and room for more
  kOverlong,    // kMaxLineBytes bytes and still no line feed: the sender breaks the rules
};
// Takes the first whole line off the bytes received so far, without its line feed.
LineCut TakeLine(std::string& received, std::string& line);

// Message constructors for the kinds the match sends.
Message ShotMessage(int row, int column);
Message SunkMessage(int shipClass);
Message AgainMessage(bool yes);
Message OfKind(MessageKind kind);
