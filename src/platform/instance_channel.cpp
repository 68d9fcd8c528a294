#include "platform/instance_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix_fd.h"
#include "support/path_text.h"

namespace platform {
namespace {

using support::ErrorCode;
using support::Result;
using support::unexpected;

constexpr std::string_view kLockName = "instance.lock";
constexpr std::string_view kSocketName = "instance.sock";

// Creates `dir` owner-only, or checks that an existing one is a folder of this user and
// makes it owner-only.
Result<void> prepare_private_dir(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return unexpected(errno_error("cannot create " + dir.string(), errno));
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return unexpected(errno_error("cannot inspect " + dir.string(), errno));
  if (!S_ISDIR(st.st_mode)) return unexpected(ErrorCode::kInvalidArgument, dir.string() + " is not a folder");
  if (st.st_uid != ::geteuid()) {
    return unexpected(ErrorCode::kInvalidArgument, dir.string() + " belongs to another user");
  }
  if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) {
    return unexpected(errno_error("cannot restrict " + dir.string(), errno));
  }
  return {};
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof(addr.sun_path)) {
    return unexpected(ErrorCode::kInvalidArgument, "socket path too long: " + text);
  }
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

// Milliseconds left until `deadline` on `clock`, for poll(); 0 once it has passed.
int ms_until(const Clock& clock, TimePoint deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock.now());
  return left.count() > 0 ? static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60'000)) : 0;
}

// Waits until `fd` is ready for `events` or `deadline` passes; false when it passed.
bool wait_for(int fd, short events, const Clock& clock, TimePoint deadline) {
  pollfd ready{fd, events, 0};
  int n;
  do {
    n = ::poll(&ready, 1, ms_until(clock, deadline));
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

enum class Delivery { kDelivered, kNotListening, kFailed };

// A connection the running instance dropped without reading it (it ended meanwhile):
// the kernel resets a connection closed with unread data, or still in the listening
// queue, so the launch knows it was not taken.
bool is_reset(int error) { return error == ECONNRESET || error == EPIPE; }

// Sends all of `bytes` on the non-blocking `fd`, waiting for room until `deadline`.
Delivery write_all(int fd, std::string_view bytes, const Clock& clock, TimePoint deadline) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The deadline passed: the reader takes nothing more.
      if (!wait_for(fd, POLLOUT, clock, deadline)) return Delivery::kFailed;
      continue;
    }
    return n < 0 && is_reset(errno) ? Delivery::kNotListening : Delivery::kFailed;
  }
  return Delivery::kDelivered;
}

// Waits until the running instance has read the whole message and closed its end (it
// does so at the end of the message); kNotListening when it dropped the connection unread.
Delivery wait_until_read(int fd, const Clock& clock, TimePoint deadline) {
  for (;;) {
    if (!wait_for(fd, POLLIN, clock, deadline)) return Delivery::kFailed;
    char byte;
    ssize_t n = ::recv(fd, &byte, 1, 0);
    if (n == 0) return Delivery::kDelivered;
    if (n > 0 || errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    return is_reset(errno) ? Delivery::kNotListening : Delivery::kFailed;
  }
}

// Connects to the running instance, sends `message` and waits until it has been read,
// all before `deadline`. kNotListening when nobody accepts connections (yet) or the
// connection was dropped unread (the running instance is starting or ending); kFailed
// when the message could not be written or was not read in time.
Delivery deliver(const sockaddr_un& addr, std::string_view message, const Clock& clock, TimePoint deadline) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return Delivery::kFailed;
  // A Unix socket connects at once or not at all; EAGAIN means the listener's queue is full.
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return Delivery::kNotListening;
  if (auto written = write_all(fd.get(), message, clock, deadline); written != Delivery::kDelivered) return written;
  if (::shutdown(fd.get(), SHUT_WR) != 0) return is_reset(errno) ? Delivery::kNotListening : Delivery::kFailed;
  return wait_until_read(fd.get(), clock, deadline);
}

enum class Lock { kTaken, kHeldElsewhere };

// Takes the exclusive lock on `fd` without waiting; kHeldElsewhere while another process
// holds it.
Result<Lock> try_lock(int fd, const std::filesystem::path& path) {
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked == 0) return Lock::kTaken;
  if (errno == EWOULDBLOCK) return Lock::kHeldElsewhere;
  return unexpected(errno_error("cannot lock " + path.string(), errno));
}

}  // namespace

InstanceServer::~InstanceServer() {
  for (auto& [fd, connection] : pending_) ::close(fd);
  remove_socket_file();
  ::close(listen_fd_);
  ::close(lock_fd_);
}

