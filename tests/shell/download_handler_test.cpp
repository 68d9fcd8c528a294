/*
 * Tests the download handler built by make_download_handler, using a fake save dialog and a fake
 * clock. A requested download normally opens the dialog, then stores the chosen file's folder and
 * the current time in a shared LastSaveFolder. A request inside the quick-save window instead
 * claims a free name in that folder by creating an empty file, and this renews the time. A
 * cancelled dialog clears the memory, and a failed download removes its still-empty claim.
 * free_save_path, claim_quick_save_path and requested_name are also tested on their own, as is a
 * request that arrives while the dialog is open.
 */
#include "shell/download_handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "fakes/fake_application.h"
#include "fakes/fake_clock.h"
#include "fakes/temp_dir.h"
#include "support/path_text.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::DownloadEvent;

// A one-byte file, enough to make a name taken.
void touch(const fs::path& p) { fakes::write_text(p, "x"); }

class DownloadHandlerTest : public ::testing::Test {
 protected:
  // Members are built before this body runs, so downloads already holds its path. The folder
  // itself is never created.
  DownloadHandlerTest() { rebuild(downloads); }

  // A handler with a fresh, empty memory.
  void rebuild(std::optional<fs::path> downloads_folder) {
    // A new memory each time, so a save remembered by the previous handler cannot turn the next
    // request into a quick save.
    memory = shell::LastSaveFolder::create();
    handler = shell::make_download_handler(dialogs, clock, std::move(downloads_folder), memory);
  }

  // A requested event whose proposed destination is WebKit's folder and `name`.
  DownloadEvent requested(const std::string& name) {
    DownloadEvent event;
    event.kind = DownloadEvent::Kind::kRequested;
    event.url = "http://127.0.0.1/f";
    event.destination = fs::path("/proposed/folder") / name;
    return event;
  }

  // Answers the next dialog with `chosen`, then runs a requested event for `name`.
  DownloadEvent save_via_dialog(const std::string& name, const fs::path& chosen) {
    dialogs.save_answers.push_back(chosen);
    DownloadEvent event = requested(name);
    // With an answer queued, the dialog succeeds and the handler returns true.
    EXPECT_TRUE(handler(event));
    return event;
  }

  fakes::TempDir temp;
  fs::path downloads = temp.path() / "Downloads";
  fakes::FakeDialogs dialogs;
  fakes::FakeClock clock;
  std::shared_ptr<shell::LastSaveFolder> memory;
  platform::DownloadHandler handler;
};

TEST_F(DownloadHandlerTest, FirstDownloadAsksWithTheSaveDialogAndRemembersTheChosenFolder) {
  const fs::path chosen = temp.path() / "elsewhere" / "report.pdf";
  // on_save runs while the dialog is open, so the seven seconds pass before the handler reads the
  // clock.
  dialogs.on_save = [&] { clock.advance(7s); };  // the user takes a while
  DownloadEvent event = save_via_dialog("report.pdf", chosen);

  ASSERT_EQ(dialogs.save_requests.size(), 1u);
  const auto& options = dialogs.save_requests[0];
  EXPECT_EQ(options.title, "Ment\xC3\xA9s");
  // The dialog starts in the downloads folder whether or not that folder exists.
  EXPECT_EQ(options.start_folder, downloads);
  EXPECT_EQ(options.proposed_name, "report.pdf");

  EXPECT_EQ(event.destination, chosen);
  // kAllow lets the download replace any file at the chosen path.
  EXPECT_EQ(event.overwrite, DownloadEvent::Overwrite::kAllow);
  auto saved = memory->get();
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->folder, temp.path() / "elsewhere");  // the chosen file's parent, not Downloads
  EXPECT_EQ(saved->saved_at, clock.now());              // read after the dialog closed
}

TEST_F(DownloadHandlerTest, WithoutADownloadsFolderTheDialogOpensAtItsOwnDefault) {
  rebuild(std::nullopt);
  save_via_dialog("a.txt", temp.path() / "a.txt");
  ASSERT_EQ(dialogs.save_requests.size(), 1u);
  EXPECT_FALSE(dialogs.save_requests[0].start_folder.has_value());
}

