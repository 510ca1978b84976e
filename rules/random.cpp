/*
 * Draws all numbers from one shared generator, whose fixed starting seed repeats the same sequence
 * in each run until a seeding call replaces it.
 */
#include "rules/random.h"

#include <cassert>
#include <chrono>
#include <random>

namespace {
std::mt19937_64 generator{20261222};
}

void SeedRandom(std::uint64_t seed) { generator.seed(seed); }

void SeedRandomFromClock() {
  SeedRandom(static_cast<std::uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count() ^
      std::chrono::system_clock::now().time_since_epoch().count()));
}

int RandomBelow(int n) {
  assert(n >= 1);
  return std::uniform_int_distribution<int>(0, n - 1)(generator);
}
