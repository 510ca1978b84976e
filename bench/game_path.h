// Where a benchmark finds the game it starts.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <string>

// The game named on the command line (`given`, when not empty), or else `program` in the build
// folder, above the benchmark's own folder; resolved to an absolute path. Empty, with a line on
// stderr, when there is no such file.
inline std::string GamePath(const char* self, const char* given, const char* program) {
  std::string game = given != nullptr ? given : "";
  if (game.empty()) {
    const std::string path = self;
    game = path.substr(0, path.rfind('/') + 1) + "../" + program;
  }
  char resolved[4096];
  if (realpath(game.c_str(), resolved) == nullptr) {
    std::fprintf(stderr, "no game at %s\n", game.c_str());
    return {};
  }
  return resolved;
}
