// The help and credits pages, written straight to the console.
#pragma once

// Shows the rules of the game and waits for one key.
void ShowHelp();
// Shows who made the game and waits for one key.
void ShowCredits();
