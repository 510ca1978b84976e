/*
 * Feeds scripted keys to ConfirmExit and checks what it returns and leaves on the console. Each
 * test queues its keys first, because the call comes back only on an accepted letter: n or N gives
 * kExitItem, s or S gives kLeaveConfirmed and the farewell text.
 */
#include <gtest/gtest.h>

#include <string>

#include "frontend/exit_dialog.h"
#include "tests/support/screen_test.h"

namespace {

using ExitDialogTest = ScreenTest;

const std::string kStars(56, '*');
const std::string kFrame = "*" + std::string(54, ' ') + "*";

TEST_F(ExitDialogTest, WritesTheDialogInYellowOnBlackAndLeavesTheBufferAlone) {
  PutText("title", MakeColor(14, 1), 30, 8);
  keys.Type("n");
  EXPECT_EQ(ConfirmExit(), kExitItem);
  // The literal for row 21 is split after \xA8 because the E of Estas is a hex digit and would
  // join the escape.
  const struct {
    int row;
    std::string text;
  } rows[] = {
      {19, kStars},
      {20, kFrame},
      {21, "*   \xA8" "Estas seguro de que quieres salir del programa?   *"},
      {22, kFrame},
      {23, kStars},
      {25, "          **********                **********          "},
      {26, "          *        *                *        *          "},
      {27, "          *   Si   *                *   No   *          "},
      {28, "          *        *                *        *          "},
      {29, "          **********                **********          "},
  };
  for (const auto& r : rows) {
    // A text of 56 characters from column 12 ends at column 67; the 11 columns before it must be
    // blank in the same colours.
    ASSERT_EQ(r.text.size(), 56u) << r.row;
    EXPECT_CONSOLE(12, r.row, r.text, 14, 0);
    EXPECT_CONSOLE(1, r.row, std::string(11, ' '), 14, 0);
  }
  EXPECT_TRUE(ConsoleRowBlank(24));
  EXPECT_TRUE(ConsoleRowBlank(8));
  EXPECT_BUFFER(30, 8, "title", MakeColor(14, 1));
}

TEST_F(ExitDialogTest, IgnoresEveryKeyButSAndN) {
  keys.Type("\r\x1b x1");
  keys.TypeExtended(Key::kUp);
  keys.TypeExtended(Key::kDown);
  keys.Type("N");
  EXPECT_EQ(ConfirmExit(), kExitItem);
  EXPECT_EQ(ConsoleState().cursorColumn, 1);
  EXPECT_EQ(ConsoleState().cursorRow, 50);
  // Both codes of each arrow must have been read too, not just the letters.
  EXPECT_EQ(keys.PendingCodes(), 0u);
}

TEST_F(ExitDialogTest, YesWritesTheFarewellOnAClearedConsole) {
  for (const char* answer : {"s", "S"}) {
    keys.Type(answer);
    EXPECT_EQ(ConfirmExit(), kLeaveConfirmed);
    EXPECT_CONSOLE(1, 1, "Gracias por jugar a Marzabelquintor. Que pase un buen dia ;)", 7, 0);
    EXPECT_CONSOLE(1, 2, kSignature, 7, 0);
    EXPECT_TRUE(ConsoleRowBlank(21));
    EXPECT_EQ(ConsoleCellAt(1, 21).foreground, 7);
    EXPECT_EQ(ConsoleState().cursorRow, 3);
  }
}

}  // namespace
