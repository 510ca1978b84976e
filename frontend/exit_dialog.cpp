/*
 * Draws the leaving dialog from a table of rows, waits for S or N and turns the answer into the
 * menu's next selection: the exit item again to stay, or, once the farewell is written, the value
 * that ends the menu's loop.
 */
#include "frontend/exit_dialog.h"

#include <string>

#include "console/console.h"
#include "console/screen_buffer.h"
#include "dialogues/answer_keys.h"

namespace {

struct DialogLine {
  int row;
  std::string_view text;  // 56 characters, written from column 12
};

constexpr std::string_view kStars = "********************************************************";
constexpr std::string_view kFrame = "*                                                      *";
constexpr std::string_view kBoxEdges = "          **********                **********          ";
constexpr std::string_view kBoxSides = "          *        *                *        *          ";

// The question must stay at index 2, since ConfirmExit passes that entry to ConsoleAsk. Its
// literal is split after \xA8 because the E that follows would be read as one more hex digit.
constexpr DialogLine kDialog[] = {
    {19, kStars},
    {20, kFrame},
    {21,
     "*   \xA8"
     "Estas seguro de que quieres salir del programa?   *"},
    {22, kFrame},
    {23, kStars},
    {25, kBoxEdges},
    {26, kBoxSides},
    {27, "          *   Si   *                *   No   *          "},
    {28, kBoxSides},
    {29, kBoxEdges},
};

}  // namespace

MenuSelection ConfirmExit() {
  SetColor(MakeColor(14, 0));
  ConsoleClear();
  for (const DialogLine& line : kDialog) {
    ConsoleGoto(12, line.row);
    ConsoleWrite(line.text);
  }
  ConsoleAsk(std::string(BoxText(kDialog[2].text)) + " (S/N) ");
  if (ReadAnswerKey('S', 'N', 1, 50) == 'N') return kExitItem;
  SetColor(MakeColor(7, 0));
  ConsoleClear();
  ConsoleWriteLine(kFarewell);
  ConsoleWriteLine(kSignature);
  return kLeaveConfirmed;
}
