// Marzabelquintor: starts the console, loads the high scores and runs the menu.
#include "console/end_program.h"
#include "frontend/main_menu.h"
#include "scores/high_scores.h"

int main() {
  LoadHighScores();
  MainMenu();
  EndProgram(0);
}
