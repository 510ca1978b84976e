// The one- and two-player match loops that the main menu runs.
#pragma once

struct PlayerRecord;
struct ComputerRecord;

// A read-only look at the records of the match loop that is running, for checks made from
// outside (a test's backend) while the loop waits for a key.
struct MatchView {
  const PlayerRecord* players[2];  // the human players; players[1] only in a two-player match
  const ComputerRecord* computer;  // the machine, only in a one-player match
};

// The records of the match loop now running; every pointer is nullptr while none runs.
const MatchView& CurrentMatch();

// One player against the machine, repeated while the player wants another match; it ends too
// when a dialogue is cancelled.
void PlayOnePlayerMatch();
// Two players sharing one keyboard, repeated while they want another match, or until a dialogue
// is cancelled.
void PlayTwoPlayerMatch();
