// The translation tables of the terminal backend: PC colours to terminal colours, code page 437
// to glyphs and back, and terminal bytes to PC key codes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/cp437.h"
#include "console/curses_backend.h"
#include "console/key_decoder.h"

namespace {

using Codes = std::vector<std::uint8_t>;

// PC colours keep blue in bit 0 and red in bit 2, ANSI the other way round; green and the bright
// bit agree. The mapping therefore swaps those two bits: 1 becomes 4, 6 becomes 3, and 12 (8 + 4)
// becomes 9 (8 + 1).
TEST(CursesColors, PcColoursInAnsiOrder) {
  // PC: black, blue, green, cyan, red, magenta, brown, light grey, then the bright ones.
  const int kAnsi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int pc = 0; pc < 16; ++pc) {
    EXPECT_EQ(AnsiColor(pc), kAnsi[pc]) << "PC colour " << pc;
  }
}

// A background keeps only its low three bits in both modes, so 9 turns into 1 and shows as ANSI 4.
// A bright foreground is drawn directly with 16 colours; with 8 it loses its bright bit and gets
// bold instead: 14 becomes 6, which is ANSI 3, plus bold.
TEST(CursesColors, SixteenAndEightColourTerminals) {
  struct Case {
    int foreground, background;
    bool sixteen;
    TerminalColors expected;
  };
  const Case kCases[] = {
      {14, 1, true, {11, 4, false}},   // yellow on blue, bright yellow drawn directly
      {14, 1, false, {3, 4, true}},    // with 8 colours: brown + bold
      {8, 0, false, {0, 0, true}},     // dark grey is bold black, not hidden
      {7, 0, false, {7, 0, false}},    // light grey stays plain
      {1, 9, true, {4, 4, false}},     // background 9 shows as blue
      {12, 9, false, {1, 4, true}},    // light red on background 9: bold red on blue
      {15, 15, true, {15, 7, false}},  // background 15 keeps its low bits: light grey
  };
  for (const Case& c : kCases) {
    TerminalColors shown = ColorsFor(c.foreground, c.background, c.sixteen);
    EXPECT_EQ(shown.foreground, c.expected.foreground) << c.foreground << "/" << c.background;
    EXPECT_EQ(shown.background, c.expected.background) << c.foreground << "/" << c.background;
    EXPECT_EQ(shown.bold, c.expected.bold) << c.foreground << "/" << c.background;
  }
}

TEST(Cp437Table, SampleGlyphs) {
  struct Case {
    // An int, because a std::uint8_t streamed into a failure message would print as a character
    // and not as a number.
    int code;
    char32_t unicode;
  };
  const Case kCases[] = {
      {0, U' '},        {1, U'\u263A'},   {32, U' '},       {65, U'A'},  {127, U'\u2302'},
      {164, U'ñ'},      {165, U'Ñ'},      {168, U'¿'},      {173, U'¡'}, {176, U'\u2591'},
      {177, U'\u2592'}, {178, U'\u2593'}, {179, U'│'},      {196, U'─'}, {218, U'┌'},
      {219, U'█'},      {254, U'■'},      {255, U'\u00A0'},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(GlyphFor(static_cast<std::uint8_t>(c.code)).unicode, c.unicode) << "code " << c.code;
  }
}

// A terminal acts on control characters where it should draw them, which would upset the screen.
// The checks exclude those below the space, DEL, and the range 0x80 to 0x9F; code 255 maps to
// U+00A0, the first value past that range. The ASCII fallback has to be printable too.
TEST(Cp437Table, NoCodeIsDrawnAsAControlCharacter) {
  for (int code = 0; code < 256; ++code) {
    const Cp437Glyph& glyph = GlyphFor(static_cast<std::uint8_t>(code));
    EXPECT_GE(glyph.unicode, U' ') << "code " << code;
    EXPECT_FALSE(glyph.unicode >= 0x7F && glyph.unicode < 0xA0) << "code " << code;
    EXPECT_TRUE(glyph.ascii >= ' ' && glyph.ascii < 0x7F) << "code " << code;
  }
}

TEST(Cp437Table, ReverseLookupFindsEveryCode) {
  // Starts at 1 because codes 0 and 32 both show a space and the reverse lookup can return only
  // one of them.
  for (int code = 1; code < 256; ++code) {
    EXPECT_EQ(Cp437FromUnicode(GlyphFor(static_cast<std::uint8_t>(code)).unicode), code);
  }
  EXPECT_EQ(Cp437FromUnicode(U' '), 32);  // not code 0, which only looks the same
  // -1 means that code page 437 has no such character; 0 could not say this, being a code itself.
  EXPECT_EQ(Cp437FromUnicode(U'€'), -1);
  EXPECT_EQ(Cp437FromUnicode(U'\U0001F600'), -1);
}

