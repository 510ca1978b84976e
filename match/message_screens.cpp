#include "match/message_screens.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

#include "board/match_screen.h"
#include "console/console.h"
#include "console/screen_buffer.h"
#include "dialogues/answer_keys.h"

namespace {

// A full row of asterisks as wide as the box.
std::string Stars(std::size_t width) { return std::string(width, '*'); }
// An asterisk, blanks, an asterisk: the empty rows of a box.
std::string Frame(std::size_t width) { return "*" + std::string(width - 2, ' ') + "*"; }

// Clears the console to black and, for the boxes drawn on blue, switches to yellow on blue.
void OpenScreen(bool onBlue) {
  SetColor(MakeColor(14, 0));
  ConsoleClear();
  if (onBlue) SetColor(MakeColor(14, 1));
}

// Writes the lines of a box from `left`, one row after another from `top`.
void WriteBox(int left, int top, std::initializer_list<std::string_view> lines) {
  int row = top;
  for (std::string_view line : lines) {
    ConsoleGoto(left, row++);
    ConsoleWrite(line);
  }
}

// A result box of five rows (22-26): stars, frame, the message, frame, stars; then a wait for a
// key, false when cancelled.
bool ShowResult(int left, std::string_view message) {
  OpenScreen(true);
  const std::string stars = Stars(message.size());
  const std::string frame = Frame(message.size());
  WriteBox(left, 22, {stars, frame, message, frame, stars});
  ConsoleGoto(1, kAnswerRow);
  return WaitForKey();
}

}  // namespace

bool ShowMessageBox(std::initializer_list<std::string_view> lines) {
  return ShowMessageLines(std::vector<std::string>(lines.begin(), lines.end()));
}

bool ShowMessageLines(const std::vector<std::string>& lines) {
  std::size_t width = 0;
  for (const std::string& line : lines) width = std::max(width, line.size());
  width += 8;  // "*   " before each line and "   *" after it
  const int left = static_cast<int>(kConsoleColumns - width) / 2 + 1;
  const int top = 22;
  OpenScreen(true);
  const std::string stars = Stars(width);
  const std::string frame = Frame(width);
  WriteBox(left, top, {stars, frame});
  int row = top + 2;
  for (const std::string& line : lines) {
    std::string text = "*   " + line;
    text.resize(width - 1, ' ');
    WriteBox(left, row++, {text + "*"});
  }
  WriteBox(left, row, {frame, stars});
  ConsoleGoto(1, kAnswerRow);
  return WaitForKey();
}

bool ShowPlayerBeatsMachine() {
  return ShowResult(19, "*   Jugador, has vencido a la Maquina   *");
}

bool ShowMachineBeatsPlayer() {
  return ShowResult(15, "*   Jugador, has sido derrotado por la Maquina   *");
}

bool ShowPlayerBeatsPlayer(std::uint8_t winner) {
  return ShowResult(19, winner == 1 ? "*   Jugador 1, has vencido a Jugador 2   *"
                                    : "*   Jugador 2, has vencido a Jugador 1   *");
}

bool HandOverTurn(std::uint8_t finished) {
  constexpr int kLeft = 13;
  const bool first = finished == 1;
  const std::string_view leave = first ? "*   Jugador 1, por favor deje el turno a Jugador 2   *"
                                       : "*   Jugador 2, por favor deje el turno a Jugador 1   *";
  const std::string_view ready = first ? "*    Jugador 2, pulse una tecla cuando este listo    *"
                                       : "*    Jugador 1, pulse una tecla cuando este listo    *";
  OpenScreen(true);
  const std::string stars = Stars(leave.size());
  const std::string frame = Frame(leave.size());
  WriteBox(kLeft, 22, {stars, frame, leave, ready});
  // The match screen's player box names the next shooter from the next flush on.
  ShowPlayerNumber(first ? "2" : "1");
  WriteBox(kLeft, 26, {frame, stars});
  ConsoleGoto(1, kAnswerRow);
  return WaitForKey();
}

std::optional<std::uint8_t> AskPlayAgain(std::uint8_t players) {
  constexpr int kLeft = 20;
  const std::string_view question = players == 1 ? "*   \xA8"
                                                   "Quieres jugar otra partida mas?   *"
                                                 : "*   \xA8"
                                                   "Quieren jugar otra partida mas?   *";
  constexpr std::string_view kBoxEdges = "   **********              **********   ";
  constexpr std::string_view kBoxSides = "   *        *              *        *   ";
  constexpr std::string_view kChoices = "   *   Si   *              *   No   *   ";
  // Yellow on black: unlike the other screens this box is not drawn on blue.
  OpenScreen(false);
  const std::string stars = Stars(question.size());
  const std::string frame = Frame(question.size());
  WriteBox(kLeft, 19, {stars, frame, question, frame, stars});
  WriteBox(kLeft, 25, {kBoxEdges, kBoxSides, kChoices, kBoxSides, kBoxEdges});
  return ReadAnswerKey('S', 'N', 1, kAnswerRow);
}
