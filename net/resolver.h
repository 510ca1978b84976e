// Reaching a peer: a name or an address looked up without holding up the caller, and a
// non-blocking connection tried on each of the addresses it gives, in turn, until one answers.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "net/descriptor.h"

// What every stream socket of ours is: non-blocking, closed on exec, and (for the connected
// ones) sending small packets at once.
void MakeNonBlocking(int fd);
void SendPromptly(int fd);

enum class ConnectStatus : std::uint8_t {
  kConnected,
  kInProgress,  // wait for the descriptor to be writable, then call FinishConnect
  kNoSuchHost,
  kRefused,
  kTimedOut,
  kFailed,          // any other reason (network unreachable, no route, ...)
  kLookupTimedOut,  // the name server did not answer in time
};
// One address a name gave, as the system's calls take it.
struct PeerAddress {
  sockaddr_storage address{};
  socklen_t length = 0;
};
struct ConnectAttempt {
  ConnectStatus status = ConnectStatus::kFailed;
  Descriptor fd;
  std::deque<PeerAddress> untried;  // the name's addresses after the one in progress, in order
  ConnectStatus failure = ConnectStatus::kFailed;  // the most telling answer of those tried so far
};
// Starts a non-blocking connection to the first of the addresses, in the order given, that takes
// an attempt.
ConnectAttempt StartConnectTo(std::deque<PeerAddress> addresses);

// A name or an address (IPv6 without brackets) looked up on a thread of its own: a name server
// that does not answer holds up the system's lookup for many seconds, and the caller's wait (the
// keyboard, its time limit) must go on meanwhile.
struct LookupState;
struct Lookup {
  std::shared_ptr<LookupState> state;  // none: the lookup could not be started
};
Lookup StartLookup(const std::string& host, std::uint16_t port);
// The descriptor that becomes readable once the answer is in; -1 when there is none to wait for.
int LookupFd(const Lookup& lookup);
// Once the answer is in: the connection started on the addresses found (StartConnectTo), or why
// there is none.
ConnectAttempt FinishLookup(Lookup& lookup);
// Once the answer is in: the addresses found, in the system's order, or none with the reason in
// `failure` (kFailed when the answer is not in yet).
std::deque<PeerAddress> TakeLookupAddresses(Lookup& lookup, ConnectStatus& failure);
// Gives up a lookup still under way; its thread ends on its own when the answer comes.
void AbandonLookup(Lookup& lookup);
// Once the descriptor of a connection in progress is writable, or the time given to its address
// is up: connected, or in progress again on the next address, or, with none left, the most telling
// answer of all (a refusal, then a time-out, then any other failure). A failed descriptor is
// closed.
void FinishConnect(ConnectAttempt& attempt, bool timeIsUp = false);