TEST_F(DownloadHandlerTest, CancelledDialogCancelsForgetsTheFolderAndAsksAgainNextTime) {
  save_via_dialog("a.txt", temp.path() / "a.txt");
  clock.advance(10s);

  DownloadEvent cancelled = requested("b.txt");
  const fs::path proposed = cancelled.destination;
  // The handler answers false, keeps the proposed destination and forgets the folder. The next
  // request therefore asks again even one second later, and the three dialog requests are a.txt,
  // the cancelled b.txt and c.txt.
  EXPECT_FALSE(handler(cancelled));  // no answer queued: the dialog is cancelled
  EXPECT_EQ(cancelled.destination, proposed);
  EXPECT_FALSE(memory->get().has_value());

  clock.advance(1s);
  DownloadEvent again = save_via_dialog("c.txt", temp.path() / "c.txt");
  EXPECT_EQ(dialogs.save_requests.size(), 3u);
  EXPECT_EQ(again.destination, temp.path() / "c.txt");
}

// The window counts whole elapsed seconds. 4.9 s and 5 s less 1 ns both truncate to 4 and are
// quick, while 5.0 s counts as 5 and opens the dialog again.
TEST_F(DownloadHandlerTest, QuickSaveLastsWhileWholeSecondsSinceTheSaveAreAtMostFour) {
  struct Row {
    const char* label;
    platform::Duration elapsed;
    bool quick;
  };
  const Row rows[] = {
      {"at once", 0s, true},
      {"4.9 s", 4900ms, true},
      {"just under 5 s", 5s - 1ns, true},
      {"5.0 s", 5s, false},
      {"an hour", 1h, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Each row gets a fresh handler and memory, and the requests are cleared, so the dialog count
    // starts at one for every row.
    rebuild(downloads);
    dialogs.save_requests.clear();
    save_via_dialog("first.bin", temp.path() / "first.bin");
    clock.advance(row.elapsed);

    DownloadEvent event = requested("next.bin");
    EXPECT_EQ(handler(event), row.quick);  // the unanswered dialog cancels
    EXPECT_EQ(dialogs.save_requests.size(), row.quick ? 1u : 2u);
    if (row.quick) {
      EXPECT_EQ(event.destination, temp.path() / "next.bin");
      // The name is claimed by an empty file, which only this download may replace.
      EXPECT_TRUE(fs::is_regular_file(event.destination));
      EXPECT_EQ(fs::file_size(event.destination), 0u);
      EXPECT_EQ(event.overwrite, DownloadEvent::Overwrite::kAllow);
      ASSERT_TRUE(memory->get().has_value());
      EXPECT_EQ(memory->get()->saved_at, clock.now());  // renewed
      // Removed so that the next row's quick save, in the same folder, finds next.bin free again.
      fs::remove(event.destination);
    }
  }
}

TEST_F(DownloadHandlerTest, EveryQuickSaveRenewsTheTimeSoAChainNeverAsks) {
  save_via_dialog("report.pdf", temp.path() / "report.pdf");
  // A dialog save only sets the destination. Touching the file takes the name, so the first quick
  // save numbers from 2.
  touch(temp.path() / "report.pdf");

  // Eleven quick saves three seconds apart, 33 s in all. Each one renews the time, so none comes
  // more than three seconds after the last.
  for (int n = 2; n <= 12; ++n) {
    SCOPED_TRACE(n);
    clock.advance(3s);
    DownloadEvent event = requested("report.pdf");
    ASSERT_TRUE(handler(event));
    // Always the remembered folder, never the proposed one.
    EXPECT_EQ(event.destination, temp.path() / ("report (" + std::to_string(n) + ").pdf"));
    touch(event.destination);
  }
  EXPECT_EQ(dialogs.save_requests.size(), 1u);
}

// free_save_path only looks for a name, so each result is touched here to take it. The number goes
// before the last dot. A name whose only dot is its first character, such as .profile, is numbered
// at the end, and a trailing dot stays last.
TEST_F(DownloadHandlerTest, QuickSaveNamesFollowTheLastDot) {
  struct Row {
    const char* name;
    const char* second;
    const char* third;
  };
  const Row rows[] = {
      {"report.pdf", "report (2).pdf", "report (3).pdf"},
      {"archive.tar.gz", "archive.tar (2).gz", "archive.tar (3).gz"},
      {".profile", ".profile (2)", ".profile (3)"},
      {"README", "README (2)", "README (3)"},
      {"name.", "name (2).", "name (3)."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path& folder = temp.path();
    auto first = shell::free_save_path(folder, row.name);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, folder / row.name);
    touch(*first);
    auto second = shell::free_save_path(folder, row.name);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, folder / row.second);
    touch(*second);
    auto third = shell::free_save_path(folder, row.name);
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(*third, folder / row.third);
  }
}

