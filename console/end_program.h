// The one way out of the program.
#pragma once

#include <string_view>

// Restores the terminal, then prints `report` on stderr (when not empty), then ends the
// process with `status`.
[[noreturn]] void EndProgram(int status, std::string_view report = {});

// Tests replace the final exit so that a screen that ends the program can be checked; the hook
// must not return. nullptr restores the real exit.
using ExitHook = void (*)(int status);
void SetExitHook(ExitHook hook);
