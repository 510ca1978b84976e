/*
 * Plays scripted keys and cursor commands into the console and checks the resulting screen cells,
 * cursor, colours and key codes. The ScreenTest fixture supplies `keys`, which stands in for the
 * keyboard and the clock: Type delivers at the present time, TypeAt at a given millisecond, and a
 * wait moves the clock forward, so times compare exactly. Columns and rows count from 1, and tests
 * start with 50 rows. Cancellation and the watch live in the console itself, so a test that sets
 * either one puts it back before its later reads.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/support/screen_test.h"

namespace {

using ConsoleTest = ScreenTest;

int CursorColumn() { return ConsoleState().cursorColumn; }
int CursorRow() { return ConsoleState().cursorRow; }

// "abc" from column 79 puts a and b in columns 79 and 80 and c in column 1 of row 11. The wrap
// happens as soon as column 80 is filled, not when the next character comes, which is why "Z" in
// the last cell ends up on row 49.
TEST_F(ConsoleTest, WriteWrapsAfterColumn80AndScrollsOnTheLastRow) {
  ConsoleGoto(79, 10);
  ConsoleWrite("abc");
  EXPECT_EQ(ConsoleText(79, 10, 2), "ab");
  EXPECT_EQ(ConsoleText(1, 11, 1), "c");
  EXPECT_EQ(CursorColumn(), 2);
  EXPECT_EQ(CursorRow(), 11);

  ConsoleGoto(1, 1);
  ConsoleWrite("top");
  SetColor(MakeColor(14, 1));
  ConsoleGoto(80, 50);
  ConsoleWrite("Z");  // the last cell: the wrap scrolls at once
  EXPECT_EQ(ConsoleText(1, 1, 3), "   ");
  EXPECT_EQ(ConsoleText(1, 10, 1), "c");  // row 11 moved up to 10
  EXPECT_EQ(ConsoleText(80, 49, 1), "Z");
  EXPECT_TRUE(ConsoleRowBlank(50));
  EXPECT_EQ(ConsoleCellAt(1, 50).background, 1);  // the new row in the current colours
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 50);
}

TEST_F(ConsoleTest, ControlCodesMoveTheCursorAndEveryOtherCodeIsAGlyph) {
  ConsoleGoto(10, 5);
  // The literal is split because \x08c would be read as one hex escape. The backspace only steps
  // back from column 12 to 11; the c then overwrites the b.
  ConsoleWrite("ab\x08" "c");
  EXPECT_EQ(ConsoleText(10, 5, 3), "ac ");
  ConsoleWrite("\r");
  EXPECT_EQ(CursorColumn(), 1);
  ConsoleWrite("\n");
  EXPECT_EQ(CursorRow(), 6);
  EXPECT_EQ(CursorColumn(), 1);
  ConsoleWrite("\x07");
  EXPECT_EQ(keys.Bells(), 1);
  EXPECT_EQ(CursorColumn(), 1);
  ConsoleGoto(1, 1);
  ConsoleWrite("\x08");  // backspace at column 1 stays
  EXPECT_EQ(CursorColumn(), 1);
  // The length is given because the string starts with a zero byte, where a plain literal would
  // end. Code 27 must land in a cell like the others and not start an escape sequence.
  ConsoleWrite(std::string("\x00\x01\x1B\xDB\xFF", 5));
  EXPECT_EQ(ConsoleText(1, 1, 5), std::string("\x00\x01\x1B\xDB\xFF", 5));
  ConsoleGoto(1, 50);
  ConsoleWrite("\n");  // a line feed on the last row scrolls
  EXPECT_EQ(ConsoleText(1, 1, 1), " ");
}

TEST_F(ConsoleTest, GotoOutsideTheScreenIsIgnored) {
  ConsoleGoto(5, 6);
  // Each pair is the first value past one edge of the 80 x 50 screen. The whole move is refused,
  // so the coordinate that was valid is not applied either.
  for (auto [column, row] : {std::pair{0, 1}, {81, 1}, {1, 0}, {1, 51}}) {
    ConsoleGoto(column, row);
    EXPECT_EQ(CursorColumn(), 5);
    EXPECT_EQ(CursorRow(), 6);
  }
  LeaveGameMode();
  // Row 26 exists with 50 rows but not with the 25 of the startup mode, so the cursor stays on row
  // 1, where the mode switch left it.
  ConsoleGoto(1, 26);
  EXPECT_EQ(CursorRow(), 1);
}

TEST_F(ConsoleTest, ClearAndClearLineEndUseTheCurrentColours) {
  ConsoleGoto(1, 7);
  ConsoleWrite("keep this and drop the rest");
  SetColor(MakeColor(14, 4));
  ConsoleGoto(10, 7);
  ConsoleClearLineEnd();
  EXPECT_EQ(ConsoleText(1, 7, 9), "keep this");
  // Clearing includes the cursor's own cell: columns 10 to 80 are 71 cells. Unlike ConsoleClear,
  // it leaves the cursor in place.
  EXPECT_CONSOLE(10, 7, std::string(71, ' '), 14, 4);
  EXPECT_EQ(CursorColumn(), 10);
  ConsoleClear();
  EXPECT_CONSOLE(1, 1, std::string(80, ' '), 14, 4);
  EXPECT_CONSOLE(1, 50, std::string(80, ' '), 14, 4);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
}

// The width is a minimum: 1234 in a field of 3 still shows four digits, and width 0 adds no
// padding. The cursor check proves that the padding was really written, since the cleared row
// would look blank anyway.
TEST_F(ConsoleTest, WriteNumberRightAlignsInItsField) {
  struct Case {
    long value;
    int width;
    const char* shown;
  } cases[] = {{0, 3, "  0"}, {5, 3, "  5"}, {42, 3, " 42"}, {100, 3, "100"}, {1234, 3, "1234"},
               {7, 0, "7"},   {10, 0, "10"}};
  for (const Case& c : cases) {
    ConsoleGoto(1, 1);
    ConsoleClearLineEnd();
    ConsoleWriteNumber(c.value, c.width);
    EXPECT_EQ(ConsoleText(1, 1, static_cast<int>(std::string(c.shown).size())), c.shown);
    EXPECT_EQ(CursorColumn(), 1 + static_cast<int>(std::string(c.shown).size()));
  }
}

// Each echo string runs past the text that is left, to prove that erased characters are gone from
// the screen too: Esc after "abc" followed by "de" must leave three blanks. Enter puts the cursor
// at the start of the next row.
TEST_F(ConsoleTest, ReadLineEditsEchoesAndCutsToTheCallersLength) {
  struct Case {
    std::string typed;
    std::size_t maxLength;
    std::string result;
    std::string echo;  // what row 10 shows from column 1 afterwards
  } cases[] = {
      {"abc\r", 16, "abc", "abc "},
      {"\r", 16, "", " "},
      {"ab\x08" "c\r", 16, "ac", "ac  "},
      {"\x08\x08x\r", 16, "x", "x "},
      {"abc\x1b" "de\r", 16, "de", "de   "},
      {"a\tb\x01\r", 16, "ab", "ab "},               // other control keys are ignored
      {std::string("a\0Hb\r", 5), 16, "ab", "ab "},  // so are extended keys, both codes
      {"A100\r", 3, "A10", "A100"},                  // the whole line echoes, the caller gets 3
      {"\xA4\xA8\xFF\r", 16, "\xA4\xA8\xFF", "\xA4\xA8\xFF "},
  };
  for (const Case& c : cases) {
    ConsoleClear();
    ConsoleGoto(1, 10);
    keys.Type(c.typed);
    EXPECT_EQ(ConsoleReadLine(c.maxLength), c.result) << c.typed;
    EXPECT_EQ(ConsoleText(1, 10, static_cast<int>(c.echo.size())), c.echo) << c.typed;
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 11);
  }
}

TEST_F(ConsoleTest, ReadLineTakesAtMost126Characters) {
  ConsoleGoto(1, 1);
  // The caller's limit of 200 is above the console's own, so it is the 126 that cuts here.
  keys.Type(std::string(130, 'x') + "\x08" "yz\r");
  std::string line = ConsoleReadLine(200);
  // 126 x, one erased, then "y" fills the line again and "z" is ignored.
  EXPECT_EQ(line, std::string(125, 'x') + "y");
  // 80 of the 126 characters fill row 1 and 46 go to row 2: 45 x, then the y, then a blank.
  EXPECT_EQ(ConsoleText(1, 2, 47), std::string(45, 'x') + "y ");
}

TEST_F(ConsoleTest, BackspaceErasesAcrossARowWrap) {
  ConsoleGoto(79, 5);
  // The c stands alone at column 1 of row 6, so the second backspace has to go back to column 80
  // of row 5 to erase the b.
  keys.Type("abc\x08\x08\r");
  EXPECT_EQ(ConsoleReadLine(10), "a");
  EXPECT_EQ(ConsoleText(79, 5, 2), "a ");
  EXPECT_EQ(ConsoleText(1, 6, 1), " ");
}

TEST_F(ConsoleTest, EnterOnTheLastRowScrolls) {
  ConsoleGoto(1, 1);
  ConsoleWrite("first");
  ConsoleGoto(1, 50);
  keys.Type("hi\r");
  EXPECT_EQ(ConsoleReadLine(5), "hi");
  EXPECT_EQ(ConsoleText(1, 49, 2), "hi");
  EXPECT_EQ(ConsoleText(1, 1, 5), "     ");
}

TEST_F(ConsoleTest, ExtendedKeysArriveAsZeroThenTheirScanCode) {
  EXPECT_FALSE(ConsoleKeyWaiting());
  keys.TypeExtended(Key::kUp);
  keys.Type("a");
  EXPECT_TRUE(ConsoleKeyWaiting());
  EXPECT_EQ(ConsoleReadKey(), 0);
  EXPECT_TRUE(ConsoleKeyWaiting());  // the scan code is there at once
  EXPECT_EQ(ConsoleReadKey(), 72);
  EXPECT_EQ(ConsoleReadKey(), 'a');
  EXPECT_FALSE(ConsoleKeyWaiting());
  // With the script empty, a read throws where a real keyboard would block, so a test that reads
  // one key too many fails and does not hang.
  EXPECT_THROW(ConsoleReadKey(), ScriptExhausted);
}

TEST_F(ConsoleTest, DelayTakesItsTimeAndKeysTypedMeanwhileStayQueued) {
  keys.TypeAt(500, "x");
  // The key at 500 ms does not cut the delay short; the clock still reaches 2000.
  ConsoleDelay(2000);
  EXPECT_EQ(keys.NowMs(), 2000);
  EXPECT_TRUE(ConsoleKeyWaiting());
  EXPECT_EQ(ConsoleReadKey(), 'x');
  // A key read waits for the next typed key.
  keys.TypeAt(7000, "y");
  EXPECT_EQ(ConsoleReadKey(), 'y');
  EXPECT_EQ(keys.NowMs(), 7000);
}

TEST_F(ConsoleTest, CancelledWaitsReturnAtOnceAndLeaveTheQueueForLater) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  keys.Type("x");
  keys.TypeAt(500, "y");
  // This call has a purpose beyond its check: it moves "x" into the console's queue, so the test
  // covers both a key already queued and one yet to arrive.
  ASSERT_TRUE(ConsoleKeyWaiting());  // "x" is in the console's queue, "y" still to come
  ConsoleCancelWaits();
  EXPECT_TRUE(ConsoleCancelled());
  const int presents = keys.Presents();
  EXPECT_EQ(ConsoleReadKey(), Key::kEscape);
  EXPECT_EQ(ReadKeyCode(), Key::kEscape);
  EXPECT_EQ(ConsoleReadLine(10), "");
  // "x" is still queued, but a cancelled console reports no key, so a loop that polls for one does
  // not go on to read it.
  EXPECT_FALSE(ConsoleKeyWaiting());
  ConsoleDelay(2000);
  ConsoleWaitFor(pipeEnds[0], POLLIN, 2000);  // nothing to read: it would wait the whole time
  EXPECT_EQ(keys.NowMs(), 0);
  EXPECT_EQ(keys.Presents(), presents);
  close(pipeEnds[0]);
  close(pipeEnds[1]);

  ConsoleAllowWaits();
  EXPECT_FALSE(ConsoleCancelled());
  EXPECT_EQ(ConsoleReadKey(), 'x');
  EXPECT_EQ(ConsoleReadKey(), 'y');
  EXPECT_EQ(keys.NowMs(), 500);
}

TEST_F(ConsoleTest, AWatchThatCancelsEndsTheWaitItWakes) {
  // The wake cancels once a whole interval has gone by with no key.
  long start = 0;
  ConsoleWatch watch;
  watch.intervalMs = 1000;
  // `start` is captured by reference, because each case begins at a later clock time than the one
  // before.
  watch.onWake = [&] {
    if (keys.NowMs() >= start + 1000) ConsoleCancelWaits();
  };
  struct Case {
    const char* name;
    const char* typedAtOnce;
    std::function<void()> wait;
  };
  const Case cases[] = {
      {"key", "", [] { EXPECT_EQ(ConsoleReadKey(), Key::kEscape); }},
      {"line", "ab", [] { EXPECT_EQ(ConsoleReadLine(10), ""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleSetWatch(&watch);
    start = keys.NowMs();
    keys.Type(c.typedAtOnce);
    keys.TypeAt(start + 5000, "z");
    c.wait();
    EXPECT_TRUE(ConsoleCancelled());
    EXPECT_EQ(keys.NowMs(), start + 1000);  // back right after the wake, with no further wait
    EXPECT_EQ(keys.PendingCodes(), 1u);
    // The console holds a pointer to the local `watch`, so it is removed before the test ends.
    // Waits must be allowed again too, or the next read would return Esc in place of "z".
    ConsoleSetWatch(nullptr);
    ConsoleAllowWaits();
    EXPECT_EQ(ConsoleReadKey(), 'z');  // the key typed later is still there for the next wait
  }
}

TEST_F(ConsoleTest, DropTypedKeysEmptiesTheQueueAndTheBackendWithoutWaiting) {
  keys.Type("ab");
  keys.TypeExtended(Key::kUp);
  // Keys have to be in both places for this test: the check pulls the first ones into the
  // console's queue, and "cd" then stays behind in the backend.
  ASSERT_TRUE(ConsoleKeyWaiting());  // delivered to the console's queue
  keys.Type("cd");                   // typed, still with the backend
  keys.TypeAt(100, "z");             // typed later: kept
  const int presents = keys.Presents();
  ConsoleDropTypedKeys();
  EXPECT_FALSE(ConsoleKeyWaiting());
  EXPECT_EQ(keys.PendingCodes(), 1u);
  EXPECT_EQ(keys.NowMs(), 0);
  EXPECT_EQ(keys.Presents(), presents);
  EXPECT_EQ(ConsoleReadKey(), 'z');
}

TEST_F(ConsoleTest, ModeSwitchRestoresTheStartupColours) {
  SetColor(MakeColor(14, 1));
  ConsoleGoto(30, 30);
  // A mode switch also homes the cursor and drops the colours set before it, so callers must set
  // both again afterwards.
  ConsoleSetMode(kGameRows);
  EXPECT_EQ(ConsoleState().foreground, 7);
  EXPECT_EQ(ConsoleState().background, 0);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
  ConsoleSetMode(kStartupRows);
  EXPECT_EQ(ConsoleState().rows, 25);
  ConsoleGoto(1, 25);
  ConsoleWrite("\n");  // in 80 x 25 the last row is 25
  EXPECT_EQ(CursorRow(), 25);
}

}  // namespace
