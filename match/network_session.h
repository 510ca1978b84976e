// The networked match's session as the screens see it: the messages to and from the rival, kept
// through a dropped link (the joiner reconnects, the host takes the resume that proves the
// session's secret), the fault that ends the match, and the notice on rows 38 and 39 while the
// link is lost. Every key wait serves it, and when it ends the match it ends the dialogue under
// way too.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "match/network_fault.h"
#include "match/network_join.h"
#include "net/descriptor.h"
#include "net/session.h"
#include "net/transport.h"

// Writes a line of the waiting screens in yellow, the rest of the row cleared.
void WriteStatus(int row, std::string_view text);

struct NetworkSession {
  bool host = false;
  SessionRecord record;
  LinkLimits limits;
  Transport transport;         // what carries the session, TCP or a broker: none of our business
  std::deque<Message> inbox;   // the rival's messages in order, not yet taken
  Fault fault = Fault::kNone;  // set once: what ended the match
  bool byeRead = false;        // the rival's BYE came (after its play-again answer: no fault)
  // The wait every console wait makes while the session lives: all its descriptors in one set.
  Descriptor waitSet;
  ConsoleWatch watch;
  bool leaving = false;     // the match is over for both sides: a closing is no fault
  bool holdCancel = false;  // a screen the player must read even if the rival goes meanwhile
};

// Makes the session of a rival just welcomed, on the transport that welcomed it.
void StartSession(NetworkSession& session, Joined joined, const NetworkPlan& plan);

// Serves the session from every key wait while it lives, and stops on leaving the scope.
struct SessionWatch {
  explicit SessionWatch(NetworkSession& session);
  ~SessionWatch();
  SessionWatch(const SessionWatch&) = delete;
  SessionWatch& operator=(const SessionWatch&) = delete;
};

// Does whatever the session has to do now, never waiting: reads the link, notices a drop,
// reconnects or takes a resume, gives up when the time is up, draws the notice, and cancels the
// console's waits once the match is over for it.
void ServeSession(NetworkSession& session);

// Sends a message to the rival (kept until acknowledged, so also while the link is lost); false
// once the match has ended.
bool Send(NetworkSession& session, Message message);
// Waits for the rival's next message, its keys dropped meanwhile; none once the match has ended.
std::optional<Message> Receive(NetworkSession& session);
// The rival's next message, which must be of one of the kinds given.
std::optional<Message> Expect(NetworkSession& session, std::initializer_list<MessageKind> kinds);
// True once the match has ended (its fault is set).
bool SessionOver(NetworkSession& session);
// Ends the session on a fault found by the match itself (a lie, a message out of order).
void FailSession(NetworkSession& session, Fault fault);

// Says BYE (unless the rival is gone) and closes everything; no more notice is drawn, and the
// console's waits are no longer cancelled.
void CloseSession(NetworkSession& session);
