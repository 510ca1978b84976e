/*
 * Translates between Message values and the text lines of the wire, and cuts those lines out of a
 * stream of received bytes. Incoming bytes pass through TakeLine, which removes the newline, then
 * ParseMessage, which splits the line, takes off a leading sequence number, finds the kind by its
 * word and lets ParseFields read the rest. FormatMessage goes the other way and adds the newline.
 * Both directions share kWords and IsSequenced, so a change to either alters what is written and
 * what is accepted together. Parsing is strict: a line that departs from the expected form gives
 * no message at all.
 */
#include "net/protocol.h"

#include <algorithm>
#include <vector>

namespace {

// The first word of each kind's line, indexed by MessageKind.
constexpr std::string_view kWords[] = {"HELLO", "WELCOME", "WRONGCODE", "VERSION", "NAME",
                                       "COMMIT", "SHOT", "WATER", "HIT", "SUNK", "PING",
                                       "REVEAL", "AGAIN", "BYE", "RESUME", "RESUMED"};
constexpr std::size_t kFleetDigits = kBoardSize * kBoardSize;
// Three digits at most, which is also the longest text SmallNumber reads.
constexpr int kMaxVersion = 999;

constexpr char kHexDigits[] = "0123456789abcdef";

// Two digits per byte, high half first: 0xAF becomes "af". The loop variable is unsigned because a
// negative char would index before the start of kHexDigits.
std::string Hex(std::string_view bytes) {
  std::string text;
  for (unsigned char byte : bytes) {
    text += kHexDigits[byte >> 4];
    text += kHexDigits[byte & 15];
  }
  return text;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // upper case is refused too: one spelling per value
}

// Lower-case hexadecimal of an even length into bytes; nullopt on any other character.
std::optional<std::string> Unhex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // "4a" gives 4 * 16 + 10 = 74.
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

// Accepts exactly two hex digits per digest byte, 64 for 32 bytes, and leaves `digest` untouched
// when it refuses.
bool UnhexDigest(std::string_view text, Digest& digest) {
  const std::optional<std::string> bytes = Unhex(text);
  if (!bytes || bytes->size() != kDigestBytes) return false;
  for (std::size_t i = 0; i < kDigestBytes; ++i) digest[i] = static_cast<std::uint8_t>((*bytes)[i]);
  return true;
}

// Gives a view, not a copy: it is valid only while `digest` lives.
std::string_view DigestBytes(const Digest& digest) {
  return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// A decimal number from `low` to `high` with no sign and no leading zero.
std::optional<int> SmallNumber(std::string_view text, int low, int high) {
  // The length limit keeps the sum below at 999 or less, so it cannot overflow. "0" passes the
  // leading-zero test, "07" does not.
  if (!AllDigits(text) || text.size() > 3 || (text.size() > 1 && text[0] == '0')) {
    return std::nullopt;
  }
  int value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  if (value < low || value > high) return std::nullopt;
  return value;
}

// A decimal number from 0 to kMaxSequence with no sign and no leading zero.
std::optional<std::uint32_t> CountNumber(std::string_view text) {
  // Nine digits reach 999,999,999 at most, which fits in 32 bits; a tenth digit could overflow.
  if (!AllDigits(text) || text.size() > 9 || (text.size() > 1 && text[0] == '0')) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  for (char c : text) value = value * 10 + static_cast<std::uint32_t>(c - '0');
  return value;
}

// The fleet's cells row by row, one digit each: the code of an unshot cell.
std::string FleetDigits(const Board& fleet) {
  // One digit per cell works only for codes below 10, so shots must be taken off the fleet first.
  std::string text;
  for (const auto& row : fleet.cells)
    for (CellCode code : row) text += static_cast<char>('0' + code);
  return text;
}

// Checks only the length and each digit; whether the ships obey the rules is for FleetObeysRules.
// A refusal midway leaves `fleet` partly filled, which does no harm in ParseMessage because it
// drops the whole message.
bool ParseFleet(std::string_view text, Board& fleet) {
  if (text.size() != kFleetDigits) return false;
  for (std::size_t i = 0; i < kFleetDigits; ++i) {
    const char c = text[i];
    if (c < '0' || c > '8' || c == '5') return false;
    // Digit 37 goes to row index 3, column index 7.
    fleet.cells[i / kBoardSize][i % kBoardSize] = static_cast<CellCode>(c - '0');
  }
  return true;
}

// "A1" to "J10".
bool ParseCell(std::string_view text, std::uint8_t& row, std::uint8_t& column) {
  if (text.size() < 2 || text[0] < 'A' || text[0] > 'J') return false;
  // "J10" gives row 10, column 10; "A0", "A01" and "A11" are refused.
  const std::optional<int> number = SmallNumber(text.substr(1), 1, kBoardSize);
  if (!number) return false;
  row = static_cast<std::uint8_t>(text[0] - 'A' + 1);
  column = static_cast<std::uint8_t>(*number);
  return true;
}

// Splits at single blanks; an empty field (two blanks, a blank at either end) refuses the line.
std::optional<std::vector<std::string_view>> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t blank = line.find(' ', start);
    // After a trailing blank, `start` equals the line's size; substr allows that and gives an
    // empty field, which is then refused. The fields are views into `line` and must not outlive
    // it.
    const std::string_view field = line.substr(start, blank == std::string_view::npos
                                                          ? std::string_view::npos
                                                          : blank - start);
    if (field.empty()) return std::nullopt;
    fields.push_back(field);
    if (blank == std::string_view::npos) return fields;
    start = blank + 1;
  }
}

