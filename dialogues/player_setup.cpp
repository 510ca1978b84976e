#include "dialogues/player_setup.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "board/match_screen.h"
#include "console/console.h"
#include "console/screen_buffer.h"
#include "dialogues/answer_keys.h"
#include "dialogues/manual_placement.h"
#include "dialogues/review.h"
#include "rules/placement.h"

namespace {

constexpr int kAnswerColumn = 64;  // just after the placement question

// The name question for kinds 0 (one-player match), 1 and 2 (the two players of a match).
constexpr std::array<std::string_view, 3> kNameQuestions = {
    "Meta su nombre jugador (maximo 16 caracteres): ",
    "Meta su nombre jugador 1 (maximo 16 caracteres): ",
    "Meta su nombre jugador 2 (maximo 16 caracteres): ",
};
// clang-format off
constexpr std::string_view kPlacementQuestion =
    "\xA8" "Desea colocar los barcos Automaticamente o Manualmente (A/M)? ";
// clang-format on

}  // namespace

bool SetUpPlayer(PlayerRecord& player, std::uint8_t kind) {
  SetColor(MakeColor(10, 0));
  ConsoleClear();
  ConsoleGoto(1, kAnswerRow);
  // Another kind asks nothing, but the name is still read.
  if (kind < kNameQuestions.size()) {
    ConsoleWrite(kNameQuestions[kind]);
    ConsoleAsk(kNameQuestions[kind]);
  }
  if (kind <= 1) ReviewNewMatch();
  // The second player takes the keyboard: the first one's fleet is no longer to be told.
  if (kind == 2) ReviewHandOver();
  std::string name = ConsoleReadLine(kNameLength);  // kept as typed, possibly empty
  if (ConsoleCancelled()) {
    ClearBoard(player.board);  // no fleet of an earlier match to take for this one's
    return false;
  }
  player.name = std::move(name);
  player.shotsFired = 0;
  player.shipsAfloat = kFleetShips;

  ConsoleClear();
  ConsoleGoto(1, kAnswerRow);
  ConsoleWrite(kPlacementQuestion);
  ConsoleAsk(kPlacementQuestion);
  // The cursor goes back just after the question before every key.
  const std::optional<std::uint8_t> answer = ReadAnswerKey('A', 'M', kAnswerColumn, kAnswerRow);

  ClearBoard(player.board);
  if (!answer) return false;
  if (*answer == 'M') return PlaceFleetManually(player.board, player.name);
  PlaceFleetAutomatically(player.board);
  return true;
}
