// The page edition's wait sets: the few epoll calls the network session makes to gather what it
// waits on into one descriptor. The page has no epoll; its backend polls a set's members itself
// (PageWaitSetMembers), so that the console's waits watch them as on a terminal.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

inline constexpr std::uint32_t EPOLLIN = 0x001;
inline constexpr std::uint32_t EPOLLOUT = 0x004;
inline constexpr int EPOLL_CLOEXEC = 02000000;
inline constexpr int EPOLL_CTL_ADD = 1;

union epoll_data_t {
  void* ptr;
  int fd;
  std::uint32_t u32;
  std::uint64_t u64;
};

struct epoll_event {
  std::uint32_t events;
  epoll_data_t data;
};

// A new empty set, as a descriptor of its own (closed by close()); -1 when none could be had.
int epoll_create1(int flags);
// Adds `fd`, watched for event->events, to the set; only EPOLL_CTL_ADD is known.
int epoll_ctl(int set, int operation, int fd, epoll_event* event);
// The members of the set `fd` with their poll flags; empty when `fd` is no set.
std::vector<std::pair<int, short>> PageWaitSetMembers(int fd);
