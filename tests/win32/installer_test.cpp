// Writing the installer to a private folder and starting it detached.
#include "platform/win32/installer.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/temp_dir.h"
#include "win32/win_test_support.h"

namespace {

TEST(Installer, IsWrittenIntoAFreshFolderOfItsOwn) {
  const std::vector<std::uint8_t> bytes = {'M', 'Z', 0, 1, 2, 0xFF};
  auto first = platform::win32::write_private_installer(bytes);
  auto second = platform::win32::write_private_installer(bytes);
  ASSERT_TRUE(first.has_value()) << first.error().detail;
  ASSERT_TRUE(second.has_value()) << second.error().detail;
  EXPECT_EQ(first->filename(), L"brelko-setup.exe");
  EXPECT_NE(first->parent_path(), second->parent_path());
  EXPECT_EQ(first->parent_path().parent_path() / L"", std::filesystem::temp_directory_path() / L"");
  EXPECT_EQ(fakes::read_bytes(*first), bytes);
  for (const auto& path : {*first, *second}) std::filesystem::remove_all(path.parent_path());
}

TEST(Installer, FailedWriteLeavesNeitherThePartialFileNorItsFolder) {
  // Installers are written under the temporary folder (TMP first): a private one to look in.
  fakes::TempDir tmp;
  wchar_t old_tmp[MAX_PATH + 1];
  const DWORD old_length = GetEnvironmentVariableW(L"TMP", old_tmp, MAX_PATH + 1);
  ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", tmp.path().c_str()));
  // Bytes whose second MiB cannot be read: the first write lands, the second fails, as
  // on a disk that fills up halfway.
  constexpr std::size_t kMiB = 1 << 20;
  auto* bytes = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 2 * kMiB, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(bytes, nullptr);
  std::fill_n(bytes, kMiB, std::uint8_t{'x'});
  DWORD old_protection = 0;
  ASSERT_TRUE(VirtualProtect(bytes + kMiB, kMiB, PAGE_NOACCESS, &old_protection));

  auto written = platform::win32::write_private_installer(std::span<const std::uint8_t>(bytes, 2 * kMiB));
  SetEnvironmentVariableW(L"TMP", old_length > 0 && old_length <= MAX_PATH ? old_tmp : nullptr);
  VirtualFree(bytes, 0, MEM_RELEASE);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().code, support::ErrorCode::kIo);
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST(Installer, StartsDetachedWithItsArguments) {
  auto program = platform::win32::write_private_installer(fakes::read_bytes(wintest::host_path(BRELKO_ARG_PROBE)));
  ASSERT_TRUE(program.has_value()) << program.error().detail;
  const std::vector<std::string> args = {"--passive", "--wait-pid=42", "two words", "q\"uote", "\xC5\x91"};
  auto started = platform::win32::start_detached(*program, args);
  ASSERT_TRUE(started.has_value()) << started.error().detail;

  // The probe writes args.txt beside itself when it has run; wait for it generously.
  const auto recorded = program->parent_path() / L"args.txt";
  EXPECT_TRUE(fakes::wait_for_file(recorded, std::chrono::seconds(60)));
  EXPECT_EQ(fakes::read_text(recorded), "--passive\n--wait-pid=42\ntwo words\nq\"uote\n\xC5\x91\n");

  // The probe has ended once its file is there; its folder can go.
  for (int i = 0; i < 100 && std::filesystem::exists(program->parent_path()); ++i) {
    std::error_code ec;
    std::filesystem::remove_all(program->parent_path(), ec);
    if (ec) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

TEST(Installer, MissingProgramFailsToStart) {
  auto started = platform::win32::start_detached(std::filesystem::temp_directory_path() / L"no-such-setup.exe", {});
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().code, support::ErrorCode::kIo);
}

}  // namespace
