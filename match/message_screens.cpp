#include "match/message_screens.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
  ConsoleSay(BoxText(message), LineKind::kEnd);
  // Line mode goes straight on to the question that follows the result.
  if (ConsoleLineMode()) return !ConsoleCancelled();
  return WaitForKey();
}

// A message box in lines: each line said, the last one (what the key does) asked.
void SayMessageLines(std::initializer_list<std::string_view> lines) {
  std::size_t left = lines.size();
  for (std::string_view line : lines) {
    if (--left == 0)
      ConsoleAsk(line);
    else
      ConsoleSay(line);
  }
}

}  // namespace

std::vector<std::string> WrapWords(std::string_view text, std::size_t width) {
  width = std::max<std::size_t>(width, 1);
  std::vector<std::string> lines(1);
  for (std::size_t from = 0; from < text.size();) {
    if (text[from] == ' ') {
      ++from;
      continue;
    }
    const std::size_t end = std::min(text.find(' ', from), text.size());
    std::string_view word = text.substr(from, end - from);
    from = end;
    std::string& line = lines.back();
    if (!line.empty() && line.size() + 1 + word.size() <= width) {
      line += ' ';
      line += word;
      continue;
    }
    if (!line.empty()) lines.emplace_back();
    for (; word.size() > width; word.remove_prefix(width)) {
      lines.back() = std::string(word.substr(0, width));
      lines.emplace_back();
    }
    lines.back() = std::string(word);
  }
  return lines;
}

int DrawTextBox(int top, std::size_t minWidth, bool blankRows,
                std::span<const std::string_view> lines) {
  constexpr std::size_t kEdges = 8;  // "*   " before each line and "   *" after it
  constexpr auto kScreenWidth = static_cast<std::size_t>(kConsoleColumns);
  std::size_t width = std::max(minWidth, kEdges + 1);
  for (std::string_view line : lines) width = std::max(width, line.size() + kEdges);
  width = std::min(width, kScreenWidth);
  std::vector<std::string> rows;
  for (std::string_view line : lines) {
    for (std::string& part : WrapWords(line, width - kEdges)) rows.push_back(std::move(part));
  }
  // However many rows the text takes, the box stays on the buffer's rows, its frame whole.
  const int frameRows = blankRows ? 4 : 2;
  const auto most = static_cast<std::size_t>(kBufferRows - frameRows);
  if (rows.size() > most) rows.resize(most);
  const int height = static_cast<int>(rows.size()) + frameRows;
  const int first = std::max(1, std::min(top, kBufferRows - height + 1));
  const int left = static_cast<int>(kScreenWidth - width) / 2 + 1;
  const std::string stars = Stars(width);
  const std::string frame = Frame(width);
  std::vector<std::string> box = {stars};
  if (blankRows) box.push_back(frame);
  for (const std::string& row : rows) {
    std::string text = "*   " + row;
    text.resize(width - 1, ' ');
    box.push_back(text + "*");
  }
  if (blankRows) box.push_back(frame);
  box.push_back(stars);
  int row = first;
  for (const std::string& line : box) {
    ConsoleGoto(left, row++);
    ConsoleWrite(line);
  }
  return row;
}

bool ShowMessageBox(std::initializer_list<std::string_view> lines) {
  OpenScreen(true);
  DrawTextBox(22, 0, true, std::span(lines.begin(), lines.size()));
  ConsoleGoto(1, kAnswerRow);
  SayMessageLines(lines);
  return WaitForKey();
}

bool ShowMessageLines(const std::vector<std::string>& lines) {
  const std::vector<std::string_view> views(lines.begin(), lines.end());
  OpenScreen(true);
  DrawTextBox(22, 0, true, views);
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
  ConsoleSay(BoxText(leave));
  ConsoleAsk(BoxText(ready));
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
  ConsoleAsk(std::string(BoxText(question)) + " (S/N) ");
  return ReadAnswerKey('S', 'N', 1, kAnswerRow);
}
