// The startup id of the launch being answered: the time it carries, and which id is current.
#include "platform/gtk/launch_activation.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace {

using platform::gtk::current_startup_id;
using platform::gtk::ScopedLaunchActivation;
using platform::gtk::startup_id_time;

TEST(LaunchActivation, StartupIdTimeIsTheDecimalAfterTheLastTimeMarker) {
  const struct {
    std::string id;
    std::uint32_t time;
  } rows[] = {
      {"openbox-1234-host-brelko-0_TIME5678", 5678},
      {"_TIME1", 1},
      {"x_TIME007", 7},
      {"a_TIME12_TIME34", 34},
      {"x_TIME4294967295", 4294967295u},
      // No time at all: the caller falls back to another time.
      {"", 0},
      {"brelko-launch", 0},
      {"x_TIME", 0},
      {"x_TIME0", 0},
      {"x_time123", 0},
      {"x_TIME12a", 0},
      {"x_TIME-5", 0},
      {"x_TIME+5", 0},
      {"x_TIME 5", 0},
      {"x_TIME12_TIME", 0},
      {"x_TIME4294967296", 0},
      {"x_TIME99999999999999999999999", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(startup_id_time(row.id), row.time);
  }
}

TEST(LaunchActivation, InnermostLivingActivationIsCurrent) {
  EXPECT_EQ(current_startup_id(), "");
  {
    const ScopedLaunchActivation outer("outer_TIME1");
    EXPECT_EQ(current_startup_id(), "outer_TIME1");
    {
      const ScopedLaunchActivation inner("inner_TIME2");
      EXPECT_EQ(current_startup_id(), "inner_TIME2");
      {
        // A launch without an id hides the outer ones: nothing to answer with.
        const ScopedLaunchActivation none("");
        EXPECT_EQ(current_startup_id(), "");
      }
      EXPECT_EQ(current_startup_id(), "inner_TIME2");
    }
    EXPECT_EQ(current_startup_id(), "outer_TIME1");
  }
  EXPECT_EQ(current_startup_id(), "");
}

TEST(LaunchActivation, ActivationKeepsItsOwnCopyOfTheId) {
  std::string id = "launch_TIME9";
  const ScopedLaunchActivation activation(id);
  id.assign("changed");
  EXPECT_EQ(current_startup_id(), "launch_TIME9");
}

}  // namespace
