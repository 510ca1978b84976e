#include "match/match_loops.h"

// Placeholder loops until the matches arrive.
void PlayOnePlayerMatch() {}
void PlayTwoPlayerMatch() {}