TEST(Cp437Table, FallbacksWithoutUnicode) {
  struct Case {
    int code;
    char ascii;
    // The letter that selects the shape in the VT100 line-drawing set, such as q for a horizontal
    // line and x for a vertical one. It is 0 where the set has nothing suitable, which leaves the
    // plain ASCII character. Double lines share the letters of single ones: 205 uses q just like
    // 196.
    char lineDrawing;
  };
  const Case kCases[] = {
      {179, '|', 'x'}, {196, '-', 'q'}, {197, '+', 'n'}, {218, '+', 'l'}, {191, '+', 'k'},
      {192, '+', 'm'}, {217, '+', 'j'}, {195, '+', 't'}, {180, '+', 'u'}, {194, '+', 'w'},
      {193, '+', 'v'}, {186, '|', 'x'}, {205, '=', 'q'}, {201, '+', 'l'}, {188, '+', 'j'},
      {206, '+', 'n'}, {176, ':', 'a'}, {164, 'n', 0},   {165, 'N', 0},   {168, '?', 0},
      {130, 'e', 0},   {0, ' ', 0},     {65, 'A', 0},
  };
  for (const Case& c : kCases) {
    const Cp437Glyph& glyph = GlyphFor(static_cast<std::uint8_t>(c.code));
    EXPECT_EQ(glyph.ascii, c.ascii) << "code " << c.code;
    EXPECT_EQ(glyph.lineDrawing, c.lineDrawing) << "code " << c.code;
  }
  // Covers the whole run of box codes, so that no frame piece, including mixed single and double
  // joints, lacks a line-drawing letter.
  for (int code = 179; code <= 218; ++code) {
    EXPECT_NE(GlyphFor(static_cast<std::uint8_t>(code)).lineDrawing, 0) << "box code " << code;
  }
}

// Bytes that arrive together in one read, at a time in milliseconds. Octal escapes stand where
// a hex escape would swallow the letter after it.
struct Chunk {
  // Counted from the start of the case, not from the previous chunk. Decode hands it on as the
  // current time and ends its run after the last chunk's time, so chunks must be listed in rising
  // order.
  long atMs;
  // A std::string and not a C string, so that a case can hold a zero byte.
  std::string bytes;
};

// Both flags are compared in every case. A case that leaves them out therefore also asserts that
// its bytes cause neither a break nor a suspend.
struct DecodeCase {
  const char* name;
  std::vector<Chunk> chunks;
  Codes codes;
  bool keyboardBreak = false;
  bool suspend = false;
};

// An extended key is two codes, the prefix and then the scan code, which is the form
// ConsoleReadKey passes on one at a time.
Codes Extended(std::uint8_t scanCode) { return {Key::kExtended, scanCode}; }

