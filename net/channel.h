// The sealed channel between the two programs, the same over TCP and through a broker: every
// record sealed with its number (net/seal.h) and kept until the rival says it has read it, so that
// what a broken link lost goes again as the very ciphertext it was, never sealed anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "net/seal.h"

inline constexpr std::size_t kUnreadRecordsLimit = 256;  // records the rival may leave unread

struct Channel {
  SealState keys;
  std::deque<Payload> unread;  // sealed and sent, not yet read by the rival: oldest first
};

// A channel on the keys of an exchange just done.
Channel OpenChannel(SealState keys);

// Seals the next record and keeps it until the rival has read it; none once the limit of records
// wait unread (a rival that never reads cannot make us keep more).
std::optional<Payload> SealOnChannel(Channel& channel, RecordType type, std::string_view line = {});

struct ChannelArrival {
  std::vector<OpenedRecord> records;  // now due, in order
  bool opened = false;   // the payload was the rival's, held or handed on with those above
  bool repeat = false;   // a record of the rival's already read (sent again): no one's fault
  std::size_t read = 0;  // records of ours the rival has newly read
};
// Opens a payload of the rival's, and forgets what it says it has read of ours.
ChannelArrival OpenOnChannel(Channel& channel, const Payload& payload);
