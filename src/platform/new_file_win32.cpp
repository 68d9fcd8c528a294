#include "platform/new_file.h"

#include <windows.h>

namespace platform {

NewFile create_new_file(const std::filesystem::path& path) {
  // CREATE_NEW fails on any entry of that name; with FILE_FLAG_OPEN_REPARSE_POINT a
  // symbolic link or junction there counts as one instead of being followed.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? NewFile::kTaken : NewFile::kFailed;
  }
  CloseHandle(file);
  return NewFile::kCreated;
}

}  // namespace platform
