// The per-user channel through which a later launch of the program reaches the running
// instance: a lock file and a Unix socket in a folder that only the user can enter.
//
// The running instance holds an exclusive lock on "<identifier>/instance.lock" for its whole
// life and listens on "<identifier>/instance.sock", both under the user's runtime folder.
// The kernel drops the lock when the process ends in any way, so a socket file left by a
// crashed instance is recognised as stale (nobody holds the lock) and replaced.
//
//   auto claim = claim_instance(runtime_dir, "hu.brelko.app", {argv, cwd});
//   if (!claim) ...;                              // the channel could not be set up
//   if (!claim->server) std::exit(0);             // handed over (or the other was unreachable)
//   poll claim->server->listen_fd() while accepting(), then accept_pending(now) and
//   read_from() ...; at next_deadline(), close_expired(now)
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/handoff.h"
#include "support/result.h"

namespace platform {

struct InstanceClaim;

// The running instance's end of the channel. Owns the lock, the listening socket and the
// connections being read; closes them (and removes the socket file) when destroyed.
// Not thread-safe: one thread drives it.
class InstanceServer {
 public:
  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Non-blocking listening socket; readable when a later launch connects.
  int listen_fd() const { return listen_fd_; }
  const std::filesystem::path& socket_path() const { return socket_path_; }

  // Accepts pending connections while fewer than kMaxHandoffConnections are open, each
  // with the deadline `now` + kHandoffConnectionDeadline, and answers their non-blocking
  // descriptors, which the caller watches for readability and passes to read_from().
  std::vector<int> accept_pending(TimePoint now);

  // Whether another connection may be accepted now. While it answers false the caller
  // stops watching listen_fd() (the connections wait in its queue) until a connection
  // has ended.
  bool accepting() const { return pending_.size() < kMaxHandoffConnections; }

  // The earliest deadline of the open connections; nothing when none is open.
  std::optional<TimePoint> next_deadline() const;

  // Closes every connection whose deadline is at or before `now`, without a message, and
  // answers their descriptors so that the caller stops watching them.
  std::vector<int> close_expired(TimePoint now);

  struct ReadResult {
    bool finished = false;           // the connection is closed now; stop watching it
    std::optional<Handoff> handoff;  // set when it ended with a well-formed message
  };
  // Reads what is available on `fd` (from accept_pending). At end of input the connection
  // is closed and its message decoded; on an error or a malformed message it is closed
  // without a message. A message over kMaxHandoffBytes closes it at once and counts as a
  // launch with an empty Handoff (no arguments, no folder, no startup id).
  ReadResult read_from(int fd);

  // Removes the socket file now (for a process that is about to end without unwinding).
  void remove_socket_file() const;

 private:
  friend support::Result<InstanceClaim> claim_instance(const std::filesystem::path&, std::string_view,
                                                       const Handoff&, std::chrono::milliseconds, Clock&);
  InstanceServer(int lock_fd, int listen_fd, std::filesystem::path socket_path)
      : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {}

  int lock_fd_;
  int listen_fd_;
  std::filesystem::path socket_path_;
  struct Connection {
    std::string bytes;  // read so far
    TimePoint deadline;
  };
  std::map<int, Connection> pending_;
};

struct InstanceClaim {
  // Set when this process is the running instance now; null when another instance was
  // running (this launch's handoff was delivered, or that instance could not be reached
  // within the wait).
  std::unique_ptr<InstanceServer> server;
  bool delivered = false;  // meaningful when server is null
};

// Becomes the running instance for `identifier`, or hands `mine` to the one that is
// running. `runtime_dir` is the user's private runtime folder; the channel folder
// "<runtime_dir>/<identifier>" is created owner-only (0700) or tightened to that when
// it exists and belongs to this user. Fails (kInvalidArgument, kIo) when the identifier
// is not a plain file name, the folder belongs to someone else or is not a folder, or
// the lock or socket cannot be set up. A later launch sends encode_handoff_to_send(mine).
// While the lock is held but nobody listens (the running instance is starting up, or
// ending) it tries the lock and the connection again, pausing with `clock` between the
// attempts; when the lock comes free it becomes the running instance itself, so that a
// launch is never lost to an instance that was ending. A launch counts as delivered once
// the running instance has read it to its end and closed the connection; one that the
// running instance drops unread (it ended meanwhile) is tried again in the same way. The
// whole hand-off (connecting, writing, waiting for the reading) ends within `reach_wait`
// on `clock`; a running instance that accepts but does not read in that time leaves it
// undelivered.
support::Result<InstanceClaim> claim_instance(const std::filesystem::path& runtime_dir,
                                              std::string_view identifier, const Handoff& mine,
                                              std::chrono::milliseconds reach_wait,
                                              Clock& clock = system_clock());

}  // namespace platform
