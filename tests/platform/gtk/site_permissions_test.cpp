#include "platform/gtk/site_permissions.h"

#include <gtest/gtest.h>

namespace platform::gtk {
namespace {

SitePermissionTexts texts() {
  SitePermissionTexts t;
  t.question = "A(z) {origin} webhely engedélyt kér a következőkre: {features}.";
  t.last_separator = " és ";
  t.features = {"mikrofon", "kamera", "képernyő", "értesítések", "hely", "vágólap"};
  return t;
}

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

TEST(PermissionQuestion, PlaceholderTextInTheOriginStaysAsItIs) {
  EXPECT_EQ(permission_question(texts(), "https://{features}.example", {SiteFeature::kGeolocation}),
            "A(z) https://{features}.example webhely engedélyt kér a következőkre: hely.");
}

}  // namespace
}  // namespace platform::gtk