TEST_F(DownloadHandlerTest, FoldersAndLinksCountAsTakenDanglingLinksToo) {
  const fs::path& folder = temp.path();
  fs::create_directory(folder / "dir.zip");
  // A directory counts as taken too.
  EXPECT_EQ(shell::free_save_path(folder, "dir.zip"), folder / "dir (2).zip");

  touch(folder / "target");
  std::error_code link_error;
  fs::create_symlink(folder / "target", folder / "linked.txt", link_error);
  // Some file systems or accounts cannot make symbolic links, and the rest of the test depends on
  // them.
  if (link_error) GTEST_SKIP() << "this file system makes no symbolic links: " << link_error.message();
  EXPECT_EQ(shell::free_save_path(folder, "linked.txt"), folder / "linked (2).txt");

  // Writing at a dangling link would create its target, wherever that is.
  fs::create_symlink(folder / "missing", folder / "dangling.txt");
  EXPECT_EQ(shell::free_save_path(folder, "dangling.txt"), folder / "dangling (2).txt");
}

// A file system whose names other programs take between the handler's look and its claim.
struct RacingCreator {
  std::vector<fs::path> taken_before_claim;  // created by "another program" just in time
  platform::NewFile operator()(const fs::path& path) {
    if (std::find(taken_before_claim.begin(), taken_before_claim.end(), path) != taken_before_claim.end()) {
      fakes::write_text(path, "theirs");
    }
    return platform::create_new_file(path);
  }
};

TEST_F(DownloadHandlerTest, ANameTakenBetweenTheChoiceAndTheClaimMovesOnToTheNextFreeName) {
  // Shared, so the lambda handed to the handler and this test see the same list.
  auto racing = std::make_shared<RacingCreator>();
  racing->taken_before_claim = {temp.path() / "report.pdf", temp.path() / "report (2).pdf"};
  memory = shell::LastSaveFolder::create();
  handler = shell::make_download_handler(dialogs, clock, downloads, memory,
                                         [racing](const fs::path& p) { return (*racing)(p); });
  save_via_dialog("first.pdf", temp.path() / "first.pdf");

  DownloadEvent event = requested("report.pdf");
  ASSERT_TRUE(handler(event));
  // Both listed names lose the race, so the handler moves past them to the third name without
  // opening the dialog.
  EXPECT_EQ(event.destination, temp.path() / "report (3).pdf");
  EXPECT_EQ(dialogs.save_requests.size(), 1u);
  // The other program's files are untouched.
  EXPECT_EQ(fakes::read_text(temp.path() / "report.pdf"), "theirs");
  EXPECT_EQ(fakes::read_text(temp.path() / "report (2).pdf"), "theirs");
}

