#include "frontend/program.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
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

// Keeps the table in the user's data folder; ends the program (status 1) when there is none.
void UseDataHome(Edition edition) {
  std::optional<std::string> folder =
      UserScoreFolder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  if (!folder) {
    // A session without a usable HOME still has the account's own home folder.
    const passwd* account = getpwuid(getuid());
    folder = UserScoreFolder(nullptr, account != nullptr ? account->pw_dir : nullptr);
  }
  if (!folder) {
    Say(stderr,
        std::string(edition == Edition::kWindow ? "marzabelquintor-sdl" : "marzabelquintor") +
            ": --data-home: ni XDG_DATA_HOME ni HOME nombran una carpeta absoluta\n",
        edition);
    std::exit(1);
  }
  SetHighScoreFolder(*folder);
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
  if (parsed.options.dataHome) UseDataHome(edition);
  // Started from a desktop's menu, the terminal or window goes with the program: a failed
  // Puntos.dat is told on the game's screen too, until a key. From a shell the report waits on
  // the terminal given back, and a script gets the status at once.
  ShowFileFailuresOnScreen(parsed.options.fromDesktop);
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
