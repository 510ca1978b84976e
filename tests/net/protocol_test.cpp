/*
 * Checks the text protocol at its two layers. TakeLine cuts received bytes into lines without
 * judging their content, and ParseMessage turns one line, without its line feed, into a Message or
 * refuses it whole. FormatMessage goes the other way and adds the line feed, so the round trips
 * here add or strip that one byte.
 */
#include "net/protocol.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fleet_keys.h"

namespace {

// Round brackets matter: with braces this would be a string of two characters. As a digest it is
// 32 bytes of 0xaa.
const std::string kHex64(64, 'a');
const std::string kFleet(100, '0');

// Lines that parse, and come back the same when formatted again.
TEST(Protocol, GoodLinesReadAndFormatBackTheSame) {
  const std::string lines[] = {
      "HELLO 1 472483920",  "HELLO 12 000000000", "WELCOME 2 " + kHex64, "WRONGCODE", "VERSION 1",
      "1 NAME",          "2 NAME 416e61",   "3 NAME " + std::string(32, 'f'),
      "4 COMMIT " + kHex64, "5 SHOT A1",    "6 SHOT J10", "7 SHOT C7", "8 WATER",
      "9 HIT",           "10 SUNK 1",       "11 SUNK 4",  "PING 0",
      "PING 999999999",  "12 REVEAL " + kHex64 + " " + kFleet,
      "13 AGAIN YES",    "14 AGAIN NO",     "999999999 BYE",
      "RESUME " + kHex64 + " 0 " + kHex64, "RESUMED 17 " + kHex64,
  };
  for (const std::string& line : lines) {
    const std::optional<Message> message = ParseMessage(line);
    ASSERT_TRUE(message) << line;
    // Comparing the text, not the fields, also shows that a message has one spelling: nothing is
    // lost or written another way.
    EXPECT_EQ(FormatMessage(*message), line + "\n");
  }
}

TEST(Protocol, FieldsComeOutOfTheLine) {
  std::optional<Message> m = ParseMessage("42 SHOT J10");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->kind, MessageKind::kShot);
  EXPECT_EQ(m->sequence, 42u);
  EXPECT_EQ(m->row, 10);
  EXPECT_EQ(m->column, 10);
  m = ParseMessage("1 NAME 00ff0d1b");  // any byte may be in a name, control codes too
  ASSERT_TRUE(m);
  // The length is given because the name begins with a zero byte, at which a plain literal would
  // end and leave an empty string.
  EXPECT_EQ(m->name, std::string("\x00\xff\r\x1b", 4));
  m = ParseMessage("HELLO 2 012345678");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->version, 2);
  EXPECT_EQ(m->code, "012345678");
  // The 62 zeros and 0a make 64 digits, so the last of the 32 bytes, digest[31], is 10. The proof
  // is a field of its own after the ack.
  m = ParseMessage("RESUME " + std::string(62, '0') + "0a 123 " + kHex64);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->digest[31], 10);
  EXPECT_EQ(m->ack, 123u);
  EXPECT_EQ(m->proof[0], 0xaa);
  Message reveal = OfKind(MessageKind::kReveal);
  reveal.sequence = 3;
  reveal.fleet = ManualFleetBoard();
  reveal.digest[31] = 0xab;
  // Drops the line feed that FormatMessage adds, since ParseMessage refuses a line with anything
  // after its last field.
  m = ParseMessage(FormatMessage(reveal).substr(0, FormatMessage(reveal).size() - 1));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->fleet.cells, ManualFleetBoard().cells);
  EXPECT_EQ(m->digest, reveal.digest);
}

