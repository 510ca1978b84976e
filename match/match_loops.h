// The one- and two-player match loops that the main menu runs.
#pragma once

// One player against the machine, repeated while the player wants another match.
void PlayOnePlayerMatch();
// Two players sharing one keyboard, repeated while they want another match.
void PlayTwoPlayerMatch();
