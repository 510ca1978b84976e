// The one pseudo-random generator of the game.
#pragma once

#include <cstdint>

// Seeds the generator with a fixed number (tests) ...
void SeedRandom(std::uint64_t seed);
// ... or from the clock (the match loops, once per call).
void SeedRandomFromClock();
// A pseudo-random integer drawn uniformly from 0 to n - 1; n must be at least 1.
int RandomBelow(int n);
