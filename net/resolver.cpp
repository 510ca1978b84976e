#include "net/resolver.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#ifndef __EMSCRIPTEN__
#include <sys/eventfd.h>
#endif
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

void MakeNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL, 0);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Shots and answers are single small lines: they go out at once, not after Nagle's wait.
void SendPromptly(int fd) {
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

namespace {

ConnectStatus StatusOfError(int error) {
  switch (error) {
    case ECONNREFUSED:
      return ConnectStatus::kRefused;
    case ETIMEDOUT:
      return ConnectStatus::kTimedOut;
    default:
      return ConnectStatus::kFailed;
  }
}

// The addresses a name or an address gives for a stream connection, in the system's order; none,
// with the reason in `failure`, when the lookup fails.
std::deque<PeerAddress> Resolve(const std::string& host, std::uint16_t port,
                                ConnectStatus& failure) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int lookup = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  std::deque<PeerAddress> addresses;
  if (lookup != 0 || found == nullptr) {
    failure =
        lookup == EAI_NONAME || lookup == EAI_NODATA || lookup == EAI_FAIL || lookup == EAI_AGAIN
            ? ConnectStatus::kNoSuchHost
            : ConnectStatus::kFailed;
    return addresses;
  }
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    PeerAddress peer;
    std::memcpy(&peer.address, a->ai_addr, a->ai_addrlen);
    peer.length = a->ai_addrlen;
    addresses.push_back(peer);
  }
  freeaddrinfo(found);
  if (addresses.empty()) failure = ConnectStatus::kFailed;
  return addresses;
}

// Keeps the answer that says most about the host: it refused (it is there, nothing listens),
// then it did not answer in time, then anything else.
void NoteFailure(ConnectAttempt& attempt, ConnectStatus status) {
  const auto rank = [](ConnectStatus s) {
    return s == ConnectStatus::kRefused ? 2 : s == ConnectStatus::kTimedOut ? 1 : 0;
  };
  if (rank(status) > rank(attempt.failure)) attempt.failure = status;
}

// Starts a connection to the untried addresses in turn until one is connected or in progress;
// with none left the attempt carries the most telling failure.
void TryNextAddress(ConnectAttempt& attempt) {
  while (!attempt.untried.empty()) {
    const PeerAddress peer = attempt.untried.front();
    attempt.untried.pop_front();
    const int fd = socket(peer.address.ss_family, SOCK_STREAM, 0);
    if (fd < 0) {
      NoteFailure(attempt, ConnectStatus::kFailed);
      continue;
    }
    MakeNonBlocking(fd);
    SendPromptly(fd);
    const bool connected =
        connect(fd, reinterpret_cast<const sockaddr*>(&peer.address), peer.length) == 0;
    if (connected || errno == EINPROGRESS) {
      attempt.status = connected ? ConnectStatus::kConnected : ConnectStatus::kInProgress;
      attempt.fd.Reset(fd);
      return;
    }
    NoteFailure(attempt, StatusOfError(errno));
    close(fd);
  }
  attempt.status = attempt.failure;
  attempt.fd.Reset();
}

}  // namespace

// What the lookup's thread hands over; it lives as long as either side holds it.
struct LookupState {
  int fd = -1;  // an eventfd: written once the answer is in
  std::atomic<bool> done{false};
  std::deque<PeerAddress> addresses;
  ConnectStatus failure = ConnectStatus::kFailed;
  ~LookupState() {
    if (fd >= 0) close(fd);
  }
};

Lookup StartLookup(const std::string& host, std::uint16_t port) {
  auto state = std::make_shared<LookupState>();
#ifdef __EMSCRIPTEN__
  // The page has no threads, and its lookup never waits (its socket is a WebSocket to the
  // address the page was given): the answer is in at once, and a byte in a pipe says so.
  int ends[2];
  if (pipe(ends) != 0) return {};
  const char one = 1;
  [[maybe_unused]] const ssize_t written = write(ends[1], &one, 1);
  close(ends[1]);
  state->fd = ends[0];
  state->addresses = Resolve(host, port, state->failure);
  state->done.store(true, std::memory_order_release);
  return {state};
#else
  state->fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->fd < 0) return {};
  std::thread([state, host, port] {
    state->addresses = Resolve(host, port, state->failure);
    state->done.store(true, std::memory_order_release);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(state->fd, &one, sizeof one);
  }).detach();
  return {state};
#endif
}

int LookupFd(const Lookup& lookup) { return lookup.state != nullptr ? lookup.state->fd : -1; }

std::deque<PeerAddress> TakeLookupAddresses(Lookup& lookup, ConnectStatus& failure) {
  failure = ConnectStatus::kFailed;
  std::deque<PeerAddress> addresses;
  // No thread could be started, or it has not answered yet: kFailed.
  if (lookup.state != nullptr && lookup.state->done.load(std::memory_order_acquire)) {
    addresses = std::move(lookup.state->addresses);
    failure = lookup.state->failure;
  }
  AbandonLookup(lookup);
  return addresses;
}

ConnectAttempt FinishLookup(Lookup& lookup) {
  ConnectAttempt attempt;
  std::deque<PeerAddress> addresses = TakeLookupAddresses(lookup, attempt.status);
  if (addresses.empty()) return attempt;
  return StartConnectTo(std::move(addresses));
}

void AbandonLookup(Lookup& lookup) { lookup.state.reset(); }

ConnectAttempt StartConnectTo(std::deque<PeerAddress> addresses) {
  ConnectAttempt attempt;
  attempt.untried = std::move(addresses);
  TryNextAddress(attempt);
  return attempt;
}

void FinishConnect(ConnectAttempt& attempt, bool timeIsUp) {
  int error = ETIMEDOUT;
  if (!timeIsUp) {
    socklen_t length = sizeof error;
    if (getsockopt(attempt.fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error == 0) {
      attempt.status = ConnectStatus::kConnected;
      return;
    }
  }
  attempt.fd.Reset();
  NoteFailure(attempt, StatusOfError(error));
  TryNextAddress(attempt);
}