void InstanceServer::remove_socket_file() const { ::unlink(socket_path_.c_str()); }

std::vector<int> InstanceServer::accept_pending(TimePoint now) {
  std::vector<int> accepted;
  while (accepting()) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;  // EAGAIN: nothing more pending; other errors: try again on the next wake-up
    }
    pending_.emplace(fd, Connection{std::string(), now + kHandoffConnectionDeadline});
    accepted.push_back(fd);
  }
  return accepted;
}

std::optional<TimePoint> InstanceServer::next_deadline() const {
  std::optional<TimePoint> earliest;
  for (const auto& [fd, connection] : pending_) {
    if (!earliest || connection.deadline < *earliest) earliest = connection.deadline;
  }
  return earliest;
}

std::vector<int> InstanceServer::close_expired(TimePoint now) {
  std::vector<int> closed;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->second.deadline > now) {
      ++it;
      continue;
    }
    ::close(it->first);
    closed.push_back(it->first);
    it = pending_.erase(it);
  }
  return closed;
}

InstanceServer::ReadResult InstanceServer::read_from(int fd) {
  auto it = pending_.find(fd);
  if (it == pending_.end()) return {true, std::nullopt};
  auto finish = [&](std::optional<Handoff> handoff) {
    ::close(fd);
    pending_.erase(it);
    return ReadResult{true, std::move(handoff)};
  };
  char buffer[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      it->second.bytes.append(buffer, static_cast<std::size_t>(n));
      // More than any launch of this program sends: still a launch, its content dropped.
      if (it->second.bytes.size() > kMaxHandoffBytes) return finish(Handoff{});
      continue;
    }
    if (n == 0) {
      auto handoff = decode_handoff(it->second.bytes);
      if (!handoff) return finish(std::nullopt);
      return finish(std::move(*handoff));
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {false, std::nullopt};
    return finish(std::nullopt);
  }
}

Result<InstanceClaim> claim_instance(const std::filesystem::path& runtime_dir, std::string_view identifier,
                                     const Handoff& mine, std::chrono::milliseconds reach_wait, Clock& clock) {
  if (!support::is_plain_file_name(identifier)) {
    return unexpected(ErrorCode::kInvalidArgument, "identifier is not a plain name");
  }
  if (runtime_dir.empty() || !runtime_dir.is_absolute()) {
    return unexpected(ErrorCode::kInvalidArgument, "runtime folder is not an absolute path");
  }
  const auto dir = runtime_dir / identifier;
  if (auto ready = prepare_private_dir(dir); !ready) return unexpected(ready.error());
  const auto lock_path = dir / kLockName;
  const auto socket_path = dir / kSocketName;
  auto addr = socket_address(socket_path);
  if (!addr) return unexpected(addr.error());

  UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0) return unexpected(errno_error("cannot open " + lock_path.string(), errno));
  // While another instance holds the lock, hand over to it. It binds its socket right
  // after taking the lock and removes the socket file first when it ends, so a refused
  // connection means it is starting or ending: try the lock and the connection again,
  // until one of them succeeds or the deadline, which also ends the writing, passes.
  const std::string message = encode_handoff_to_send(mine);
  const TimePoint deadline = clock.now() + reach_wait;
  for (;;) {
    auto locked = try_lock(lock.get(), lock_path);
    if (!locked) return unexpected(locked.error());
    if (*locked == Lock::kTaken) break;
    switch (deliver(*addr, message, clock, deadline)) {
      case Delivery::kDelivered: return InstanceClaim{nullptr, true};
      case Delivery::kFailed: return InstanceClaim{nullptr, false};
      case Delivery::kNotListening: break;
    }
    const Duration left = deadline - clock.now();
    if (left <= Duration::zero()) return InstanceClaim{nullptr, false};
    clock.sleep_for(std::min<Duration>(left, std::chrono::milliseconds(20)));
  }

  // This process is the running instance now; whatever socket file is there is stale.
  ::unlink(socket_path.c_str());
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (listener.get() < 0) return unexpected(errno_error("cannot create socket", errno));
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    return unexpected(errno_error("cannot bind " + socket_path.string(), errno));
  }
  ::chmod(socket_path.c_str(), 0600);
  if (::listen(listener.get(), 16) != 0) {
    int err = errno;
    ::unlink(socket_path.c_str());
    return unexpected(errno_error("cannot listen on " + socket_path.string(), err));
  }
  InstanceClaim claim;
  claim.server.reset(new InstanceServer(lock.release(), listener.release(), socket_path));
  return claim;
}

}  // namespace platform
