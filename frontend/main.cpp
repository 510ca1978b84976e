// Marzabelquintor: reads the command line, then takes over the terminal and runs the game in it.
// --help, --version and a bad option are answered without the terminal.
#include "console/curses_backend.h"
#include "frontend/program.h"

int main(int argc, char** argv) {
  const Options options = ReadCommandLine(argc, argv, Edition::kTerminal);
  CursesOptions terminal;
  terminal.requestSize = !options.noResize;
  RunGame(CursesBackend::Start(terminal));
}
