// Starting a downloaded installer so that it outlives this process.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace platform {

// Writes `installer` into a new folder under the temporary folder that only the user can
// enter (on Linux, when the temporary folder does not let it run, as on a noexec /tmp, into
// a new such folder under the user's cache folder instead), and starts it detached (not
// this process's child, no inherited handles or descriptors beyond the standard ones)
// with the arguments `mode_flag` and
// "--wait-pid=<this process's id>", so that it can wait for this process to end before it
// replaces the program. Returns once the installer has started; on a failure to start
// it, the folders are removed again. Fails with kIo. Worker threads.
[[nodiscard]] support::Result<void> start_installer(const std::vector<std::uint8_t>& installer,
                                                    std::string_view mode_flag);

}  // namespace platform
