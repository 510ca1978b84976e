/*
 * Sealing appends to a queue whose numbers run up to just before keys.nextSend, and opening relies
 * on that to drop what the rival has read.
 */
#include "net/channel.h"

#include <algorithm>
#include <utility>

Channel OpenChannel(SealState keys) {
  Channel channel;
  channel.keys = std::move(keys);
  return channel;
}

std::optional<Payload> SealOnChannel(Channel& channel, RecordType type, std::string_view line) {
  // Checked before sealing, so a refusal uses up no record number.
  if (channel.unread.size() >= kUnreadRecordsLimit) return std::nullopt;
  channel.unread.push_back(SealRecord(channel.keys, type, line));
  return channel.unread.back();
}

ChannelArrival OpenOnChannel(Channel& channel, const Payload& payload) {
  ChannelArrival arrival;
  SealState& keys = channel.keys;
  const std::size_t held = keys.held.size();
  const std::uint64_t next = keys.nextReceive;
  arrival.records = OpenRecord(keys, payload);
  // Nothing became due or was held, so the payload added nothing; only a number already passed
  // makes it a repeat.
  if (keys.nextReceive == next && keys.held.size() == held) {
    const std::optional<std::uint64_t> seq = RecordSequence(payload);
    arrival.repeat = seq && *seq < next;
    return arrival;
  }
  arrival.opened = true;
  // With nextSend 10 and 3 unread, the oldest is 7: rivalHas 9 drops two, and 7 or less drops none
  // instead of wrapping below zero.
  const std::uint64_t firstUnread = keys.nextSend - channel.unread.size();
  arrival.read = keys.rivalHas > firstUnread
                     ? std::min<std::size_t>(keys.rivalHas - firstUnread, channel.unread.size())
                     : 0;
  channel.unread.erase(channel.unread.begin(),
                       channel.unread.begin() + static_cast<std::ptrdiff_t>(arrival.read));
  return arrival;
}