// The fields after the word, read by the kind; false when they do not fit it.
bool ParseFields(Message& message, const std::vector<std::string_view>& f) {
  // Cannot wrap below zero: ParseMessage passes on at least the word itself.
  const std::size_t n = f.size() - 1;  // fields after the word
  switch (message.kind) {
    case MessageKind::kHello: {
      if (n != 2) return false;
      const std::optional<int> version = SmallNumber(f[1], 1, kMaxVersion);
      // The code stays text, so leading zeros count: "004217" is a full code, "4217" is not.
      if (!version || f[2].size() != kMatchCodeDigits || !AllDigits(f[2])) return false;
      message.version = *version;
      message.code = std::string(f[2]);
      return true;
    }
    case MessageKind::kWelcome: {
      if (n != 2) return false;
      const std::optional<int> version = SmallNumber(f[1], 1, kMaxVersion);
      if (!version) return false;
      message.version = *version;
      return UnhexDigest(f[2], message.digest);
    }
    case MessageKind::kVersion: {
      if (n != 1) return false;
      const std::optional<int> version = SmallNumber(f[1], 1, kMaxVersion);
      if (!version) return false;
      message.version = *version;
      return true;
    }
    case MessageKind::kName: {
      // FormatMessage leaves the field out for an empty name, since a blank with nothing after it
      // would make Fields refuse the line.
      if (n == 0) return true;  // an empty name
      if (n != 1 || f[1].size() > 2 * kNameLength) return false;
      // Names travel as hex because a raw blank would split the field and a byte outside printable
      // ASCII would have the line refused.
      const std::optional<std::string> name = Unhex(f[1]);
      if (!name) return false;
      message.name = *name;
      return true;
    }
    case MessageKind::kCommit:
      return n == 1 && UnhexDigest(f[1], message.digest);
    case MessageKind::kShot:
      return n == 1 && ParseCell(f[1], message.row, message.column);
    case MessageKind::kSunk: {
      if (n != 1) return false;
      const std::optional<int> shipClass = SmallNumber(f[1], Lancha, PortaAviones);
      if (!shipClass) return false;
      message.shipClass = static_cast<std::uint8_t>(*shipClass);
      return true;
    }
    case MessageKind::kReveal:
      return n == 2 && UnhexDigest(f[1], message.digest) && ParseFleet(f[2], message.fleet);
    case MessageKind::kAgain:
      if (n != 1 || (f[1] != "YES" && f[1] != "NO")) return false;
      message.yes = f[1] == "YES";
      return true;
    case MessageKind::kPing: {
      // Zero is valid as an acknowledgement, unlike as a sequence number.
      const std::optional<std::uint32_t> ack = n == 1 ? CountNumber(f[1]) : std::nullopt;
      if (!ack) return false;
      message.ack = *ack;
      return true;
    }
    case MessageKind::kResume: {
      if (n != 3 || !UnhexDigest(f[1], message.digest)) return false;
      const std::optional<std::uint32_t> ack = CountNumber(f[2]);
      if (!ack) return false;
      message.ack = *ack;
      return UnhexDigest(f[3], message.proof);
    }
    case MessageKind::kResumed: {
      if (n != 2) return false;
      const std::optional<std::uint32_t> ack = CountNumber(f[1]);
      if (!ack) return false;
      message.ack = *ack;
      return UnhexDigest(f[2], message.proof);
    }
    // These kinds are the bare word; anything after it refuses the line.
    case MessageKind::kWrongCode:
    case MessageKind::kWater:
    case MessageKind::kHit:
    case MessageKind::kBye:
      return n == 0;
  }
  return false;
}

}  // namespace

// Decides for both FormatMessage and ParseMessage whether a number leads the line. A new kind
// counts as numbered unless it is added to the list here.
bool IsSequenced(MessageKind kind) {
  switch (kind) {
    case MessageKind::kHello:
    case MessageKind::kWelcome:
    case MessageKind::kWrongCode:
    case MessageKind::kVersion:
    case MessageKind::kPing:
    case MessageKind::kResume:
    case MessageKind::kResumed:
      return false;
    default:
      return true;
  }
}

