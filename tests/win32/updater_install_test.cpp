// The updater facility starting installers on Windows: the argument probe stands in for
// the installer and writes the arguments it got beside itself.
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/temp_dir.h"
#include "platform/updater_test_support.h"
#include "win32/win_test_support.h"

namespace {

namespace fs = std::filesystem;
using support::ErrorCode;
using fakes::wait_for_file;

class UpdaterInstall : public updater_test::UpdaterFacility {
 protected:
  void SetUp() override {
    // Installers are written under the temporary folder (TMP first); point it at a private
    // folder to look inside.
    wchar_t old[MAX_PATH + 1];
    const DWORD length = GetEnvironmentVariableW(L"TMP", old, MAX_PATH + 1);
    if (length > 0 && length <= MAX_PATH) old_tmp_ = std::wstring(old, length);
    SetEnvironmentVariableW(L"TMP", tmp_.path().c_str());
    installer_ = fakes::read_bytes(wintest::host_path(BRELKO_ARG_PROBE));
    UpdaterFacility::SetUp();
  }
  void TearDown() override { SetEnvironmentVariableW(L"TMP", old_tmp_ ? old_tmp_->c_str() : nullptr); }

  // The folders the updater made under the temporary folder.
  std::vector<fs::path> written() const {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(tmp_.path())) {
      if (entry.path().filename().wstring().starts_with(L"brelko-update-")) out.push_back(entry.path());
    }
    return out;
  }

  // The arguments the probe in `folder` was started with, once it has written them.
  std::string arguments_in(const fs::path& folder) {
    const auto recorded = folder / L"args.txt";
    if (!wait_for_file(recorded)) return "(the installer did not run)";
    return fakes::read_text(recorded);
  }

  fakes::TempDir tmp_;
  std::optional<std::wstring> old_tmp_;
};

TEST_F(UpdaterInstall, StartsThePrivateInstallerWithTheModeAndOurProcessThenExitsWithZero) {
  publish("0.3.4");
  auto installed = updater_->download_and_install(checked());
  ASSERT_TRUE(installed.has_value()) << installed.error().detail;
  EXPECT_EQ(exits_, std::vector<int>{0});

  auto folders = written();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(fakes::read_bytes(folders[0] / L"brelko-setup.exe"), installer_);
  EXPECT_EQ(arguments_in(folders[0]), "--passive\n--wait-pid=" + std::to_string(GetCurrentProcessId()) + "\n");
}

TEST_F(UpdaterInstall, ConfiguredInstallModeIsTheInstallersFlag) {
  auto settings = updater_test::settings_for(signer_);
  settings["windows"]["installMode"] = "basicUi";
  auto basic = make(settings);
  ASSERT_NE(basic, nullptr);
  publish("0.3.4");
  ASSERT_TRUE(basic->download_and_install(checked(*basic)).has_value());
  auto folders = written();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(arguments_in(folders[0]), "--basic-ui\n--wait-pid=" + std::to_string(GetCurrentProcessId()) + "\n");
}

TEST_F(UpdaterInstall, TamperedOrUnstartableInstallersStartNothingAndDoNotExit) {
  publish("0.3.4");
  auto update = checked();
  auto tampered = installer_;
  tampered.back() ^= 1;
  auto refused = updater_->install(update, tampered);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, ErrorCode::kSignature);

  installer_ = fakes::bytes_of("neither a script nor a program");
  publish("0.3.4");
  auto unstartable = updater_->download_and_install(checked());
  ASSERT_FALSE(unstartable.has_value());
  EXPECT_EQ(unstartable.error().code, ErrorCode::kIo);

  EXPECT_TRUE(exits_.empty());
  EXPECT_TRUE(written().empty());
}

}  // namespace
