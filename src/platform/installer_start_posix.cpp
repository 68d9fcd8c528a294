#include "platform/installer_start.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/posix_fd.h"

extern char** environ;

namespace platform {
namespace {

using support::ErrorCode;
using support::Result;
using support::unexpected;

// The installer (scripts/package) deletes its folder when it runs under this name from a
// folder named like the ones made here.
constexpr const char* kInstallerName = "brelko-setup.run";

// Writes `bytes` into `path` as a file that only the user may read, write and run.
Result<void> write_executable(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700));
  if (fd.get() < 0) return unexpected(errno_error("create installer", errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return unexpected(errno_error("write installer", errno));
    written += static_cast<std::size_t>(n);
  }
  // The umask may have narrowed the mode given to open().
  if (::fchmod(fd.get(), 0700) != 0) return unexpected(errno_error("chmod installer", errno));
  if (::close(fd.release()) != 0) return unexpected(errno_error("close installer", errno));
  return {};
}

// Writes `bytes` as an executable file `kInstallerName` into a freshly made folder that
// only the user can enter, and returns its path. Leaves nothing behind on failure.
Result<std::string> write_private_installer(const std::vector<std::uint8_t>& bytes) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string folder = (base / "brelko-update-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return unexpected(errno_error("mkdtemp", errno));
  std::string path = folder + "/" + kInstallerName;
  auto written = write_executable(path, bytes);
  if (!written) {
    std::filesystem::remove_all(folder, ec);
    return unexpected(written.error());
  }
  return path;
}

// Starts `argv[0]` in a new session that is not our child (fork, setsid, fork, exec), with
// standard input from /dev/null and no inherited descriptors beyond 0-2. Reports exec
// failures through a close-on-exec pipe. Only async-signal-safe calls after fork().
Result<void> start_detached(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  UniqueFd null_fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (null_fd.get() < 0) return unexpected(errno_error("open /dev/null", errno));
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return unexpected(errno_error("pipe", errno));
  UniqueFd read_end(pipe_fds[0]), write_end(pipe_fds[1]);

  pid_t child = ::fork();
  if (child < 0) return unexpected(errno_error("fork", errno));
  if (child == 0) {
    auto fail = [&](int err) {
      (void)!::write(write_end.get(), &err, sizeof err);
      ::_exit(127);
    };
    if (::setsid() < 0) fail(errno);
    pid_t grandchild = ::fork();
    if (grandchild < 0) fail(errno);
    if (grandchild > 0) ::_exit(0);
    sigset_t all;
    ::sigemptyset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    if (::dup2(null_fd.get(), STDIN_FILENO) < 0) fail(errno);
    // Keep the pipe's write end (close-on-exec) to report a failed exec; close the rest.
    int keep = write_end.get();
    if (keep > 3 && ::close_range(3, keep - 1, 0) != 0) {
      for (int fd = 3; fd < keep; ++fd) ::close(fd);
    }
    if (::close_range(keep + 1, ~0U, 0) != 0) {
      for (int fd = keep + 1; fd < 65536; ++fd) ::close(fd);
    }
    ::execve(argv[0], argv.data(), environ);
    fail(errno);
  }
  write_end.reset();
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t n;
  do {
    n = ::read(read_end.get(), &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  if (n > 0) return unexpected(errno_error("start installer", err));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return unexpected(ErrorCode::kIo, "start installer: intermediate process failed");
  }
  return {};
}

}  // namespace

Result<void> start_installer(const std::vector<std::uint8_t>& installer, std::string_view mode_flag) {
  auto path = write_private_installer(installer);
  if (!path) return unexpected(path.error());
  auto started = start_detached({*path, std::string(mode_flag), "--wait-pid=" + std::to_string(::getpid())});
  if (!started) {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(*path).parent_path(), ec);
    return started;
  }
  return {};
}

}  // namespace platform