// The dialog save never calls the creator, so creations counts only quick-save claims. A taken
// name is retried kQuickSaveClaimAttempts times, a failure stops at the first attempt, and either
// way the dialog opens and its answer is used.
TEST_F(DownloadHandlerTest, WhenNoNameCanBeClaimedTheDialogAsks) {
  struct Row {
    const char* label;
    platform::NewFile answer;
    std::size_t creations;
  };
  const Row rows[] = {
      {"taken every time", platform::NewFile::kTaken, shell::kQuickSaveClaimAttempts},
      {"the folder refuses files", platform::NewFile::kFailed, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::size_t creations = 0;
    memory = shell::LastSaveFolder::create();
    dialogs.save_requests.clear();
    // This creator never makes a file; it only returns the row's answer.
    handler = shell::make_download_handler(dialogs, clock, downloads, memory, [&](const fs::path&) {
      ++creations;
      return row.answer;
    });
    save_via_dialog("first.bin", temp.path() / "first.bin");
    clock.advance(1s);
    const fs::path chosen = temp.path() / "picked.bin";
    DownloadEvent event = save_via_dialog("next.bin", chosen);
    EXPECT_EQ(creations, row.creations);
    EXPECT_EQ(dialogs.save_requests.size(), 2u);
    EXPECT_EQ(event.destination, chosen);
  }
}

TEST_F(DownloadHandlerTest, QuickSaveSkipsADanglingLinkAndNeverWritesThroughIt) {
  save_via_dialog("first.txt", temp.path() / "first.txt");
  std::error_code link_error;
  const fs::path outside = temp.path() / "outside.txt";
  fs::create_symlink(outside, temp.path() / "notes.txt", link_error);
  if (link_error) GTEST_SKIP() << "this file system makes no symbolic links: " << link_error.message();

  clock.advance(1s);
  DownloadEvent event = requested("notes.txt");
  ASSERT_TRUE(handler(event));
  // The link's name counts as taken, so the quick save moves on to the numbered name.
  EXPECT_EQ(event.destination, temp.path() / "notes (2).txt");
  // outside.txt still does not exist, so nothing was created through the link.
  EXPECT_FALSE(fs::exists(fs::symlink_status(outside)));
  EXPECT_TRUE(fs::is_symlink(temp.path() / "notes.txt"));
}

// Each row advances one second and quick-saves, which renews the time, so every row stays a quick
// save.
TEST_F(DownloadHandlerTest, AFailedQuickSaveRemovesItsStillEmptyClaim) {
  save_via_dialog("first.bin", temp.path() / "first.bin");
  struct Row {
    const char* name;
    bool success;
    const char* written;  // what the download put there
    bool kept;
  };
  const Row rows[] = {
      {"failed-empty.bin", false, "", false},
      {"failed-partial.bin", false, "part", true},
      {"succeeded-empty.bin", true, "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    clock.advance(1s);
    DownloadEvent event = requested(row.name);
    ASSERT_TRUE(handler(event));
    // Rows with an empty string write nothing, leaving the claim at zero bytes.
    if (*row.written != '\0') fakes::write_text(event.destination, row.written);
    DownloadEvent finished;
    finished.kind = DownloadEvent::Kind::kFinished;
    finished.final_path = event.destination;
    finished.success = row.success;
    EXPECT_TRUE(handler(finished));
    // Only a failed download whose file is still empty loses it. A partial file, or a successful
    // download that is empty, is kept.
    EXPECT_EQ(fs::exists(event.destination), row.kept);
  }
}

// On Windows these are a drive-relative path, a name containing a colon, and reserved device names
// with or without an extension. On other systems .. names the parent folder.
TEST_F(DownloadHandlerTest, NamesThatCouldLeaveTheFolderAreNeverQuickSaved) {
#if defined(_WIN32)
  const char* names[] = {"D:x", "x:y", "CON", "nul.txt", "COM1.log"};
#else
  const char* names[] = {".."};
#endif
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(shell::claim_quick_save_path(temp.path(), name, platform::create_new_file).has_value());
  }
#if defined(_WIN32)
  save_via_dialog("first.bin", temp.path() / "first.bin");
  clock.advance(1s);
  DownloadEvent event;
  event.kind = DownloadEvent::Kind::kRequested;
  event.url = "http://127.0.0.1/f";
  // A proposed device name makes the handler skip the quick save and ask with the dialog, even
  // inside the window.
  event.destination = fs::path(L"C:\\proposed") / fs::path(L"CON");
  EXPECT_FALSE(handler(event));  // the dialog asks (and, unanswered, cancels)
  EXPECT_EQ(dialogs.save_requests.size(), 2u);
#endif
}

TEST_F(DownloadHandlerTest, WhenEveryNumberedNameIsTakenTheDialogAsksInsteadOfOverwriting) {
  const fs::path folder = temp.path() / "full";
  fs::create_directory(folder);
  touch(folder / "report.pdf");
  // With report.pdf and every number from 2 to 999 taken, free_save_path finds no name and gives
  // up.
  for (int n = 2; n <= 999; ++n) touch(folder / ("report (" + std::to_string(n) + ").pdf"));
  EXPECT_FALSE(shell::free_save_path(folder, "report.pdf").has_value());

  save_via_dialog("x.pdf", folder / "x.pdf");
  clock.advance(1s);
  const fs::path chosen = folder / "report-kept.pdf";
  // The handler opens the dialog instead of overwriting, and the dialog's answer still sets the
  // remembered folder.
  DownloadEvent event = save_via_dialog("report.pdf", chosen);
  EXPECT_EQ(dialogs.save_requests.size(), 2u);
  EXPECT_EQ(event.destination, chosen);
  EXPECT_EQ(memory->get()->folder, folder);

  // One name freed: the quick save takes it again.
  fs::remove(folder / "report (500).pdf");
  clock.advance(1s);
  DownloadEvent quick = requested("report.pdf");
  EXPECT_TRUE(handler(quick));
  // With a single gap, the search finds that gap.
  EXPECT_EQ(quick.destination, folder / "report (500).pdf");
  EXPECT_EQ(dialogs.save_requests.size(), 2u);
}

// "/d/a" followed by two units that are not Unicode and ".txt": ill-formed UTF-8 bytes on
// Linux, unpaired surrogates on Windows.
fs::path not_unicode_path() {
#if defined(_WIN32)
  return fs::path(std::wstring(L"/d/a") + wchar_t(0xDC00) + wchar_t(0xD800) + L".txt");
#else
  return fs::path("/d/a\xFF\xC3.txt");
#endif
}

// The name is the last path component as text. A name that is not Unicode still gives a name, with
// its bad units replaced. An empty path, a root, a trailing separator, .. or . gives the default
// name instead.
TEST_F(DownloadHandlerTest, RequestedNameIsTheFinalComponentOrLetoltes) {
  struct Row {
    const char* label;
    fs::path proposed;
    std::string expected;
  };
  const Row rows[] = {
      {"plain", "/home/u/Downloads/report.pdf", "report.pdf"},
      {"accents", support::path_from_utf8("/d/\xC3\xA9rtes\xC3\xADt\xC5\x91.txt"),
       "\xC3\xA9rtes\xC3\xADt\xC5\x91.txt"},
      {"not Unicode", not_unicode_path(), "a\xEF\xBF\xBD\xEF\xBF\xBD.txt"},
      {"relative", "report.pdf", "report.pdf"},
      {"empty", "", "letoltes"},
      {"root", "/", "letoltes"},
      {"trailing separator", "/home/u/Downloads/", "letoltes"},
      {"ends in ..", "/home/u/..", "letoltes"},
      {"ends in .", "/home/u/.", "letoltes"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(shell::requested_name(row.proposed), row.expected);
  }
}

TEST_F(DownloadHandlerTest, ADownloadWithoutANameIsOfferedAndQuickSavedAsLetoltes) {
  // An empty name is offered in the dialog as the default name.
  DownloadEvent first = save_via_dialog("", temp.path() / "chosen.bin");
  EXPECT_EQ(dialogs.save_requests[0].proposed_name, "letoltes");

  clock.advance(1s);
  DownloadEvent second = requested("");
  ASSERT_TRUE(handler(second));
  EXPECT_EQ(second.destination, temp.path() / "letoltes");
  touch(second.destination);

  clock.advance(1s);
  DownloadEvent third = requested("");
  ASSERT_TRUE(handler(third));
  // A name without a dot gets its number at the end.
  EXPECT_EQ(third.destination, temp.path() / "letoltes (2)");
}

// Finished events are answered true whether or not a request came first, and they never change the
// memory or its time.
TEST_F(DownloadHandlerTest, FinishedEventsAnswerTrueAndLeaveTheMemoryAlone) {
  DownloadEvent finished;
  finished.kind = DownloadEvent::Kind::kFinished;
  finished.final_path = temp.path() / "a.txt";

  EXPECT_TRUE(handler(finished));
  EXPECT_FALSE(memory->get().has_value());

  save_via_dialog("a.txt", temp.path() / "a.txt");
  const auto before = memory->get();
  clock.advance(3s);
  finished.success = true;
  EXPECT_TRUE(handler(finished));
  ASSERT_TRUE(memory->get().has_value());
  EXPECT_EQ(memory->get()->saved_at, before->saved_at);
  EXPECT_EQ(dialogs.save_requests.size(), 1u);
}

// on_save calls the handler again while the dialog is open, as a nested event loop would. The
// inner request is refused at once, with false and an unchanged destination, and opens no second
// dialog. Its finished event still answers true.
TEST_F(DownloadHandlerTest, ARequestArrivingWhileTheDialogIsOpenIsCancelledWithoutDeadlock) {
  std::optional<bool> inner_answer;
  DownloadEvent inner = requested("second.bin");
  const fs::path inner_proposed = inner.destination;
  DownloadEvent inner_finished;
  inner_finished.kind = DownloadEvent::Kind::kFinished;
  std::optional<bool> inner_finished_answer;
  dialogs.on_save = [&] {
    // Guards the nested calls so they happen only once.
    if (inner_answer) return;
    inner_answer = handler(inner);  // the nested event loop delivers another download
    inner_finished_answer = handler(inner_finished);
  };

  DownloadEvent outer = save_via_dialog("first.bin", temp.path() / "first.bin");

  ASSERT_TRUE(inner_answer.has_value());
  EXPECT_FALSE(*inner_answer);
  EXPECT_EQ(inner.destination, inner_proposed);
  EXPECT_EQ(inner_finished_answer, true);
  EXPECT_EQ(dialogs.save_requests.size(), 1u);
  EXPECT_EQ(outer.destination, temp.path() / "first.bin");
  ASSERT_TRUE(memory->get().has_value());
  EXPECT_EQ(memory->get()->folder, temp.path());

  // The lock was given back: the next download is a quick save.
  DownloadEvent next = requested("third.bin");
  EXPECT_TRUE(handler(next));
  EXPECT_EQ(next.destination, temp.path() / "third.bin");
}

}  // namespace
