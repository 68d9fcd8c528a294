// One running instance of the program per user session: a named mutex marks the running
// instance, and a named pipe carries a later launch's Handoff to it.
//
// Both names derive from the application identifier: the mutex "Local\<identifier>.instance"
// lives in the session's own namespace; the pipe "\\.\pipe\<identifier>.instance.<session>"
// carries the session number because pipe names are machine-wide. The pipe takes local
// clients only, and the system's default access rules let only this user write to it.
//
//   auto claim = claim_instance("hu.brelko.app", {args, cwd}, [](Handoff h) { post it to the main thread });
//   if (!claim) ...;                    // the channel could not be set up
//   if (!claim->server) ExitProcess(0);  // handed over (or the running one was unreachable)
//   keep claim->server for the life of the process
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "platform/clock.h"
#include "platform/handoff.h"
#include "support/result.h"

namespace platform::win32 {

struct InstanceClaim;

// The running instance's end: owns the mutex and the thread that serves the pipe. The
// thread reads up to kMaxHandoffConnections clients at once, each until
// kHandoffConnectionDeadline after it connected, so that a client that never writes holds
// back no launch; later clients wait until one of those has ended.
// Destroying it stops the thread and releases the mutex, so that a later launch becomes
// the running instance.
class InstanceServer {
 public:
  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

 private:
  friend support::Result<InstanceClaim> claim_instance(std::string_view, const Handoff&,
                                                       std::function<void(Handoff)>, std::chrono::milliseconds,
                                                       Clock&);
  InstanceServer(void* mutex, void* first_pipe, std::wstring pipe_name, std::function<void(Handoff)> on_handoff);
  void serve(void* pipe);

  void* mutex_;
  void* stop_event_;
  std::wstring pipe_name_;
  std::function<void(Handoff)> on_handoff_;
  std::thread thread_;
};

struct InstanceClaim {
  // Set when this process is the running instance now; null when another instance was
  // running (this launch's hand-off was delivered, or it could not be reached in time).
  std::unique_ptr<InstanceServer> server;
  bool delivered = false;  // meaningful when server is null
};

// Becomes the running instance for `identifier`, or hands `mine` to the one that is
// running, trying for up to `reach_wait` on `clock` (pausing with it between the
// attempts) while its pipe is not there (it is starting or
// ending) or busy. A running instance that ends meanwhile takes its mutex with it, and
// this launch becomes the running instance instead, so that no launch is lost. The
// running instance calls `on_handoff` on its pipe thread, once for each well-formed
// message, one at a time. Fails with kInvalidArgument when the identifier is not a plain
// name (empty, or holding a backslash) and kIo when the mutex or the pipe cannot be made.
[[nodiscard]] support::Result<InstanceClaim> claim_instance(
    std::string_view identifier, const Handoff& mine, std::function<void(Handoff)> on_handoff,
    std::chrono::milliseconds reach_wait = std::chrono::seconds(5), Clock& clock = system_clock());

}  // namespace platform::win32
