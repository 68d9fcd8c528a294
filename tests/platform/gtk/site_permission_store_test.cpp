/*
 * Tests SitePermissionStore, which keeps allow or deny decisions per origin and per feature.
 * load(path) reads them from a JSON file, and remember() updates the memory and rewrites the file
 * at once, returning a Result. Origins are compared as whole strings, so another scheme or port is
 * another origin. The tests check what survives a reload, the file's mode, and that damaged,
 * non-regular or symbolically linked files load as empty. They also check that unknown entries are
 * skipped, that a failed write keeps the decision in memory, and that an allow for display capture
 * is never kept. A last test checks the two-way mapping between features and their names.
 */
#include "platform/gtk/site_permission_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fakes/temp_dir.h"

namespace platform::gtk {
namespace {

// The two origins differ in host and port; the second has an explicit port to show that it is part
// of the key.
constexpr char kApp[] = "https://app.brelko.hu";
constexpr char kOther[] = "https://other.example:8443";

// Binary mode writes the bytes unchanged, embedded NUL included; the temporary stream flushes and
// closes at the end of the statement.
void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

TEST(SitePermissionStore, RemembersPerOriginAndFeatureAcrossReload) {
  fakes::TempDir dir;
  const auto path = dir / "webhely-engedelyek.json";
  {
    // The first store lives only in this block, so the reloaded store below gets its values from
    // the file alone.
    auto store = SitePermissionStore::load(path);
    ASSERT_TRUE(store.remember(kApp, SiteFeature::kCamera, SiteDecision::kAllow).has_value());
    ASSERT_TRUE(store.remember(kApp, SiteFeature::kMicrophone, SiteDecision::kDeny).has_value());
    ASSERT_TRUE(store.remember(kOther, SiteFeature::kNotifications, SiteDecision::kAllow).has_value());
    // A later answer replaces the earlier one.
    ASSERT_TRUE(store.remember(kOther, SiteFeature::kNotifications, SiteDecision::kDeny).has_value());
  }
  const auto store = SitePermissionStore::load(path);
  EXPECT_EQ(store.decision(kApp, SiteFeature::kCamera), SiteDecision::kAllow);
  EXPECT_EQ(store.decision(kApp, SiteFeature::kMicrophone), SiteDecision::kDeny);
  EXPECT_EQ(store.decision(kOther, SiteFeature::kNotifications), SiteDecision::kDeny);
  // Nothing spills over to another feature or another origin.
  EXPECT_EQ(store.decision(kApp, SiteFeature::kNotifications), std::nullopt);
  EXPECT_EQ(store.decision(kOther, SiteFeature::kCamera), std::nullopt);
  // A different port or scheme counts as a different origin, so the camera allow for kApp does not
  // apply.
  EXPECT_EQ(store.decision("https://app.brelko.hu:444", SiteFeature::kCamera), std::nullopt);
  EXPECT_EQ(store.decision("http://app.brelko.hu", SiteFeature::kCamera), std::nullopt);
  // Only kOther is listed: its later deny replaced the allow, so it appears under kDeny and
  // nothing is left under kAllow.
  EXPECT_EQ(store.origins_with(SiteFeature::kNotifications, SiteDecision::kDeny), std::vector<std::string>{kOther});
  EXPECT_TRUE(store.origins_with(SiteFeature::kNotifications, SiteDecision::kAllow).empty());
}

TEST(SitePermissionStore, FileIsOwnerOnlyAndLeavesNoTemporaryBehind) {
  fakes::TempDir dir;
  const auto path = dir / "webhely-engedelyek.json";
  // remember() writes the file right away, so it can be inspected here without reloading or
  // destroying the store.
  auto store = SitePermissionStore::load(path);
  ASSERT_TRUE(store.remember(kApp, SiteFeature::kGeolocation, SiteDecision::kAllow).has_value());
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The folder must hold exactly the store's file afterwards, so nothing else created while
  // writing may remain.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(SitePermissionStore, DamagedFileCountsAsEmptyAndIsReplaced) {
  const std::string valid_entry = R"({"origin":"https://app.brelko.hu","feature":"camera","decision":"allow"})";
  struct Row {
    const char* name;
    std::string content;
  };
  // The rows cover empty, truncated, non-text, array-topped and wrongly shaped content; each must
  // load with no decisions at all.
  const Row rows[] = {
      {"empty file", ""},
      {"not JSON", "{\"decisions\": [" + valid_entry},
      {"binary", std::string("\0\xff\xfe{", 4)},
      {"wrong top level", "[" + valid_entry + "]"},
      {"decisions not a list", R"({"decisions":{"origin":"https://app.brelko.hu"}})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh folder for each row keeps one row's file from affecting the next.
    fakes::TempDir dir;
    const auto path = dir / "webhely-engedelyek.json";
    write_file(path, row.content);
    auto store = SitePermissionStore::load(path);
    EXPECT_EQ(store.decision(kApp, SiteFeature::kCamera), std::nullopt);
    // Writing after a damaged load replaces the file, and the reload shows only the new decision:
    // the camera allow inside the damaged content never returns.
    ASSERT_TRUE(store.remember(kOther, SiteFeature::kCamera, SiteDecision::kDeny).has_value());
    const auto reloaded = SitePermissionStore::load(path);
    EXPECT_EQ(reloaded.decision(kOther, SiteFeature::kCamera), SiteDecision::kDeny);
    EXPECT_EQ(reloaded.decision(kApp, SiteFeature::kCamera), std::nullopt);
  }
}

TEST(SitePermissionStore, SkipsUnknownEntriesAndKeepsTheRest) {
  fakes::TempDir dir;
  const auto path = dir / "webhely-engedelyek.json";
  // Only the first entry is valid; the others have an unknown feature, an unknown decision, an
  // empty origin, a non-string origin, or are not objects at all.
  write_file(path, R"({"decisions":[
    {"origin":"https://app.brelko.hu","feature":"camera","decision":"allow"},
    {"origin":"https://app.brelko.hu","feature":"midi","decision":"allow"},
    {"origin":"https://app.brelko.hu","feature":"microphone","decision":"maybe"},
    {"origin":"","feature":"microphone","decision":"allow"},
    {"origin":7,"feature":"microphone","decision":"allow"},
    "junk"]})");
  const auto store = SitePermissionStore::load(path);
  // The invalid entries are skipped one by one; the valid one is still loaded.
  EXPECT_EQ(store.decision(kApp, SiteFeature::kCamera), SiteDecision::kAllow);
  EXPECT_EQ(store.decision(kApp, SiteFeature::kMicrophone), std::nullopt);
  EXPECT_EQ(store.decision("", SiteFeature::kMicrophone), std::nullopt);
}

// The path is a symbolic link to a file holding a valid camera allow, but loading through the link
// must yield nothing.
TEST(SitePermissionStore, SymbolicLinkIsNeitherFollowedOnReadNorWrittenThrough) {
  fakes::TempDir dir;
  const auto target = dir / "elsewhere.json";
  const std::string target_content =
      R"({"decisions":[{"origin":"https://app.brelko.hu","feature":"camera","decision":"allow"}]})";
  write_file(target, target_content);
  const auto path = dir / "webhely-engedelyek.json";
  std::filesystem::create_symlink(target, path);

  auto store = SitePermissionStore::load(path);
  EXPECT_EQ(store.decision(kApp, SiteFeature::kCamera), std::nullopt);
  // Writing puts a regular file where the link was, while the linked file keeps its content
  // unchanged.
  ASSERT_TRUE(store.remember(kApp, SiteFeature::kMicrophone, SiteDecision::kDeny).has_value());
  // The link was replaced by a file of its own; its target is untouched.
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_EQ(fakes::read_text(target), target_content);
  EXPECT_EQ(SitePermissionStore::load(path).decision(kApp, SiteFeature::kMicrophone), SiteDecision::kDeny);
}

TEST(SitePermissionStore, NonRegularFileCountsAsEmpty) {
  fakes::TempDir dir;
  const auto path = dir / "webhely-engedelyek.json";
  // The path is a FIFO, not a regular file.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);  // opening must not block on it
  // A non-regular file loads as an empty store.
  EXPECT_EQ(SitePermissionStore::load(path).decision(kApp, SiteFeature::kCamera), std::nullopt);
}

TEST(SitePermissionStore, WriteFailureKeepsTheDecisionForThisRun) {
  fakes::TempDir dir;
  // The parent folder does not exist, so the write must fail.
  auto store = SitePermissionStore::load(dir / "missing-folder" / "webhely-engedelyek.json");
  auto written = store.remember(kApp, SiteFeature::kCamera, SiteDecision::kAllow);
  ASSERT_FALSE(written.has_value());
  // The write fails with kIo, but the decision is still kept in memory for the rest of the run.
  EXPECT_EQ(written.error().code, support::ErrorCode::kIo);
  EXPECT_EQ(store.decision(kApp, SiteFeature::kCamera), SiteDecision::kAllow);
}

TEST(SitePermissionStore, AllowOfDisplayCaptureIsNeverKept) {
  fakes::TempDir dir;
  const auto path = dir / "webhely-engedelyek.json";
  // A file from a version that kept such allows: they are ignored, a deny still holds.
  write_file(path, R"({"decisions":[
    {"origin":"https://app.brelko.hu","feature":"display-capture","decision":"allow"},
    {"origin":"https://other.example:8443","feature":"display-capture","decision":"deny"},
    {"origin":"https://app.brelko.hu","feature":"camera","decision":"allow"}]})");
  auto store = SitePermissionStore::load(path);
  EXPECT_EQ(store.decision(kApp, SiteFeature::kDisplayCapture), std::nullopt);
  EXPECT_EQ(store.decision(kOther, SiteFeature::kDisplayCapture), SiteDecision::kDeny);

  // remember() succeeds, yet an allow for display capture is not stored.
  ASSERT_TRUE(store.remember(kApp, SiteFeature::kDisplayCapture, SiteDecision::kAllow).has_value());
  EXPECT_EQ(store.decision(kApp, SiteFeature::kDisplayCapture), std::nullopt);
  // An allow given after a deny replaces it with nothing: the next request asks again.
  ASSERT_TRUE(store.remember(kOther, SiteFeature::kDisplayCapture, SiteDecision::kAllow).has_value());
  EXPECT_EQ(store.decision(kOther, SiteFeature::kDisplayCapture), std::nullopt);
  // A later remember rewrites the file, so the reload below shows what the file now holds.
  ASSERT_TRUE(store.remember(kApp, SiteFeature::kGeolocation, SiteDecision::kAllow).has_value());

  const auto reloaded = SitePermissionStore::load(path);
  EXPECT_EQ(reloaded.decision(kApp, SiteFeature::kDisplayCapture), std::nullopt);
  EXPECT_EQ(reloaded.decision(kOther, SiteFeature::kDisplayCapture), std::nullopt);
  EXPECT_EQ(reloaded.decision(kApp, SiteFeature::kCamera), SiteDecision::kAllow);
  EXPECT_EQ(reloaded.decision(kApp, SiteFeature::kGeolocation), SiteDecision::kAllow);
  // The allow was never kept and kOther's deny was erased, so the feature's name no longer appears
  // anywhere in the file.
  EXPECT_EQ(fakes::read_text(path).find("display-capture"), std::string::npos);
}

TEST(SiteFeature, NamesAreThePermissionsApiNames) {
  // Each of the six features must map to its name and back.
  const std::pair<SiteFeature, std::string_view> rows[] = {
      {SiteFeature::kMicrophone, "microphone"},       {SiteFeature::kCamera, "camera"},
      {SiteFeature::kDisplayCapture, "display-capture"}, {SiteFeature::kNotifications, "notifications"},
      {SiteFeature::kGeolocation, "geolocation"},     {SiteFeature::kClipboardRead, "clipboard-read"},
  };
  for (const auto& [feature, name] : rows) {
    SCOPED_TRACE(name);
    EXPECT_EQ(feature_name(feature), name);
    EXPECT_EQ(feature_of_name(name), feature);
  }
  // Unknown names and names in other letter case map to no feature.
  EXPECT_EQ(feature_of_name("midi"), std::nullopt);
  EXPECT_EQ(feature_of_name("Camera"), std::nullopt);
}

}  // namespace
}  // namespace platform::gtk
