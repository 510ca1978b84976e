/*
 * Ends the process by restoring the terminal, writing the report straight to the descriptor and
 * giving the status to the hook or std::exit; it also masks outside text for such reports.
 */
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
    // write may accept only part of the report, so the next pass resumes after it; an error stops
    // the report, not the exit.
    ssize_t n = write(stream, report.data() + done, report.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (exitHook) exitHook(status);
  std::exit(status);
}

std::string PrintableForReport(std::string_view text) {
  constexpr std::size_t kMostShown = 40;
  std::string shown;
  for (std::size_t i = 0; i < text.size() && i < kMostShown; ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    shown += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '?';
  }
  return text.size() > kMostShown ? shown + "..." : shown;
}
