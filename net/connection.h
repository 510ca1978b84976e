// The TCP link between two programs: POSIX sockets, listening on every local address (reaching a
// host is net/resolver.h), non-blocking, with frames bounded in length, every line sealed once the
// exchange is done, keep-alives and a limit on silence. Waiting is the caller's: it watches the
// descriptor and calls ServiceLink.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "net/channel.h"
#include "net/clock.h"
#include "net/descriptor.h"
#include "net/match_code.h"
#include "net/protocol.h"
#include "net/resolver.h"

struct LinkLimits {
  int keepAliveMs = 5000;   // a PING goes out after this long without sending
  // Nothing heard for this long, with a keep-alive due every 5 seconds, and the link counts as
  // dropped: soon enough that a cut comes back well inside the time a resume is waited for.
  int silenceMs = 12000;
  int replyMs = 10000;          // connecting, and each answer of the exchange
  int wrongCodePauseMs = 1000;  // a host answers wrong match codes no faster than this
  std::size_t inboxLimit = 8;  // messages kept unread before the rival counts as flooding
  int pingsPerSecond = 16;     // keep-alives a second before the rival counts as flooding
};

enum class LinkFault : std::uint8_t {
  kNone,
  kClosed,      // the rival closed the link in order: its program ended or died
  kReset,       // the link was broken by the network (a reset, or a send that failed)
  kSilent,      // nothing heard for longer than the limit
  kOverlong,    // a frame longer than the protocol allows
  kMalformed,   // a record of the rival's that holds no message
  kFlooded,     // more unread messages, or keep-alives a second, than the limits
  kSendFailed,  // the link broke as we wrote
};

// On the wire every payload is a frame: its length (two bytes, most significant first, 1 to
// kMaxPayloadBytes), then its bytes. Before the exchange the frames are the exchange's own
// payloads; after it, every frame is a record sealed on the link's channel.
struct Link {
  Descriptor fd;
  LinkLimits limits;
  std::string received;        // bytes read that make no whole frame yet
  std::deque<Payload> frames;  // before the exchange: frames read and not yet taken
  bool sealed = false;         // the exchange is done: only records pass
  Channel channel;             // ... sealed with these keys
  std::deque<Message> inbox;   // messages opened and not yet taken; keep-alives are not kept
  long lastHeardMs = 0;       // when the rival last sent anything
  long lastSentMs = 0;        // when we last sent anything
  long pingSecondMs = 0;      // when the second the keep-alives are counted in began
  int pingsThisSecond = 0;
  std::uint32_t acknowledged = 0;      // what each PING we send acknowledges
  std::uint32_t rivalAcknowledged = 0;  // the highest acknowledgement the rival's PINGs gave
  LinkFault fault = LinkFault::kNone;
};

// True for the faults that are the network's, not the rival's doing: the link may be resumed.
bool LinkDropped(LinkFault fault);

// Listens on `port` on every local address, IPv6 and IPv4 (one dual-stack socket where the
// system allows it, IPv4 alone otherwise). Gives the non-blocking socket, or -1 with errno set.
int ListenOnPort(std::uint16_t port);
// The local port a socket is bound to (a listener on port 0 gets a free one); 0 on failure.
std::uint16_t LocalPort(int fd);
// Takes one waiting connection off a listening socket: its descriptor, or -1 when none waits.
int AcceptConnection(int listenFd);

// Makes a link of a connected descriptor, heard and sent to just now.
Link OpenLink(Descriptor fd, const LinkLimits& limits = {});
// Reads whatever has arrived: frames of the exchange into `frames`; once sealed, the messages its
// records hold into the inbox, and a PING sent when one is due. A frame that fails to open is
// someone else's (the rival seals every one): the link is taken for broken, to be resumed. Notes
// a fault; never waits; does nothing once the link has a fault.
void ServiceLink(Link& link);
// The link sealed with the keys of the exchange just done.
void SealLink(Link& link, Channel channel);
// Sends one message sealed, kept on the channel until the rival reads it; false (and a fault)
// when the link is broken or not sealed yet.
bool SendMessage(Link& link, const Message& message);
// Sends one frame as it is: a payload of the exchange or of the resume, or a record again.
bool SendFrame(Link& link, const Payload& payload);
// The oldest frame of the exchange read and not yet taken, if any.
std::optional<Payload> TakeFrame(Link& link);
// Sends again, as the ciphertext they were, the records the rival has not read.
bool SendUnread(Link& link);
// Gives up a link that is still held (nothing heard for too long, or a fault of the network's):
// tells the rival, sealed, to connect again, then resets the connection, so that the rival never
// takes it for our program leaving, which closes in order.
void GiveUpLink(Link& link);
// Resets a connection: no orderly closing, which would say the program ends.
void ResetConnection(Descriptor& fd);
// The oldest message read and not yet taken, if any.
std::optional<Message> TakeMessage(Link& link);
// How long the caller may wait before ServiceLink has work to do (a PING or the silence limit).
int MillisecondsToNextDuty(const Link& link);
// Closes a connection in order, its closing sent before any reset could be: what the rival sent
// and this side never read is read and dropped first.
void EndInOrder(Descriptor& fd);
// Sends BYE (numbered `byeSequence`) unless the rival is gone or the link broke, then closes the
// link in order.
void CloseLink(Link& link, std::uint32_t byeSequence);