Codes Join(std::initializer_list<Codes> parts) {
  Codes all;
  for (const Codes& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// Feeds the chunks in order, then lets the Esc wait run out.
DecodedKeys Decode(const std::vector<Chunk>& chunks) {
  // A new decoder for each case, so that an unfinished sequence cannot leak into the next one.
  KeyDecoder decoder;
  DecodedKeys all;
  long last = 0;
  // A flag raised by one chunk has to survive the later ones, so flags are or-ed together while
  // codes are appended.
  auto take = [&all](const DecodedKeys& part) {
    all.codes.insert(all.codes.end(), part.codes.begin(), part.codes.end());
    all.keyboardBreak |= part.keyboardBreak;
    all.suspend |= part.suspend;
  };
  for (const Chunk& chunk : chunks) {
    take(DecodeBytes(decoder, chunk.bytes, chunk.atMs));
    last = chunk.atMs;
  }
  // A read with no bytes only tells the decoder that time has passed. A lone Esc becomes a key
  // here, and an unfinished sequence is given up.
  take(DecodeBytes(decoder, "", last + kEscapeWaitMs));
  // -1 means that nothing is pending. Checked for every case, this also shows that a half-received
  // UTF-8 character does not keep the decoder waiting.
  EXPECT_EQ(DecoderWaitMs(decoder, last + kEscapeWaitMs), -1);
  return all;
}

void ExpectDecodes(const std::vector<DecodeCase>& cases) {
  for (const DecodeCase& c : cases) {
    DecodedKeys decoded = Decode(c.chunks);
    EXPECT_EQ(decoded.codes, c.codes) << c.name;
    EXPECT_EQ(decoded.keyboardBreak, c.keyboardBreak) << c.name;
    EXPECT_EQ(decoded.suspend, c.suspend) << c.name;
  }
}

// Terminals send different bytes for the same key, and all of them must give one PC code.
// Modifiers are dropped: in "1;5A" the 5 is ignored and plain Up results, and the rxvt forms that
// mark a modifier with a lower-case letter, ^ or $ are treated alike. Shift+Tab is an extended
// key, unlike plain Tab.
TEST(KeyDecoder, ArrowAndEditingKeys) {
  ExpectDecodes({
      {"CSI up", {{0, "\x1b[A"}}, Extended(Key::kUp)},
      {"CSI down", {{0, "\x1b[B"}}, Extended(Key::kDown)},
      {"CSI right", {{0, "\x1b[C"}}, Extended(Key::kRight)},
      {"CSI left", {{0, "\x1b[D"}}, Extended(Key::kLeft)},
      {"SS3 up", {{0, "\x1bOA"}}, Extended(Key::kUp)},
      {"SS3 down", {{0, "\x1bOB"}}, Extended(Key::kDown)},
      {"SS3 right", {{0, "\x1bOC"}}, Extended(Key::kRight)},
      {"SS3 left", {{0, "\x1bOD"}}, Extended(Key::kLeft)},
      {"xterm home", {{0, "\x1b[H"}}, Extended(Key::kHome)},
      {"xterm end", {{0, "\x1b[F"}}, Extended(Key::kEnd)},
      {"SS3 home", {{0, "\x1bOH"}}, Extended(Key::kHome)},
      {"SS3 end", {{0, "\x1bOF"}}, Extended(Key::kEnd)},
      {"vt220 home", {{0, "\x1b[1~"}}, Extended(Key::kHome)},
      {"vt220 end", {{0, "\x1b[4~"}}, Extended(Key::kEnd)},
      {"rxvt home", {{0, "\x1b[7~"}}, Extended(Key::kHome)},
      {"rxvt end", {{0, "\x1b[8~"}}, Extended(Key::kEnd)},
      {"page up", {{0, "\x1b[5~"}}, Extended(Key::kPageUp)},
      {"page down", {{0, "\x1b[6~"}}, Extended(Key::kPageDown)},
      {"insert", {{0, "\x1b[2~"}}, Extended(Key::kInsert)},
      {"delete", {{0, "\x1b[3~"}}, Extended(Key::kDelete)},
      {"ctrl up", {{0, "\x1b[1;5A"}}, Extended(Key::kUp)},
      {"shift end", {{0, "\x1b[1;2F"}}, Extended(Key::kEnd)},
      {"ctrl delete", {{0, "\x1b[3;5~"}}, Extended(Key::kDelete)},
      {"alt page up", {{0, "\x1b[5;3~"}}, Extended(Key::kPageUp)},
      {"rxvt shift up", {{0, "\x1b[a"}}, Extended(Key::kUp)},
      {"rxvt ctrl left", {{0, "\x1bOd"}}, Extended(Key::kLeft)},
      {"rxvt ctrl insert", {{0, "\x1b[2^"}}, Extended(Key::kInsert)},
      {"rxvt shift delete", {{0, "\x1b[3$"}}, Extended(Key::kDelete)},
      {"shift tab", {{0, "\x1b[Z"}}, Extended(15)},
      {"keypad enter", {{0, "\x1bOM"}}, Codes{Key::kEnter}},
      {"keypad 7", {{0, "\x1bOw"}}, Codes{'7'}},
      {"several keys in one read",
       {{0, "\x1b[A\x1b[B\x1bOC"}},
       Join({Extended(Key::kUp), Extended(Key::kDown), Extended(Key::kRight)})},
  });
}

// F1 to F10 have consecutive scan codes, so F10 is kF1 + 9, while F11 and F12 lie elsewhere and
// need their own constants. The xterm numbers are not consecutive: they skip 16 and 22, so F5 is
// 15 but F6 is 17. In the Linux console form the second [ must not be taken as the end of the
// sequence, or the letter after it would be typed.
TEST(KeyDecoder, FunctionKeys) {
  ExpectDecodes({
      {"xterm F1", {{0, "\x1bOP"}}, Extended(Key::kF1)},
      {"xterm F2", {{0, "\x1bOQ"}}, Extended(Key::kF1 + 1)},
      {"xterm F3", {{0, "\x1bOR"}}, Extended(Key::kF1 + 2)},
      {"xterm F4", {{0, "\x1bOS"}}, Extended(Key::kF1 + 3)},
      {"xterm F5", {{0, "\x1b[15~"}}, Extended(Key::kF1 + 4)},
      {"xterm F6", {{0, "\x1b[17~"}}, Extended(Key::kF1 + 5)},
      {"xterm F7", {{0, "\x1b[18~"}}, Extended(Key::kF1 + 6)},
      {"xterm F8", {{0, "\x1b[19~"}}, Extended(Key::kF1 + 7)},
      {"xterm F9", {{0, "\x1b[20~"}}, Extended(Key::kF1 + 8)},
      {"xterm F10", {{0, "\x1b[21~"}}, Extended(Key::kF1 + 9)},
      {"xterm F11", {{0, "\x1b[23~"}}, Extended(Key::kF11)},
      {"xterm F12", {{0, "\x1b[24~"}}, Extended(Key::kF12)},
      {"vt220 F1", {{0, "\x1b[11~"}}, Extended(Key::kF1)},
      {"vt220 F4", {{0, "\x1b[14~"}}, Extended(Key::kF1 + 3)},
      {"shift F1", {{0, "\x1b[1;2P"}}, Extended(Key::kF1)},
      {"ctrl F5", {{0, "\x1b[15;5~"}}, Extended(Key::kF1 + 4)},
      {"linux F1", {{0, "\x1b[[A"}}, Extended(Key::kF1)},
      {"linux F2", {{0, "\x1b[[B"}}, Extended(Key::kF1 + 1)},
      {"linux F3", {{0, "\x1b[[C"}}, Extended(Key::kF1 + 2)},
      {"linux F4", {{0, "\x1b[[D"}}, Extended(Key::kF1 + 3)},
      {"linux F5", {{0, "\x1b[[E"}}, Extended(Key::kF1 + 4)},
  });
}

// Nothing of an unknown sequence may reach the program as typed text, so the decoder has to find
// its end even when the meaning is unknown. A control byte inside one abandons the sequence but
// still counts as a key, as the Enter case shows. "[2A" is dropped although "[1;5A" is Up.
TEST(KeyDecoder, UnknownSequencesAreDroppedWhole) {
  std::string overlong = "\x1b[";
  // Adds 80 bytes of parameters. The decoder must go on discarding up to the final A, however long
  // the sequence, and only then accept z as a key.
  for (int i = 0; i < 40; ++i) {
    overlong += "1;";
  }
  ExpectDecodes({
      {"unknown number", {{0, "\x1b[99~x"}}, Codes{'x'}},
      {"bracketed paste start", {{0, "\x1b[200~"}}, Codes{}},
      {"keypad centre", {{0, "\x1b[E"}}, Codes{}},
      {"mouse report", {{0, "\x1b[<0;3;4M"}}, Codes{}},
      {"reply to a query", {{0, "\x1b[?1;2c"}}, Codes{}},
      {"letter with a count", {{0, "\x1b[2A"}}, Codes{}},
      {"over-long sequence", {{0, overlong + "Az"}}, Codes{'z'}},
      {"control byte ends it", {{0, "\x1b[1\r"}}, Codes{Key::kEnter}},
      {"unfinished, then a key", {{0, "\x1b[1;"}, {100, "q"}}, Codes{'q'}},
  });
}

// An Esc byte may be the key itself or the start of a sequence, and only the next byte or the
// passing of time can tell. A second Esc settles the first as a key, and so does a letter that
// starts no sequence. The cases place the limit between 10 and 40 ms: "[A" after 10 ms completes
// Up, but after 40 ms it is two typed characters.
TEST(KeyDecoder, EscapeAndTiming) {
  ExpectDecodes({
      {"lone Esc after the wait", {{0, "\x1b"}}, Codes{Key::kEscape}},
      {"Esc [ A together", {{0, "\x1b[A"}}, Extended(Key::kUp)},
      {"Esc, then Esc [ A", {{0, "\x1b\x1b[A"}}, Join({{Key::kEscape}, Extended(Key::kUp)})},
      {"Esc and a letter", {{0, "\033a"}}, Codes{Key::kEscape, 'a'}},
      {"split within the wait", {{0, "\x1b"}, {10, "[A"}}, Extended(Key::kUp)},
      {"split three ways", {{0, "\x1b["}, {10, "1;5"}, {20, "A"}}, Extended(Key::kUp)},
      {"Esc, then keys after the wait", {{0, "\x1b"}, {40, "[A"}}, Codes{Key::kEscape, '[', 'A'}},
      {"two lone Escs", {{0, "\x1b"}, {100, "\x1b"}}, Codes{Key::kEscape, Key::kEscape}},
  });
}

TEST(KeyDecoder, LoneEscWaitsOnlyTheShortWindow) {
  KeyDecoder decoder;
  EXPECT_TRUE(DecodeBytes(decoder, "\x1b", 1000).codes.empty());
  EXPECT_EQ(DecoderWaitMs(decoder, 1000), kEscapeWaitMs);
  // One millisecond short of the limit the Esc is still held back and the remaining wait is 1; the
  // next millisecond releases it. A caller can sleep for the time DecoderWaitMs gives and then
  // pass an empty read.
  EXPECT_TRUE(DecodeBytes(decoder, "", 1000 + kEscapeWaitMs - 1).codes.empty());
  EXPECT_EQ(DecoderWaitMs(decoder, 1000 + kEscapeWaitMs - 1), 1);
  EXPECT_EQ(DecodeBytes(decoder, "", 1000 + kEscapeWaitMs).codes, Codes{Key::kEscape});
  EXPECT_EQ(DecoderWaitMs(decoder, 1000 + kEscapeWaitMs), -1);
}

// Bytes are gathered into one character, across reads if need be, and then looked up: C3 B1 is
// U+00F1, code 164. Malformed input loses only its own bytes, so the a that cuts a character short
// is still typed. The smiling face does have a code, 1, but passing it on would look like Ctrl+A,
// so it is dropped.
TEST(KeyDecoder, TypedUtf8BecomesCodePage437) {
  ExpectDecodes({
      {"ñ", {{0, "\xc3\xb1"}}, Codes{164}},
      {"Ñ", {{0, "\xc3\x91"}}, Codes{165}},
      {"á é í ó ú",
       {{0, "\xc3\xa1\xc3\xa9\xc3\xad\xc3\xb3\xc3\xba"}},
       Codes{160, 130, 161, 162, 163}},
      {"ü", {{0, "\xc3\xbc"}}, Codes{129}},
      {"¿ ¡", {{0, "\xc2\xbf\xc2\xa1"}}, Codes{168, 173}},
      {"split in two reads", {{0, "\xc3"}, {5, "\xb1"}}, Codes{164}},
      {"ASCII around it", {{0, "A\303\261b"}}, Codes{'A', 164, 'b'}},
      {"emoji dropped", {{0, "\360\237\230\200a"}}, Codes{'a'}},
      {"euro sign dropped", {{0, "\xe2\x82\xac"}}, Codes{}},
      {"smiling face is no control key", {{0, "\xe2\x98\xba"}}, Codes{}},
      {"cut short by ASCII", {{0, "\303a"}}, Codes{'a'}},
      {"stray continuation", {{0, "\261a"}}, Codes{'a'}},
      {"overlong slash", {{0, "\xc0\xaf"}}, Codes{}},
      {"surrogate", {{0, "\xed\xa0\x80"}}, Codes{}},
      {"invalid byte", {{0, "\xff"}}, Codes{}},
      {"lead byte never finished", {{0, "\xe2\x82"}}, Codes{}},
  });
}

// Backspace and Enter each arrive as either of two bytes, depending on the terminal. A zero byte
// is dropped because programs would take it for the prefix of an extended key. Ctrl+C and Ctrl+Z
// raise a flag and give no code, and the b that follows Ctrl+C in the same read is discarded.
TEST(KeyDecoder, OrdinaryAndControlKeys) {
  ExpectDecodes({
      {"letters and digits", {{0, "aZ5 H"}}, Codes{'a', 'Z', '5', ' ', 'H'}},
      {"DEL is Backspace", {{0, "\x7f"}}, Codes{Key::kBackspace}},
      {"^H is Backspace", {{0, "\x08"}}, Codes{Key::kBackspace}},
      {"CR is Enter", {{0, "\r"}}, Codes{Key::kEnter}},
      {"LF is Enter", {{0, "\n"}}, Codes{Key::kEnter}},
      {"Tab", {{0, "\t"}}, Codes{Key::kTab}},
      {"Ctrl+A", {{0, "\x01"}}, Codes{1}},
      {"NUL dropped", {{0, std::string(1, '\0')}}, Codes{}},
      {"Ctrl+C is the break", {{0, "a\003b"}}, Codes{'a'}, true},
      {"Ctrl+Z suspends", {{0, "\x1a"}}, Codes{}, false, true},
  });
}

}  // namespace
