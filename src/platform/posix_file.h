// Writing whole files on POSIX systems: every byte of a buffer into a descriptor, and a
// file replaced at once with new content.
#pragma once

#include <filesystem>
#include <string_view>

#include "support/result.h"

namespace platform {

// Writes all of `bytes` to `fd`, going on after interruptions and short writes. Fails with
// kIo, whose detail is `what` and the system's text.
support::Result<void> write_all(int fd, std::string_view bytes, std::string_view what);

// Replaces `path` with a file holding `text`: written and flushed to disk under a fresh
// temporary name in the same folder (created exclusively, mode 0600, so that nothing
// already there, a link included, is written through), then renamed over `path`, which
// replaces an entry there, a link included, instead of following it; the folder is then
// flushed to disk too, so that the new entry survives a crash. A reader never sees a
// half-written file, and a failure leaves no temporary file behind. Fails with kIo, also
// when only the folder could not be flushed (the new content is in place then).
support::Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view text);

}  // namespace platform
