// Writing the installer to a private folder and starting it detached.
#include "platform/win32/installer.h"

#include <windows.h>

#include <chrono>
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
