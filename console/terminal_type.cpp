// Alone in its file: <term.h> defines a macro for every capability name.
#include "console/terminal_type.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cstdlib>

bool TerminalCanDraw(const char* type) {
  if (type == nullptr) type = std::getenv("TERM");
  if (type == nullptr || *type == '\0') return false;
  TERMINAL* before = cur_term;
  int error = 0;
  // Written to no descriptor: only the entry is read.
  if (setupterm(type, STDOUT_FILENO, &error) != OK) {
    set_curterm(before);
    return false;
  }
  const char* move = tigetstr("cup");
  const bool canMove = move != nullptr && move != reinterpret_cast<char*>(-1);
  del_curterm(set_curterm(before));
  return canMove;
}
