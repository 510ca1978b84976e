// What both editions' entries do: read the command line, then run the game on their console.
#pragma once

#include <functional>

#include "frontend/options.h"

class ConsoleBackend;

// Reads `edition`'s command line. --help and --version are answered on standard output and a bad
// line on standard error, and the program ends there (status 0, or 64 for a bad line, or 1 when
// the answer could not be written), before anything of the console is opened. Otherwise returns
// the options, with --data-home already applied to where the high scores are kept and
// --from-desktop to how a failure of their file is told.
Options ReadCommandLine(int argc, const char* const* argv, Edition edition);

// Attaches the console to `backend`, loads the high scores (a failure of their file ends the
// program, told first on the console when ReadCommandLine was given --from-desktop), runs the
// menu (after `opening`, if any, in the 80 x 50 mode) and ends the program with the farewell.
[[noreturn]] void RunGame(ConsoleBackend* backend, const std::function<void()>& opening = nullptr);
