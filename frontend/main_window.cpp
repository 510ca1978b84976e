// Marzabelquintor in a window of its own: reads the command line, opens the window and runs the
// game in it. --help, --version and a bad option are answered without opening a window.
#include "frontend/program.h"
#include "window/window_backend.h"

int main(int argc, char** argv) {
  const Options options = ReadCommandLine(argc, argv, Edition::kWindow);
  WindowOptions window;
  window.scale = options.scale;
  window.aspect = options.aspect;
  RunGame(WindowBackend::Start(window));
}
