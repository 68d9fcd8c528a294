#include "platform/win32/single_instance.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/win32/wide.h"
#include "support/path_text.h"

namespace platform::win32 {
namespace {

using support::ErrorCode;
using support::Result;
using support::unexpected;

constexpr DWORD kPipeBuffer = 64 * 1024;

// A kernel handle closed on scope exit (null and INVALID_HANDLE_VALUE hold nothing).
class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE release() { return std::exchange(handle_, nullptr); }
  void reset(HANDLE handle = nullptr) {
    if (valid()) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_;
};

HANDLE create_pipe(const std::wstring& name, bool first) {
  return CreateNamedPipeW(name.c_str(),
                          PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                          PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                          PIPE_UNLIMITED_INSTANCES, 0, kPipeBuffer, 0, nullptr);
}

// Waits for the overlapped operation on `pipe` or for `stop`. True when it completed
// (its byte count in `*bytes`); false when stopped or failed, with the operation cancelled.
bool finish_io(HANDLE pipe, OVERLAPPED& io, HANDLE stop, DWORD* bytes) {
  const HANDLE events[2] = {stop, io.hEvent};
  const DWORD which = WaitForMultipleObjects(2, events, FALSE, INFINITE);
  if (which != WAIT_OBJECT_0 + 1) {
    CancelIoEx(pipe, &io);
    GetOverlappedResult(pipe, &io, bytes, TRUE);  // the operation must end before `io` goes
    return false;
  }
  return GetOverlappedResult(pipe, &io, bytes, FALSE) != FALSE;
}

// Writes the whole message into the running instance's pipe (opened for overlapped I/O),
// giving up at `deadline`: a running instance that does not read must not hold the
// later launch.
bool send_handoff(HANDLE pipe, const std::string& message, std::chrono::steady_clock::time_point deadline) {
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.valid()) return false;
  std::size_t sent = 0;
  while (sent < message.size()) {
    OVERLAPPED io{};
    io.hEvent = event.get();
    ResetEvent(event.get());
    DWORD wrote = 0;
    const DWORD chunk = DWORD(std::min<std::size_t>(message.size() - sent, kPipeBuffer));
    if (!WriteFile(pipe, message.data() + sent, chunk, &wrote, &io)) {
      if (GetLastError() != ERROR_IO_PENDING) return false;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (WaitForSingleObject(event.get(), DWORD(std::max<long long>(left.count(), 0))) != WAIT_OBJECT_0) {
        CancelIoEx(pipe, &io);
        GetOverlappedResult(pipe, &io, &wrote, TRUE);  // the write must end before `io` goes
        return false;
      }
      if (!GetOverlappedResult(pipe, &io, &wrote, FALSE)) return false;
    }
    sent += wrote;
  }
  return true;
}

}  // namespace

InstanceServer::InstanceServer(void* mutex, void* first_pipe, std::wstring pipe_name,
                               std::function<void(Handoff)> on_handoff)
    : mutex_(mutex),
      stop_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      pipe_name_(std::move(pipe_name)),
      on_handoff_(std::move(on_handoff)) {
  thread_ = std::thread([this, first_pipe] { serve(first_pipe); });
}

InstanceServer::~InstanceServer() {
  SetEvent(stop_event_);
  if (thread_.joinable()) thread_.join();
  CloseHandle(stop_event_);
  CloseHandle(mutex_);
}

