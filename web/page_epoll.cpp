// The page edition's wait sets (web/stand_ins/epoll/sys/epoll.h): each is a descriptor of no use but its
// number (the read end of a pipe), and the members added to it since it was made.
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <map>

namespace {

std::map<int, std::vector<std::pair<int, short>>>& Sets() {
  static std::map<int, std::vector<std::pair<int, short>>> sets;
  return sets;
}

}  // namespace

int epoll_create1(int) {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  close(ends[1]);
  Sets()[ends[0]].clear();  // a number closed and had again is a new set
  return ends[0];
}

int epoll_ctl(int set, int operation, int fd, epoll_event* event) {
  const auto found = Sets().find(set);
  if (found == Sets().end() || operation != EPOLL_CTL_ADD || event == nullptr || fd < 0) return -1;
  const short events = static_cast<short>(((event->events & EPOLLIN) != 0 ? POLLIN : 0) |
                                          ((event->events & EPOLLOUT) != 0 ? POLLOUT : 0));
  found->second.emplace_back(fd, events);
  return 0;
}

std::vector<std::pair<int, short>> PageWaitSetMembers(int fd) {
  const auto found = Sets().find(fd);
  return found != Sets().end() ? found->second : std::vector<std::pair<int, short>>{};
}
