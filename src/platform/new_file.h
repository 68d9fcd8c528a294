// Creating a file only where nothing is: the claim on a name that no other program or
// link can take over between the choice of the name and the writing.
#pragma once

#include <filesystem>

namespace platform {

enum class NewFile {
  kCreated,  // `path` is a new, empty regular file now
  kTaken,    // an entry was there already (file, folder, or a link, dangling or not)
  kFailed,   // any other failure (missing or read-only folder, bad name...)
};

// Creates `path` as a new empty file, atomically failing with kTaken when anything is
// there; never follows a link at `path` and never replaces an entry. Any thread.
NewFile create_new_file(const std::filesystem::path& path);

}  // namespace platform