void InstanceServer::serve(void* first_pipe) {
  Handle pipe(first_pipe);
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.valid()) return;
  while (pipe.valid()) {
    OVERLAPPED io{};
    io.hEvent = event.get();
    ResetEvent(event.get());
    DWORD bytes = 0;
    if (!ConnectNamedPipe(pipe.get(), &io)) {
      const DWORD error = GetLastError();
      if (error == ERROR_IO_PENDING) {
        if (!finish_io(pipe.get(), io, stop_event_, &bytes)) {
          if (WaitForSingleObject(stop_event_, 0) == WAIT_OBJECT_0) return;
        }
      }
      // ERROR_PIPE_CONNECTED: a client came before the call. ERROR_NO_DATA: it has already
      // closed its end, and what it wrote is still to be read. On any other failure the
      // read below fails and the next instance takes over.
    }
    // The next instance exists before this one is closed, so the name is never free.
    Handle next(create_pipe(pipe_name_, false));

    std::string message;
    bool complete = false;
    char buffer[4096];
    for (;;) {
      io = OVERLAPPED{};
      io.hEvent = event.get();
      ResetEvent(event.get());
      bytes = 0;
      BOOL done = ReadFile(pipe.get(), buffer, sizeof buffer, &bytes, &io);
      if (!done && GetLastError() == ERROR_IO_PENDING) {
        done = finish_io(pipe.get(), io, stop_event_, &bytes) ? TRUE : FALSE;
        if (!done && WaitForSingleObject(stop_event_, 0) == WAIT_OBJECT_0) return;
      }
      if (!done) {
        complete = GetLastError() == ERROR_BROKEN_PIPE;  // the client closed its end: the message is whole
        break;
      }
      message.append(buffer, bytes);
      if (message.size() > kMaxHandoffBytes) break;
    }
    DisconnectNamedPipe(pipe.get());
    if (complete) {
      if (auto handoff = decode_handoff(message)) on_handoff_(std::move(*handoff));
    } else if (message.size() > kMaxHandoffBytes) {
      on_handoff_(Handoff{});  // more than any launch of this program sends: still a launch
    }
    pipe.reset(next.release());
  }
}

Result<InstanceClaim> claim_instance(std::string_view identifier, const Handoff& mine,
                                     std::function<void(Handoff)> on_handoff, std::chrono::milliseconds reach_wait) {
  auto name = to_wide(identifier);
  if (!name || !support::is_plain_file_name(identifier)) {
    return unexpected(ErrorCode::kInvalidArgument, "the identifier is not a plain name");
  }
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  const std::wstring mutex_name = L"Local\\" + *name + L".instance";
  const std::wstring pipe_name = L"\\\\.\\pipe\\" + *name + L".instance." + std::to_wstring(session);

  Handle mutex(CreateMutexW(nullptr, FALSE, mutex_name.c_str()));
  if (!mutex.valid()) return unexpected(last_error(ErrorCode::kIo, "create the instance mutex"));

  if (GetLastError() != ERROR_ALREADY_EXISTS) {
    Handle pipe(create_pipe(pipe_name, true));
    if (!pipe.valid()) return unexpected(last_error(ErrorCode::kIo, "create the instance pipe"));
    InstanceClaim claim;
    claim.server.reset(new InstanceServer(mutex.release(), pipe.release(), pipe_name, std::move(on_handoff)));
    return claim;
  }

  // Another instance runs: hand over. Its pipe may not exist yet (it is being started) or
  // be busy with another launch; both are retried until the deadline, which also ends
  // the writing.
  const std::string message = encode_handoff_to_send(mine);
  const auto deadline = std::chrono::steady_clock::now() + reach_wait;
  InstanceClaim claim;
  for (;;) {
    Handle pipe(CreateFileW(pipe_name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (pipe.valid()) {
      // This launch is the user's action: let the running instance bring its window to
      // the foreground, which Windows otherwise refuses to a background process.
      ULONG server = 0;
      if (GetNamedPipeServerProcessId(pipe.get(), &server)) AllowSetForegroundWindow(server);
      claim.delivered = send_handoff(pipe.get(), message, deadline);
      return claim;
    }
    const DWORD error = GetLastError();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return claim;
    if (error == ERROR_PIPE_BUSY) {
      WaitNamedPipeW(pipe_name.c_str(), DWORD(left.count()));
    } else {
      Sleep(DWORD(std::min<long long>(left.count(), 50)));
    }
  }
}

}  // namespace platform::win32
