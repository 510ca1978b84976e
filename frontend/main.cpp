// Marzabelquintor: takes over the terminal, loads the high scores and runs the menu.
#include <string>

#include "console/console.h"
#include "console/curses_backend.h"
#include "console/end_program.h"
#include "frontend/exit_dialog.h"
#include "frontend/main_menu.h"
#include "scores/high_scores.h"

int main() {
  ConsoleAttach(CursesBackend::Start());
  LoadHighScores();
  MainMenu();
  // The farewell was written on the game's screen, which the terminal leaves with the game;
  // it is said again on the terminal's own screen so that the player can read it.
  EndProgram(0, std::string(kFarewell) + "\n" + std::string(kSignature) + "\n");
}
