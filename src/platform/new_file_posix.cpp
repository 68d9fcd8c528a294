#include "platform/new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

NewFile create_new_file(const std::filesystem::path& path) {
  int fd;
  do {
    // O_EXCL makes a link at `path` count as taken instead of being followed.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == EEXIST ? NewFile::kTaken : NewFile::kFailed;
  ::close(fd);
  return NewFile::kCreated;
}

}  // namespace platform
