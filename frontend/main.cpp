// Marzabelquintor: reads the command line, then takes over the terminal, loads the high scores
// and runs the menu. --help, --version and a bad option are answered without the terminal.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "console/console.h"
#include "console/curses_backend.h"
#include "console/end_program.h"
#include "frontend/exit_dialog.h"
#include "frontend/main_menu.h"
#include "frontend/options.h"
#include "scores/high_scores.h"

namespace {

// Writes `text` to `stream` whole; 0 when it got there, 1 (with a line on stderr) when not.
int Say(std::FILE* stream, const std::string& text) {
  if (std::fputs(text.c_str(), stream) >= 0 && std::fflush(stream) == 0) return 0;
  std::fputs("marzabelquintor: no se pudo escribir la respuesta\n", stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const ParsedOptions parsed = ParseOptions(argc, argv, Edition::kTerminal);
  if (!parsed.error.empty()) {
    Say(stderr, UsageErrorText(parsed.error, Edition::kTerminal));
    return kUsageStatus;
  }
  if (parsed.options.help) return Say(stdout, UsageText(Edition::kTerminal));
  if (parsed.options.version) return Say(stdout, VersionText());
  CursesOptions terminal;
  terminal.requestSize = !parsed.options.noResize;
  ConsoleAttach(CursesBackend::Start(terminal));
  LoadHighScores();
  MainMenu();
  // The farewell was written on the game's screen, which the terminal leaves with the game;
  // it is said again on the terminal's own screen so that the player can read it. It is no
  // error, so it goes to standard output.
  EndProgram(0, std::string(kFarewell) + "\n" + std::string(kSignature) + "\n", STDOUT_FILENO);
}
