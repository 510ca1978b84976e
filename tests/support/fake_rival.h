// A rival program for tests: it speaks the network protocol from a script, honestly or with one
// chosen misstep (a lie, a broken rule of the protocol, silence, a sudden end), so that the
// game's handling of each can be seen. It uses only the network layer, never the console.
#pragma once

#include <cstdint>
#include <string>

#include "net/connection.h"
#include "net/session.h"
#include "rules/fleet_model.h"

enum class Misstep : std::uint8_t {
  kNone,
  kLie,               // names the wrong class in its first SUNK (a lie only the end can see)
  kAlwaysWater,       // answers WATER to every shot
  kRepeatShot,        // fires its second shot at the cell of its first
  kGarbage,           // sends a line that is no message in place of its first shot
  kOverlong,          // sends a line longer than the protocol allows in place of its first shot
  kOutOfOrder,        // sends a SHOT in place of its first answer
  kGoSilent,          // after the set-up sends nothing more, keep-alives neither
  kThinkLong,         // before its first shot waits three silence limits, sending keep-alives
  kRepeatAnswer,      // sends its first answer twice
  kLeaveAtSetUp,      // closes the link in place of its commitment
  kLeaveMidTurn,      // closes the link in place of its first answer
  kLeaveAfterAnswer,  // answers the first shot, then closes the link
  kLeaveAtAgain,      // closes the link in place of its play-again answer
  kSayBye,            // sends BYE in place of its first answer
  kDropAndResume,     // after its first answer the link is reset; it resumes a moment later
  kDropForGood,       // after its first answer the link is reset, and it never comes back
  // As a joiner, after its first answer: resumes on a new connection while the old one still
  // stands, as when only it has noticed a dead path; the old one is left open, unused.
  kResumeUnnoticed,
};

struct FakeRivalScript {
  bool shootsFirst = false;  // it is the host, player 1
  Misstep misstep = Misstep::kNone;
  std::string name = "Rival";
  Board fleet;                // its fleet; FakeRivalFleet() by default
  bool playAgain = false;     // its answer to the play-again question
  LinkLimits limits;          // of its own link: how often it pings, how long it waits
  bool knockAgain = false;    // as a joiner: once welcomed, tries a second connection to the host
  Board* revealed = nullptr;  // where to keep the fleet the other side reveals, if anywhere
};

// The fleet a fake rival places unless told otherwise, and the twenty cells of its ships:
//   A 4444.7.333   C 6.22.7.22.   F 1.1.1.....   J .........1   (B6 also 7, D1 also 6)
Board FakeRivalFleet();
extern const char* const kFakeRivalShips[kFleetCells];

// One end of a session as the fake rival keeps it: the link, the numbering, and where a resume
// comes from (as the host, its listener) or goes to (as the joiner, the host's port).
struct FakePeer {
  Link link;
  SessionRecord session;
  int listener = -1;
  std::uint16_t port = 0;
};

// Plays on a welcomed session until the match and the play-again exchange are over or its
// misstep ends it. Gives how it ended, for the test's own checks: "done", or what went wrong.
std::string PlayFakeRival(FakePeer& peer, const FakeRivalScript& script);

// Looks `host` up and starts connecting to it, waiting up to 5 seconds for the lookup.
ConnectAttempt StartConnectByName(const std::string& host, std::uint16_t port);
// Connects to 127.0.0.1:`port`, waiting up to 5 seconds for the outcome.
ConnectAttempt ConnectToLoopback(std::uint16_t port);
// A socket listening on a free port of 127.0.0.1 with the queue given (LocalPort tells the port).
int ListenOnLoopback(int backlog = 4);
// Joins a host at 127.0.0.1:`port` with `code` and plays; for a test's thread or a process.
std::string JoinAsFakeRival(std::uint16_t port, const std::string& code,
                            const FakeRivalScript& script);
// Takes the first connection on the listening socket, welcomes any code and plays.
// The code it knows, which the program that joins it must type.
inline const std::string kFakeHostCode = "123456789";
std::string HostAsFakeRival(int listener, const FakeRivalScript& script,
                            const std::string& code = kFakeHostCode);
