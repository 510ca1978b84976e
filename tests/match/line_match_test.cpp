// A whole one-player match in line mode: every line the game says is one of the kinds of event
// the table lists, and each kind a match has shows up.
#include <gtest/gtest.h>

// GCC 12 with the sanitizers warns of a std::function inside <regex> that it cannot see set.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#include <string>
#include <vector>

#include "match/match_loops.h"
#include "tests/support/line_test.h"
#include "tests/support/screen_test.h"

namespace {

using LineMatchTest = LineTest;

struct LineKindCase {
  const char* kind;
  std::string pattern;  // the whole line
  bool required;        // every match has at least one
};

// Answers and questions as the screens word them; the ships afloat and the cells vary.
const std::string kAnswer =
    "(Agua\\.\\.\\.|Tocado!!!|(Lancha|Fragata) hundida!!! Quedan \\d+ Barcos\\.\\.\\.|"
    "(Crucero|Porta-aviones) hundido!!! Quedan \\d+ Barcos\\.\\.\\.)";
const std::string kCell = "[A-J]([1-9]|10)";

const LineKindCase kKinds[] = {
    {"name question", "Meta su nombre jugador \\(maximo 16 caracteres\\): Ana", true},
    {"placement question",
     "\xC2\xBF" "Desea colocar los barcos Automaticamente o Manualmente \\(A/M\\)\\? A", true},
    {"player's turn", "Turno de Ana", true},
    {"machine's turn", "Turno de la Maquina", false},
    {"coordinate question", "Meta las coordenadas \\(Ejemplo: A10\\): " + std::string("[a-j]([1-9]|10)"),
     true},
    {"shot answer", kCell + ": " + kAnswer, true},
    {"machine's shot", "Maquina: " + kCell + ": " + kAnswer, false},
    {"result",
     "Jugador, has vencido a la Maquina|Jugador, has sido derrotado por la Maquina", true},
    {"play again", "\xC2\xBFQuieres jugar otra partida mas\\? \\(S/N\\) N", true},
};

TEST_F(LineMatchTest, EveryLineOfAWholeMatchIsAnEventOfTheTable) {
  // Every cell in turn: the match ends before the cells do, whoever wins. What is left of the
  // script is ignored by the play-again question (no S or N in it) up to the final N.
  std::string script = "Ana\rA";
  for (char row = 'a'; row <= 'j'; ++row) {
    for (int column = 1; column <= 10; ++column) script += row + std::to_string(column) + "\r";
  }
  Type(script + "N");
  EndKeys();
  PlayOnePlayerMatch();

  const std::regex shotLine(kCell + ": " + kAnswer);
  std::vector<int> seen(std::size(kKinds), 0);
  int shots = 0;
  for (const std::string& line : Lines()) {
    bool known = false;
    for (std::size_t k = 0; k < std::size(kKinds); ++k) {
      if (std::regex_match(line, std::regex(kKinds[k].pattern))) {
        ++seen[k];
        known = true;
        break;
      }
    }
    EXPECT_TRUE(known) << "a line of no kind: " << line;
    EXPECT_LE(line.size(), 100u) << line;
    shots += std::regex_match(line, shotLine);
  }
  for (std::size_t k = 0; k < std::size(kKinds); ++k) {
    if (kKinds[k].required) {
      EXPECT_GT(seen[k], 0) << kKinds[k].kind;
    }
  }
  // Each shot is asked for once, and the machine speaks in every turn but the last.
  EXPECT_EQ(seen[4], shots);
  EXPECT_GE(seen[3] + 1, seen[2]);
  EXPECT_EQ(Output().find('\x1b'), std::string::npos);
}

}  // namespace
