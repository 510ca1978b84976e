// Boards for tests, written as the cells that differ from water: "E5=18 D5=8" puts a hit cell of
// a vertical PortaAviones at E5 and an unhit one at D5; "*=9" first sets every cell.
#pragma once

#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "rules/fleet_model.h"

// The (row, column) of a cell written as on the board: "A10" is row 1, column 10.
inline std::pair<int, int> CellAt(std::string_view name) {
  return {name[0] - 'A' + 1, std::stoi(std::string(name.substr(1)))};
}

// The name of cell (row, column), as "A10".
inline std::string CellName(int row, int column) {
  return std::string(1, static_cast<char>('A' + row - 1)) + std::to_string(column);
}

// The board the text describes; throws on a malformed cell.
inline Board BoardOf(std::string_view cells) {
  Board board;
  std::istringstream in{std::string(cells)};
  std::string token;
  while (in >> token) {
    const auto equals = token.find('=');
    if (equals == std::string::npos) throw std::invalid_argument("bad cell " + token);
    const auto code = static_cast<CellCode>(std::stoi(token.substr(equals + 1)));
    if (token.substr(0, equals) == "*") {
      for (auto& row : board.cells) row.fill(code);
      continue;
    }
    const auto [row, column] = CellAt(token.substr(0, equals));
    At(board, row, column) = code;
  }
  return board;
}