TEST(Protocol, BadLinesAreRefused) {
  // The line with a zero byte is built with its length, 7; without it the text would end early and
  // become PING 0, which is a good line.
  const std::string lines[] = {
      "", " ", "PING", "PING 0 ", " PING 0", "PING  0", "ping 0", "PONG", "PING 0\r", "1 WATER 1",
      "1 BYE now",
      std::string("PING 0\0", 7),
      // hello: version 1-999 without leading zero, code of six digits
      "HELLO 1", "HELLO 0 123456", "HELLO 01 123456", "HELLO 1000 123456", "HELLO -1 123456",
      "HELLO 1 12345", "HELLO 1 1234567", "HELLO 1 12345a", "HELLO 1  123456", "WELCOME",
      // names: lower-case hex of at most 16 bytes
      "NAME 4", "NAME 4G", "NAME 41A2", "NAME " + std::string(34, '4'), "NAME 41 42",
      // digests of 32 bytes exactly
      "COMMIT " + std::string(62, 'a'), "COMMIT " + std::string(66, 'a'), "COMMIT " + kHex64 + " x",
      "COMMIT " + std::string(64, 'A'),
      // cells A1-J10
      "SHOT", "SHOT K1", "SHOT a1", "SHOT A0", "SHOT A11", "SHOT A01", "SHOT A", "SHOT 1A",
      "SHOT A1 B2", "SUNK 0", "SUNK 5", "SUNK", "SUNK 04",
      // a fleet of 100 digits 0-8 but 5
      "REVEAL " + kHex64 + " " + std::string(99, '0'), "REVEAL " + kHex64 + " " + std::string(101, '0'),
      "REVEAL " + kHex64 + " 5" + std::string(99, '0'), "REVEAL " + kHex64 + " 9" + std::string(99, '0'),
      "REVEAL " + kHex64, "AGAIN", "AGAIN yes", "AGAIN SI", "AGAIN YES NO",
      "\xa4" "NAME",
      // a sequence number exactly before the kinds that carry one: 1-999999999, no leading zero
      "NAME", "SHOT A1", "WATER", "BYE", "AGAIN NO", "0 WATER", "01 WATER", "1000000000 WATER",
      "-1 WATER", "1", "1 2 WATER", "1 PING", "1 HELLO 2 123456789", "1 RESUMED 0 " + kHex64,
      // keep-alives, resumes and the welcome with their fields
      "PING 01", "PING -1", "PING 1000000000", "PING 1 2", "WELCOME 2", "WELCOME 2 " + kHex64 + " 1",
      "RESUME " + kHex64 + " 0", "RESUME " + kHex64 + " x " + kHex64, "RESUMED " + kHex64,
  };
  for (const std::string& line : lines) {
    EXPECT_FALSE(ParseMessage(line)) << "accepted: " << line;
  }
}

TEST(Protocol, EveryLineFitsAndAnOverlongOneIsRefused) {
  Message name = OfKind(MessageKind::kName);
  name.name = std::string(40, '\xff');  // more than a name holds: only 16 bytes go out
  // The sequence number is still 0 here and is written as it stands, though ParseMessage refuses
  // 0: whoever sends a message must number it first.
  EXPECT_EQ(FormatMessage(name), "0 NAME " + std::string(32, 'f') + "\n");
  Message reveal = OfKind(MessageKind::kReveal);
  // The longest kind: 9 bytes up to the digest, 64 digits, a blank, 100 cells and the line feed
  // make 175, or 183 with a sequence number of nine digits.
  EXPECT_LE(FormatMessage(reveal).size(), kMaxLineBytes);
  EXPECT_FALSE(ParseMessage("NAME " + std::string(300, 'a')));
}

TEST(Protocol, LinesAreCutAtLineFeedsAndBoundedInLength) {
  // The first cut takes PING and its line feed out of the buffer and leaves SHOT A. An incomplete
  // line must stay there untouched, as the next bytes to arrive are appended to it.
  std::string received = "PING\nSHOT A";
  std::string line;
  EXPECT_EQ(TakeLine(received, line), LineCut::kLine);
  EXPECT_EQ(line, "PING");
  EXPECT_EQ(TakeLine(received, line), LineCut::kIncomplete);
  received += "1\n";
  EXPECT_EQ(TakeLine(received, line), LineCut::kLine);
  EXPECT_EQ(line, "SHOT A1");
  EXPECT_TRUE(received.empty());
  // 255 bytes and the line feed fit; one more byte does not, line feed or not.
  received = std::string(255, 'x') + "\n";
  EXPECT_EQ(TakeLine(received, line), LineCut::kLine);
  received = std::string(256, 'x') + "\n";
  EXPECT_EQ(TakeLine(received, line), LineCut::kOverlong);
  // Refused before any line feed comes, so a sender that never ends its line cannot make the
  // buffer grow without bound. With 255 bytes the line feed may still follow, hence kIncomplete
  // below.
  received = std::string(256, 'x');
  EXPECT_EQ(TakeLine(received, line), LineCut::kOverlong);
  received = std::string(255, 'x');
  EXPECT_EQ(TakeLine(received, line), LineCut::kIncomplete);
}

}  // namespace
