#include "platform/win32/single_instance.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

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

// Writes the whole message into the running instance's pipe (opened for overlapped I/O),
// giving up at `deadline`: a running instance that does not read must not hold the
// later launch.
bool send_handoff(HANDLE pipe, const std::string& message, const Clock& clock, TimePoint deadline) {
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
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.now());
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

namespace {

// One instance of the pipe: waiting for a client, or reading a connected client's message.
// Its overlapped operation is always under way (or has just ended and signalled `event`).
struct PipeSlot {
  Handle pipe;
  Handle event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  OVERLAPPED io{};
  bool connected = false;
  // The operation ended when it was started; `early_error` is its result.
  bool ended_early = false;
  DWORD early_error = ERROR_SUCCESS;
  std::string message;
  std::chrono::steady_clock::time_point deadline{};
  char buffer[4096];

  void begin() {
    io = OVERLAPPED{};
    io.hEvent = event.get();
    ResetEvent(event.get());
    ended_early = false;
  }
  void end_early(DWORD error) {
    ended_early = true;
    early_error = error;
    SetEvent(event.get());
  }
  // Waits for a client.
  void start_connect() {
    connected = false;
    message.clear();
    begin();
    if (ConnectNamedPipe(pipe.get(), &io)) return end_early(ERROR_SUCCESS);
    const DWORD error = GetLastError();
    // ERROR_PIPE_CONNECTED: a client came before the call. ERROR_NO_DATA: it has already
    // closed its end, and what it wrote is still to be read.
    if (error == ERROR_PIPE_CONNECTED || error == ERROR_NO_DATA) return end_early(ERROR_SUCCESS);
    if (error != ERROR_IO_PENDING) end_early(error);
  }
  // Reads the next part of the client's message.
  void start_read() {
    begin();
    if (ReadFile(pipe.get(), buffer, sizeof buffer, nullptr, &io)) {
      SetEvent(event.get());  // done at once; its result is read like a pending one's
      return;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) end_early(error);
  }
  // The result of the operation that signalled `event`: ERROR_SUCCESS and its byte count,
  // or its error.
  DWORD result(DWORD* bytes) {
    *bytes = 0;
    if (ended_early) return early_error;
    return GetOverlappedResult(pipe.get(), &io, bytes, FALSE) ? ERROR_SUCCESS : GetLastError();
  }
  // Ends the operation under way; it must end before `io` is reused or goes.
  void cancel() {
    if (ended_early) return;
    DWORD bytes = 0;
    CancelIoEx(pipe.get(), &io);
    GetOverlappedResult(pipe.get(), &io, &bytes, TRUE);
  }
};

}  // namespace

void InstanceServer::serve(void* first_pipe) {
  // Every connected client is read at once, each until its deadline, up to
  // kMaxHandoffConnections of them; while fewer are connected, one more instance waits for
  // the next client. A slot is closed only while another instance waits, so the pipe's
  // name is never free while the server runs.
  std::vector<std::unique_ptr<PipeSlot>> slots;
  auto add_listener = [&](HANDLE pipe) {
    auto slot = std::make_unique<PipeSlot>();
    slot->pipe.reset(pipe);
    if (!slot->pipe.valid() || !slot->event.valid()) return;
    slot->start_connect();
    slots.push_back(std::move(slot));
  };
  auto has_listener = [&] {
    return std::any_of(slots.begin(), slots.end(), [](const auto& slot) { return !slot->connected; });
  };
  // Ends the slot's client: hands a complete message on, then waits for the next client
  // with the slot unless another instance already does.
  auto finish = [&](std::size_t index, std::optional<Handoff> handoff) {
    PipeSlot& slot = *slots[index];
    DisconnectNamedPipe(slot.pipe.get());
    if (handoff) on_handoff_(std::move(*handoff));
    if (has_listener()) {
      slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(index));
    } else {
      slot.start_connect();
    }
  };

  add_listener(first_pipe);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    DWORD timeout = INFINITE;
    for (const auto& slot : slots) {
      if (!slot->connected) continue;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(slot->deadline - now).count();
      timeout = std::min<DWORD>(timeout, DWORD(std::max<long long>(left, 0)));
    }
    std::vector<HANDLE> events{stop_event_};
    for (const auto& slot : slots) events.push_back(slot->event.get());
    const DWORD which = WaitForMultipleObjects(DWORD(events.size()), events.data(), FALSE, timeout);

    if (which == WAIT_TIMEOUT) {
      const auto at = std::chrono::steady_clock::now();
      for (std::size_t i = slots.size(); i-- > 0;) {
        if (!slots[i]->connected || slots[i]->deadline > at) continue;
        slots[i]->cancel();
        finish(i, std::nullopt);  // a client that did not deliver in time: no launch
      }
      continue;
    }
    if (which == WAIT_OBJECT_0 || which >= WAIT_OBJECT_0 + events.size()) break;  // stopped (or failed)

    const std::size_t index = which - WAIT_OBJECT_0 - 1;
    PipeSlot& slot = *slots[index];
    DWORD bytes = 0;
    const DWORD error = slot.result(&bytes);
    if (!slot.connected) {
      if (error != ERROR_SUCCESS) {
        DisconnectNamedPipe(slot.pipe.get());
        slot.start_connect();
        continue;
      }
      slot.connected = true;
      slot.deadline = std::chrono::steady_clock::now() + kHandoffConnectionDeadline;
      slot.start_read();
      std::size_t connected = 0;
      for (const auto& other : slots) connected += other->connected ? 1 : 0;
      if (connected < kMaxHandoffConnections) add_listener(create_pipe(pipe_name_, false));
      continue;
    }
    if (error == ERROR_SUCCESS) {
      slot.message.append(slot.buffer, bytes);
      // More than any launch of this program sends: still a launch, its content dropped.
      if (slot.message.size() > kMaxHandoffBytes) {
        finish(index, Handoff{});
      } else {
        slot.start_read();
      }
      continue;
    }
    // The client closed its end: the message is whole. Any other failure drops it.
    std::optional<Handoff> handoff;
    if (error == ERROR_BROKEN_PIPE) {
      if (auto decoded = decode_handoff(slot.message)) handoff = std::move(*decoded);
    }
    finish(index, std::move(handoff));
  }
  for (auto& slot : slots) slot->cancel();
}

