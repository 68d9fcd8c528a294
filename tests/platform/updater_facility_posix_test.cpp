// The updater facility starting installers on Linux: harmless shell-script installers
// report their file modes, arguments, session and parent.
#include "platform/updater_facility.h"

#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/temp_dir.h"
#include "platform/installer_start.h"
#include "platform/updater_test_support.h"

namespace {

namespace fs = std::filesystem;
using support::ErrorCode;
using updater_test::kInstallerUrl;
using updater_test::settings_for;
using fakes::wait_for_file;

// Fixture for starting installers. SetUp points TMPDIR at tmp_ before the base fixture builds the
// updater, so each folder the updater writes for an installer lands where written() can list it.
// The reporting installer writes into out_, a separate folder, so the report itself never appears
// in written().
class UpdaterInstall : public updater_test::UpdaterFacility {
 protected:
  void SetUp() override {
    // Installers are written under TMPDIR; point it at a private folder to look inside.
    if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
    ::setenv("TMPDIR", tmp_.path().c_str(), 1);
    UpdaterFacility::SetUp();
  }
  // Puts TMPDIR back as SetUp found it: the saved value, or no variable at all when old_tmpdir_
  // stayed empty. Later tests in the same process then do not inherit tmp_.
  void TearDown() override {
    if (old_tmpdir_) {
      ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  // The folders the updater made under TMPDIR.
  std::vector<fs::path> written() const {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(tmp_.path())) {
      // Only entries whose name starts with the updater's folder prefix count. directory_iterator
      // gives no order, so callers check only the count or a single entry.
      if (entry.path().filename().string().starts_with("brelko-update-")) out.push_back(entry.path());
    }
    return out;
  }

  // A harmless installer: a shell script that reports its own file mode, its folder's
  // mode, its arguments, its session and its parent into `report_`, then ends.
  std::vector<std::uint8_t> reporting_installer() const {
    // stat -c %a prints the octal permission bits, for example 700, and $0 is the script's own
    // path. Field 6 of /proc/$$/stat is the session id and field 4 the parent pid, so two
    // arguments give a six-line report. The script writes to a .part file and then renames it, so
    // the report appears whole and wait_for_file never sees half of it.
    std::string script =
        "#!/bin/sh\n"
        "r='" + report_.string() + "'\n"
        "{ stat -c %a \"$0\"; stat -c %a \"$(dirname \"$0\")\"; printf '%s\\n' \"$@\";\n"
        "  cut -d' ' -f6 /proc/$$/stat; cut -d' ' -f4 /proc/$$/stat; } > \"$r.part\"\n"
        "mv \"$r.part\" \"$r\"\n";
    return fakes::bytes_of(script);
  }

  std::vector<std::string> report_lines() const {
    std::vector<std::string> lines;
    std::string text = fakes::read_text(report_);
    // Keeps each newline-terminated line and drops any text after the last newline. For 700,
    // newline, 700, newline it gives two lines. The script ends every line with a newline, so
    // nothing is lost.
    for (std::size_t p; (p = text.find('\n')) != std::string::npos; text.erase(0, p + 1)) {
      lines.push_back(text.substr(0, p));
    }
    return lines;
  }

  fakes::TempDir tmp_;
  fakes::TempDir out_;
  // Initialised from out_, which is declared, and so constructed, before it. With the two
  // declarations swapped, this would read an unconstructed out_.
  fs::path report_ = out_ / "report";
  std::optional<std::string> old_tmpdir_;
};

TEST_F(UpdaterInstall, InstallStartsThePrivateInstallerDetachedThenExitsWithZero) {
  installer_ = reporting_installer();
  publish("0.3.4");
  auto update = checked();
  auto body = updater_->download(update);
  ASSERT_TRUE(body.has_value());
  auto installed = updater_->install(update, *body);
  ASSERT_TRUE(installed.has_value()) << installed.error().detail;
  // install asks the fixture's exit callback for status 0, exactly once, after the installer has
  // started.
  EXPECT_EQ(exits_, std::vector<int>{0});

  // The installer runs detached and finishes on its own, so the report is awaited rather than read
  // at once.
  ASSERT_TRUE(wait_for_file(report_));
  auto lines = report_lines();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "700");  // the installer
  EXPECT_EQ(lines[1], "700");  // its folder
  EXPECT_EQ(lines[2], "--passive");
  // --wait-pid carries the pid of the process that called install.
  EXPECT_EQ(lines[3], "--wait-pid=" + std::to_string(::getpid()));
  // The fifth and sixth report lines are the script's session and parent. Both differ from this
  // process's, so the installer runs in a session of its own and is not a direct child.
  EXPECT_NE(lines[4], std::to_string(::getsid(0)));  // a session of its own
  EXPECT_NE(lines[5], std::to_string(::getpid()));   // not our child

