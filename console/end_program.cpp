#include "console/end_program.h"

#include <unistd.h>

#include <cstdlib>

#include "console/console.h"

namespace {
ExitHook exitHook = nullptr;
}

void SetExitHook(ExitHook hook) { exitHook = hook; }

void EndProgram(int status, std::string_view report, int stream) {
  ConsoleRestore();
  for (std::size_t done = 0; done < report.size();) {
    ssize_t n = write(stream, report.data() + done, report.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (exitHook) exitHook(status);
  std::exit(status);
}