Result<InstanceClaim> claim_instance(std::string_view identifier, const Handoff& mine,
                                     std::function<void(Handoff)> on_handoff, std::chrono::milliseconds reach_wait,
                                     Clock& clock) {
  auto name = to_wide(identifier);
  if (!name || !support::is_plain_file_name(identifier)) {
    return unexpected(ErrorCode::kInvalidArgument, "the identifier is not a plain name");
  }
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  const std::wstring mutex_name = L"Local\\" + *name + L".instance";
  const std::wstring pipe_name = L"\\\\.\\pipe\\" + *name + L".instance." + std::to_wstring(session);

  const std::string message = encode_handoff_to_send(mine);
  const TimePoint deadline = clock.now() + reach_wait;
  const auto ms_left = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.now()).count(); };
  InstanceClaim claim;
  for (;;) {
    Handle mutex(CreateMutexW(nullptr, FALSE, mutex_name.c_str()));
    if (!mutex.valid()) return unexpected(last_error(ErrorCode::kIo, "create the instance mutex"));
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      // This process is the running instance now. The pipe of an instance that has just
      // ended may still be going away; its name is tried again until the deadline.
      Handle pipe(create_pipe(pipe_name, true));
      while (!pipe.valid()) {
        if (GetLastError() != ERROR_ACCESS_DENIED || ms_left() <= 0) {
          return unexpected(last_error(ErrorCode::kIo, "create the instance pipe"));
        }
        clock.sleep_for(std::chrono::milliseconds(std::min<long long>(ms_left(), 20)));
        pipe.reset(create_pipe(pipe_name, true));
      }
      claim.server.reset(new InstanceServer(mutex.release(), pipe.release(), pipe_name, std::move(on_handoff)));
      return claim;
    }
    // Another instance runs: hand over. The mutex is held only for the look, so that it
    // goes with an instance that ends meanwhile. Its pipe may not exist (it is starting
    // or ending) or be busy; both are retried, the mutex looked at again each time, until
    // the deadline, which also ends the writing.
    mutex.reset();
    Handle pipe(CreateFileW(pipe_name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (pipe.valid()) {
      // This launch is the user's action: let the running instance bring its window to
      // the foreground, which Windows otherwise refuses to a background process.
      ULONG server = 0;
      if (GetNamedPipeServerProcessId(pipe.get(), &server)) AllowSetForegroundWindow(server);
      claim.delivered = send_handoff(pipe.get(), message, clock, deadline);
      return claim;
    }
    const DWORD error = GetLastError();
    const long long left = ms_left();
    if (left <= 0) return claim;
    if (error == ERROR_PIPE_BUSY) {
      WaitNamedPipeW(pipe_name.c_str(), DWORD(std::min<long long>(left, 50)));
    } else {
      clock.sleep_for(std::chrono::milliseconds(std::min<long long>(left, 20)));
    }
  }
}

}  // namespace platform::win32