std::string FormatMessage(const Message& m) {
  std::string line;
  // The sequence must be set to 1 or more beforehand, as ParseMessage refuses 0. Shot B3 with
  // sequence 7 becomes "7 SHOT B3".
  if (IsSequenced(m.kind)) line = std::to_string(m.sequence) + " ";
  line += kWords[static_cast<int>(m.kind)];
  switch (m.kind) {
    case MessageKind::kHello:
      line += " " + std::to_string(m.version) + " " + m.code;
      break;
    case MessageKind::kWelcome:
      line += " " + std::to_string(m.version) + " " + Hex(DigestBytes(m.digest));
      break;
    case MessageKind::kPing:
      line += " " + std::to_string(m.ack);
      break;
    case MessageKind::kResume:
      line += " " + Hex(DigestBytes(m.digest)) + " " + std::to_string(m.ack) + " " +
              Hex(DigestBytes(m.proof));
      break;
    case MessageKind::kResumed:
      line += " " + std::to_string(m.ack) + " " + Hex(DigestBytes(m.proof));
      break;
    case MessageKind::kVersion:
      line += " " + std::to_string(m.version);
      break;
    case MessageKind::kName:
      // Cut to kNameLength bytes before encoding, so the field never exceeds the 2 * kNameLength
      // digits ParseFields takes.
      if (!m.name.empty()) line += " " + Hex(std::string_view(m.name).substr(0, kNameLength));
      break;
    case MessageKind::kCommit:
      line += " " + Hex(DigestBytes(m.digest));
      break;
    case MessageKind::kShot:
      line += " ";
      // The sum is an int; without the cast to char the row letter could not be relied on as text.
      // Row 2 gives 'B'.
      line += static_cast<char>('A' + m.row - 1);
      line += std::to_string(m.column);
      break;
    case MessageKind::kSunk:
      line += " " + std::to_string(m.shipClass);
      break;
    case MessageKind::kReveal:
      line += " " + Hex(DigestBytes(m.digest)) + " " + FleetDigits(m.fleet);
      break;
    case MessageKind::kAgain:
      line += m.yes ? " YES" : " NO";
      break;
    default:
      break;
  }
  return line + "\n";
}

std::optional<Message> ParseMessage(std::string_view line) {
  // The line comes without its newline, so 1 is added to apply the same limit as TakeLine.
  if (line.size() + 1 > kMaxLineBytes) return std::nullopt;
  for (char c : line)
    if (c < 0x20 || c > 0x7E) return std::nullopt;  // printable ASCII only: no CR, no NUL
  std::optional<std::vector<std::string_view>> fields = Fields(line);
  if (!fields) return std::nullopt;
  std::uint32_t sequence = 0;
  // No word in kWords begins with a digit, so the first character tells whether a number leads.
  // Reading it needs no length check because Fields never returns an empty field.
  if ((*fields)[0][0] >= '0' && (*fields)[0][0] <= '9') {
    const std::optional<std::uint32_t> number = CountNumber((*fields)[0]);
    // Zero is refused because `sequence` uses it below to mean that no number came. A number
    // standing alone is refused too, or the erase would leave no word to read.
    if (!number || *number == 0 || fields->size() < 2) return std::nullopt;
    sequence = *number;
    fields->erase(fields->begin());
  }
  // The position in kWords is the kind's value, so its order must follow MessageKind.
  for (std::size_t k = 0; k < std::size(kWords); ++k) {
    if ((*fields)[0] != kWords[k]) continue;
    Message message;
    message.kind = static_cast<MessageKind>(k);
    // A sequence number comes exactly before the kinds that carry one.
    if ((sequence != 0) != IsSequenced(message.kind)) return std::nullopt;
    message.sequence = sequence;
    if (!ParseFields(message, *fields)) return std::nullopt;
    return message;
  }
  return std::nullopt;
}

// Takes at most one line per call, so a caller with several waiting must call again until it gets
// something other than kLine. Without a line, both strings stay as they were.
LineCut TakeLine(std::string& received, std::string& line) {
  const std::size_t end = received.find('\n');
  if (end == std::string::npos || end >= kMaxLineBytes) {
    // With no newline found, `end` is npos, the largest value, so min picks the bytes received so
    // far. A sender that never ends its line is thus caught as soon as the limit is reached,
    // without waiting for a newline.
    const bool overlong = std::min(end, received.size()) >= kMaxLineBytes;
    return overlong ? LineCut::kOverlong : LineCut::kIncomplete;
  }
  line.assign(received, 0, end);
  // Removes the newline too; the bytes after it stay as the start of the next line.
  received.erase(0, end + 1);
  return LineCut::kLine;
}

// Sets the kind alone. For a numbered kind the sequence must still be filled in before
// FormatMessage.
Message OfKind(MessageKind kind) {
  Message message;
  message.kind = kind;
  return message;
}

// Row and column count from 1 and are not checked here: row 11 would be written as 'K', which
// ParseCell refuses.
Message ShotMessage(int row, int column) {
  Message message = OfKind(MessageKind::kShot);
  message.row = static_cast<std::uint8_t>(row);
  message.column = static_cast<std::uint8_t>(column);
  return message;
}

// The class must lie between Lancha and PortaAviones, or ParseFields refuses the line at the other
// end.
Message SunkMessage(int shipClass) {
  Message message = OfKind(MessageKind::kSunk);
  message.shipClass = static_cast<std::uint8_t>(shipClass);
  return message;
}

Message AgainMessage(bool yes) {
  Message message = OfKind(MessageKind::kAgain);
  message.yes = yes;
  return message;
}