  auto folders = written();
  ASSERT_EQ(folders.size(), 1u);
  // Exactly one folder was written, and it holds the installer byte for byte under the fixed file
  // name.
  EXPECT_EQ(fakes::read_bytes(folders[0] / "brelko-setup.run"), installer_);
}

// The installMode setting picks the installer's first argument: quiet gives --quiet, while the
// default seen in the first test gives --passive.
TEST_F(UpdaterInstall, ConfiguredInstallModeIsTheInstallersFlag) {
  auto settings = settings_for(signer_);
  settings["windows"]["installMode"] = "quiet";
  auto quiet = make(settings);
  ASSERT_NE(quiet, nullptr);
  installer_ = reporting_installer();
  publish("0.3.4");
  ASSERT_TRUE(quiet->download_and_install(checked(*quiet)).has_value());
  ASSERT_TRUE(wait_for_file(report_));
  EXPECT_EQ(report_lines().at(2), "--quiet");
}

// install checks the signature itself instead of relying on the caller's download. One appended
// byte makes it fail with kSignature before anything is written and before an exit is asked for.
TEST_F(UpdaterInstall, InstallVerifiesAgainAndStartsNothingOnFailure) {
  installer_ = reporting_installer();
  publish("0.3.4");
  auto update = checked();
  auto tampered = installer_;
  tampered.push_back('\n');
  auto result = updater_->install(update, tampered);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, ErrorCode::kSignature);
  EXPECT_TRUE(exits_.empty());
  EXPECT_TRUE(written().empty());
}

// publish signs these bytes, so verification passes and the failure comes from starting them. The
// error is kIo, no exit is asked for, and no folder is left under TMPDIR.
TEST_F(UpdaterInstall, InstallerThatCannotStartIsAnErrorWithoutExit) {
  installer_ = fakes::bytes_of("neither a script nor a program");
  publish("0.3.4");
  auto update = checked();
  auto result = updater_->install(update, installer_);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, ErrorCode::kIo);
  EXPECT_TRUE(exits_.empty());
  EXPECT_TRUE(written().empty());
}

TEST_F(UpdaterInstall, DownloadAndInstallStartsOnlyAVerifiedInstaller) {
  installer_ = reporting_installer();
  publish("0.3.4");
  auto update = checked();
  // This script is not covered by the published signature. download_and_install refuses it, so its
  // touch never creates the report that the later wait relies on.
  http_->respond(kInstallerUrl, 200, fakes::bytes_of("#!/bin/sh\ntouch '" + report_.string() + "'\n"));
  auto refused = updater_->download_and_install(update);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, ErrorCode::kSignature);
  EXPECT_TRUE(exits_.empty());
  EXPECT_TRUE(written().empty());

  // Once the signed bytes are served again, the same update is accepted. The report's first
  // argument shows that the reporting installer is the one that ran.
  http_->respond(kInstallerUrl, 200, installer_);
  auto installed = updater_->download_and_install(update);
  ASSERT_TRUE(installed.has_value()) << installed.error().detail;
  EXPECT_EQ(exits_, std::vector<int>{0});
  ASSERT_TRUE(wait_for_file(report_));
  EXPECT_EQ(report_lines().at(2), "--passive");
}

// Puts the calling (single-threaded) process into a mount namespace of its own, as a
// user namespace's root where that is needed. False when the system allows neither.
bool enter_private_mount_namespace() {
  // Without the right to make a mount namespace directly, a new user namespace supplies it. uid
  // and gid are read before that unshare because inside the new namespace they stay unmapped until
  // the maps below are written.
  if (::unshare(CLONE_NEWNS) != 0) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // The kernel refuses an unprivileged gid_map until setgroups is denied, so this write comes
    // first. Each map makes this process root inside the namespace and its own user outside it.
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  // Making / recursively private keeps the later tmpfs mount from propagating back to the parent's
  // namespace.
  return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// The work runs in a forked child so the namespace and the noexec mount stay out of the test
// process. Exit status 77 from the child means no namespace could be made and becomes a skip.
// _exit keeps the child from running the test framework's exit handlers.
TEST_F(UpdaterInstall, NoexecTemporaryFolderFallsBackToAPrivateFolderInTheCache) {
  const fs::path cache = out_ / "cache";  // out_ is outside TMPDIR
  const std::vector<std::uint8_t> installer = reporting_installer();
  // The child mounts a noexec file system over TMPDIR, sees the installer refused there,
  // and starts it from the cache folder instead.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!enter_private_mount_namespace()) ::_exit(77);
    // mode=0700 lets only this user into the mount. MS_NOEXEC makes any installer copied there
    // unstartable, so start_installer must fall back to the cache folder.
    if (::mount("tmpfs", tmp_.path().c_str(), "tmpfs", MS_NOEXEC, "mode=0700") != 0) ::_exit(77);
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    auto started = platform::start_installer(installer, "--passive");
    if (!started) std::fprintf(stderr, "%s\n", started.error().detail.c_str());
    ::_exit(started ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace for a noexec folder";
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the installer was not started";

  ASSERT_TRUE(wait_for_file(report_));
  auto lines = report_lines();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1], "700");  // its folder
  std::vector<fs::path> folders;
  // XDG_CACHE_HOME was set only in the child, but cache lies under out_, which both processes see,
  // so its contents can be listed here.
  for (const auto& entry : fs::directory_iterator(cache)) folders.push_back(entry.path());
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_TRUE(folders[0].filename().string().starts_with("brelko-update-"));
  EXPECT_EQ(fakes::read_bytes(folders[0] / "brelko-setup.run"), installer);
  EXPECT_TRUE(written().empty()) << "the refused copy in the temporary folder was left behind";
}

}  // namespace
