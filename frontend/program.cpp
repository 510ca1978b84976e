#include "frontend/program.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "console/end_program.h"
#include "frontend/exit_dialog.h"
#include "frontend/main_menu.h"
#include "scores/high_scores.h"

namespace {

// Writes `text` to `stream` whole; 0 when it got there, 1 (with a line on stderr) when not.
int Say(std::FILE* stream, const std::string& text, Edition edition) {
  if (std::fputs(text.c_str(), stream) >= 0 && std::fflush(stream) == 0) return 0;
  std::fputs(edition == Edition::kWindow ? "marzabelquintor-sdl: no se pudo escribir la respuesta\n"
                                         : "marzabelquintor: no se pudo escribir la respuesta\n",
             stderr);
  return 1;
}

}  // namespace

Options ReadCommandLine(int argc, const char* const* argv, Edition edition) {
  const ParsedOptions parsed = ParseOptions(argc, argv, edition);
  if (!parsed.error.empty()) {
    Say(stderr, UsageErrorText(parsed.error, edition), edition);
    std::exit(kUsageStatus);
  }
  if (parsed.options.help) std::exit(Say(stdout, UsageText(edition), edition));
  if (parsed.options.version) std::exit(Say(stdout, VersionText(edition), edition));
  return parsed.options;
}

void RunGame(ConsoleBackend* backend, const std::function<void()>& opening) {
  ConsoleAttach(backend);
  LoadHighScores();
  MainMenuAfter(opening);
  // The farewell was written on the game's screen, which goes away with the terminal's screen or
  // the window; it is said again on standard output so that the player can read it. It is no
  // error, so it does not go to standard error.
  EndProgram(0, std::string(kFarewell) + "\n" + std::string(kSignature) + "\n", STDOUT_FILENO);
}
