#include "platform/installer_start.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "platform/posix_fd.h"
#include "platform/posix_file.h"

extern char** environ;

namespace platform {
namespace {

using support::ErrorCode;
using support::Result;
using support::unexpected;

// The installer (scripts/package) deletes its folder when it runs under this name from a
// folder made as here: "brelko-update-XXXXXX", mode 0700, directly in the temporary or
// the cache folder, holding nothing else.
constexpr const char* kInstallerName = "brelko-setup.run";

// Writes `bytes` into `path` as a file that only the user may read, write and run.
Result<void> write_executable(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700));
  if (fd.get() < 0) return unexpected(errno_error("create installer", errno));
  const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto written = write_all(fd.get(), content, "write installer"); !written) return written;
  // The umask may have narrowed the mode given to open().
  if (::fchmod(fd.get(), 0700) != 0) return unexpected(errno_error("chmod installer", errno));
  if (::close(fd.release()) != 0) return unexpected(errno_error("close installer", errno));
  return {};
}

// Writes `bytes` as an executable file `kInstallerName` into a freshly made folder under
// `base` that only the user can enter, and returns its path. Leaves nothing behind on
// failure.
Result<std::string> write_private_installer(const std::filesystem::path& base,
                                            const std::vector<std::uint8_t>& bytes) {
  std::string folder = (base / "brelko-update-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return unexpected(errno_error("mkdtemp", errno));
  std::string path = folder + "/" + kInstallerName;
  auto written = write_executable(path, bytes);
  if (!written) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return unexpected(written.error());
  }
  return path;
}

// The temporary folder: $TMPDIR, or /tmp.
std::filesystem::path temporary_folder() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : base;
}

// The user's cache folder: $XDG_CACHE_HOME when it is an absolute path, else ~/.cache;
// nothing when neither is known. Created (0700) when missing.
std::optional<std::filesystem::path> user_cache_folder() {
  std::filesystem::path folder;
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    folder = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    folder = std::filesystem::path(home) / ".cache";
  } else {
    return std::nullopt;
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  return folder;
}

// Starts `argv[0]` in a new session that is not our child (fork, setsid, fork, exec), with
// standard input from /dev/null and no inherited descriptors beyond 0-2. Answers 0 once
// the program runs, or the errno of a failed exec, which comes back through a
// close-on-exec pipe; other failures are errors. Only async-signal-safe calls after fork().
Result<int> start_detached(const std::vector<std::string>& args) {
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
  if (n > 0) {
    // Only the grandchild's exec failure says something about the installer's place.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return err;
    return unexpected(errno_error("start installer", err));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return unexpected(ErrorCode::kIo, "start installer: intermediate process failed");
  }
  return 0;
}

// Writes the installer into a private folder under `base` and starts it. Answers 0 once
// it runs or the errno of its failed exec; the folder is removed again unless it runs.
Result<int> start_from(const std::filesystem::path& base, const std::vector<std::uint8_t>& installer,
                       std::string_view mode_flag) {
  auto path = write_private_installer(base, installer);
  if (!path) return unexpected(path.error());
  auto started = start_detached({*path, std::string(mode_flag), "--wait-pid=" + std::to_string(::getpid())});
  if (!started || *started != 0) {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(*path).parent_path(), ec);
  }
  return started;
}

}  // namespace

Result<void> start_installer(const std::vector<std::uint8_t>& installer, std::string_view mode_flag) {
  auto started = start_from(temporary_folder(), installer, mode_flag);
  if (!started) return unexpected(started.error());
  if (*started == EACCES) {
    // A temporary folder mounted noexec: the user's cache folder is the next place that
    // only the user can write to.
    if (auto cache = user_cache_folder()) started = start_from(*cache, installer, mode_flag);
    if (!started) return unexpected(started.error());
  }
  if (*started != 0) return unexpected(errno_error("start installer", *started));
  return {};
}

}  // namespace platform
