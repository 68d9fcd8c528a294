/*
 * Tests two helpers. permission_question fills the {origin} and {features} placeholders of a
 * question text, joining the features' display names with a last separator. remembered_decision
 * combines what a SitePermissionStore holds for one origin over several features into one answer,
 * or none.
 */
#include "platform/gtk/site_permissions.h"

#include <gtest/gtest.h>

namespace platform::gtk {
namespace {

// Display names are listed by position; the expected questions below show microphone first, camera
// second, display capture third and geolocation fifth.
SitePermissionTexts texts() {
  SitePermissionTexts t;
  t.question = "A(z) {origin} webhely engedélyt kér a következőkre: {features}.";
  t.last_separator = " és ";
  t.features = {"mikrofon", "kamera", "képernyő", "értesítések", "hely", "vágólap"};
  return t;
}

// One name stands alone, two are joined by last_separator, and three get ", " between the first
// ones and last_separator before the last.
TEST(PermissionQuestion, NamesTheOriginAndEveryFeature) {
  struct Row {
    std::vector<SiteFeature> features;
    const char* expected;
  };
  const Row rows[] = {
      {{SiteFeature::kCamera}, "A(z) https://a.example webhely engedélyt kér a következőkre: kamera."},
      {{SiteFeature::kMicrophone, SiteFeature::kCamera},
       "A(z) https://a.example webhely engedélyt kér a következőkre: mikrofon és kamera."},
      {{SiteFeature::kMicrophone, SiteFeature::kCamera, SiteFeature::kDisplayCapture},
       "A(z) https://a.example webhely engedélyt kér a következőkre: mikrofon, kamera és képernyő."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.expected);
    EXPECT_EQ(permission_question(texts(), "https://a.example", row.features), row.expected);
  }
}

// Placeholders are filled once: "{features}" inside the origin text is not replaced again.
TEST(PermissionQuestion, PlaceholderTextInTheOriginStaysAsItIs) {
  EXPECT_EQ(permission_question(texts(), "https://{features}.example", {SiteFeature::kGeolocation}),
            "A(z) https://{features}.example webhely engedélyt kér a következőkre: hely.");
}

TEST(RememberedDecision, AllowsOnlyWhatEveryFeatureAllowsAndDeniesOnAnyDeny) {
  // An empty path gives a store with no file; the write results are ignored because only the
  // decisions in memory matter here.
  auto store = SitePermissionStore::load({});
  const std::string app = "https://app.brelko.hu";
  (void)store.remember(app, SiteFeature::kMicrophone, SiteDecision::kAllow);
  (void)store.remember(app, SiteFeature::kCamera, SiteDecision::kAllow);
  (void)store.remember(app, SiteFeature::kGeolocation, SiteDecision::kDeny);
  (void)store.remember(app, SiteFeature::kDisplayCapture, SiteDecision::kAllow);
  (void)store.remember("https://frame.example", SiteFeature::kNotifications, SiteDecision::kAllow);
  struct Row {
    const char* name;
    std::string origin;
    std::vector<SiteFeature> features;
    std::optional<SiteDecision> expected;
  };
  // Any deny gives a deny, and any feature without an answer gives none. An empty origin is denied
  // even for a feature that the app's origin allows.
  const Row rows[] = {
      {"all allowed", app, {SiteFeature::kMicrophone, SiteFeature::kCamera}, SiteDecision::kAllow},
      {"one unknown", app, {SiteFeature::kMicrophone, SiteFeature::kNotifications}, std::nullopt},
      {"one denied", app, {SiteFeature::kCamera, SiteFeature::kGeolocation}, SiteDecision::kDeny},
      {"screen sharing asked again", app, {SiteFeature::kDisplayCapture}, std::nullopt},
      {"another origin's answer", app, {SiteFeature::kNotifications}, std::nullopt},
      {"page without an origin", "", {SiteFeature::kCamera}, SiteDecision::kDeny},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(remembered_decision(store, row.origin, row.features), row.expected);
  }
}

}  // namespace
}  // namespace platform::gtk
