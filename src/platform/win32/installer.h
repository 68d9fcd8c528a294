// Writing a downloaded installer to a private place and starting it, the Windows way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "support/result.h"

namespace platform::win32 {

// Writes `bytes` as "brelko-setup.exe" into a new folder with a random name in the user's
// temporary folder (which only the user can enter), created afresh so that nothing else
// can have prepared it. Fails with kIo, leaving neither a partial file nor the folder.
[[nodiscard]] support::Result<std::filesystem::path> write_private_installer(std::span<const std::uint8_t> bytes);

// Starts `program` with `args` (each quoted for CommandLineToArgvW) without waiting for
// it: no console, no inherited handles, its own folder as working folder. A program that
// asks for elevation is started through the shell, which asks the user. Fails with kIo
// when it cannot be started, kInvalidArgument for an argument that is not UTF-8.
[[nodiscard]] support::Result<void> start_detached(const std::filesystem::path& program,
                                                   const std::vector<std::string>& args);

}  // namespace platform::win32
