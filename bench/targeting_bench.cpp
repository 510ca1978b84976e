// How many shots the machine needs to sink a whole fleet, and how fast games are simulated.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "computer/targeting.h"
#include "rules/placement.h"
#include "rules/random.h"

namespace {

constexpr int kGames = 100000;

// Plays one game of the machine against a random fleet; gives the shots it fired.
int ShotsToSinkAFleet() {
  PlayerRecord player;
  player.shipsAfloat = kFleetShips;
  PlaceFleetAutomatically(player.board);
  ComputerRecord computer;
  computer.shipsAfloat = kFleetShips;
  while (player.shipsAfloat > 0) ComputerTurn(computer, player);
  int shots = 0;
  for (const auto& row : player.board.cells) {
    for (CellCode code : row) shots += IsAlreadyShot(code);
  }
  return shots;
}

}  // namespace

int main() {
  SeedRandom(20260101);
  std::vector<int> shots;
  shots.reserve(kGames);
  const auto start = std::chrono::steady_clock::now();
  for (int game = 0; game < kGames; ++game) shots.push_back(ShotsToSinkAFleet());
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

  std::sort(shots.begin(), shots.end());
  double total = 0;
  for (int s : shots) total += s;
  std::printf("games:            %d\n", kGames);
  std::printf("shots mean:       %.2f\n", total / kGames);
  std::printf("shots median:     %d\n", shots[kGames / 2]);
  std::printf("shots 90th pct:   %d\n", shots[kGames * 9 / 10]);
  std::printf("shots best/worst: %d / %d\n", shots.front(), shots.back());
  std::printf("games per second: %.0f\n", kGames / elapsed.count());
  return 0;
}
