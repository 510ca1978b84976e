// The one way out of the program.
#pragma once

#include <unistd.h>

#include <string>
#include <string_view>

// Restores the terminal, then prints `report` (when not empty) on `stream`, standard error
// unless another descriptor is given, then ends the process with `status`.
[[noreturn]] void EndProgram(int status, std::string_view report = {}, int stream = STDERR_FILENO);

// Tests replace the final exit so that a screen that ends the program can be checked; the hook
// must not return. nullptr restores the real exit.
using ExitHook = void (*)(int status);
void SetExitHook(ExitHook hook);

// Text from outside (an argument, an environment variable) as a report may repeat it: bytes
// other than printable ASCII shown as '?', and no more than 40 of them, "..." marking a cut.
std::string PrintableForReport(std::string_view text);
