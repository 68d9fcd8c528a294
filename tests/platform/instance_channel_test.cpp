/*
 * Tests the single-instance channel. claim_instance uses a folder named after the id under a base
 * folder, holding a lock file and a Unix socket. A launch that gets an InstanceServer becomes the
 * running instance. A later launch sends its Handoff (arguments, working folder, startup id) and
 * reports whether it was delivered. The caller drives the server: it polls listen_fd, takes
 * connections with accept_pending up to a cap, reads each with read_from until finished, and
 * closes stalled ones with close_expired and next_deadline. Further tests cover the handoff wire
 * form and how messages are trimmed to kMaxHandoffBytes. PausingClock runs a callback while
 * claim_instance waits.
 */
#include "platform/instance_channel.h"

#include <poll.h>
#include <sys/file.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/pausing_clock.h"
#include "fakes/temp_dir.h"
#include "platform/posix_fd.h"

namespace {

using namespace std::chrono_literals;
using fakes::PausingClock;
using platform::Handoff;
using platform::UniqueFd;

// Also used as the name of the folder created under the temporary folder.
constexpr const char* kId = "hu.brelko.app";

// Drives the server until one connection has ended; answers its message.
std::optional<Handoff> receive_one(platform::InstanceServer& server) {
  // Waits up to five seconds for a pending connection, then accepts it.
  pollfd listener{server.listen_fd(), POLLIN, 0};
  if (::poll(&listener, 1, 5000) != 1) return std::nullopt;
  auto fds = server.accept_pending(std::chrono::steady_clock::now());
  // Exactly one accepted connection is expected; a timeout or any other count gives nullopt.
  if (fds.size() != 1) return std::nullopt;
  for (;;) {
    pollfd conn{fds[0], POLLIN, 0};
    if (::poll(&conn, 1, 5000) != 1) return std::nullopt;
    auto read = server.read_from(fds[0]);
    // read_from may need several readable events before the message is complete; this loop polls
    // again until it reports finished.
    if (read.finished) return read.handoff;
  }
}

// A connection to the socket at `path` (blocking), or -1.
int connect_to(const std::filesystem::path& path) {
  // UniqueFd closes the socket on the failure path; release() hands it to the caller only after
  // the connect succeeds.
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
  return fd.release();
}

// Waits (generously) until `fd` is readable and answers whether it is at its end.
bool closed_by_peer(int fd) {
  pollfd readable{fd, POLLIN, 0};
  if (::poll(&readable, 1, 5000) != 1) return false;
  char byte;
  // recv returns 0 only at the peer's orderly close; data or a timeout counts as not closed.
  return ::recv(fd, &byte, 1, 0) == 0;
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  // lstat reports the entry itself rather than a link's target; the mask keeps the permission bits
  // and the setuid, setgid and sticky bits.
  return st.st_mode & 07777;
}

class InstanceChannel : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(tmp.path().empty()); }
  // By default a launch carries an empty Handoff and waits at most one second.
  support::Result<platform::InstanceClaim> claim(const Handoff& mine = {}, std::chrono::milliseconds wait = 1000ms) {
    return platform::claim_instance(tmp.path(), kId, mine, wait);
  }
  // A later launch with `mine` reaches `server`, which reads it whole (on a thread of its
  // own: the launch waits until it has been read).
  void expect_handed_over(platform::InstanceServer& server, const Handoff& mine) {
    std::optional<Handoff> received;
    // The later claim blocks until its message is read, so the server side must run on its own
    // thread at the same time.
    std::thread reader([&] { received = receive_one(server); });
    auto later = claim(mine, 5000ms);
    reader.join();
    ASSERT_TRUE(later.has_value()) << later.error().detail;
    // A later launch gets no server of its own and reports delivery.
    EXPECT_EQ(later->server, nullptr);
    EXPECT_TRUE(later->delivered);
    EXPECT_EQ(received, mine);
  }
  std::filesystem::path dir() const { return tmp.path() / kId; }
  fakes::TempDir tmp;
};

TEST_F(InstanceChannel, FirstLaunchListensInAnOwnerOnlyFolder) {
  auto first = claim();
  ASSERT_TRUE(first.has_value()) << first.error().detail;
  ASSERT_NE(first->server, nullptr);
  EXPECT_EQ(mode_of(dir()), 0700u);
  EXPECT_EQ(mode_of(dir() / "instance.sock"), 0600u);
  EXPECT_EQ(first->server->socket_path(), dir() / "instance.sock");
}

TEST_F(InstanceChannel, LaterLaunchHandsItsArgumentsAndFolderToTheRunningOne) {
  auto first = claim();
  ASSERT_TRUE(first.has_value());
  // Includes an empty argument, multi-byte UTF-8, spaces and a URL, all of which must arrive byte
  // for byte.
  const Handoff mine{{"brelko", "--flag", "", "sz\xC3\xB3 k\xC3\xB6z", "https://example.org/?a=1"},
                     "/home/u/work dir",
                     "openbox-1234-host-brelko-0_TIME5678"};
  expect_handed_over(*first->server, mine);
}

TEST_F(InstanceChannel, StaleSocketOfAnEndedInstanceIsReplaced) {
  std::filesystem::create_directory(dir());
  // A socket file that nobody listens on any more, as a crashed instance leaves it.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, (dir() / "instance.sock").c_str());
  // bind creates the socket file; closing without listening leaves a file on which connections are
  // refused.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);

  // The claim treats such a file as stale and becomes the running instance on a new socket.
  auto first = claim();
  ASSERT_TRUE(first.has_value()) << first.error().detail;
  ASSERT_NE(first->server, nullptr);
  expect_handed_over(*first->server, {{"b"}, "/", ""});
}

TEST_F(InstanceChannel, UnreachableRunningInstanceEndsTheLaterLaunchUndelivered) {
  auto first = claim();
  ASSERT_TRUE(first.has_value());
  // The first instance still holds its lock but can no longer be reached.
  first->server->remove_socket_file();
  // With only 50 ms to wait, the later launch gives up: no server and no delivery.
  auto later = claim({}, 50ms);
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(later->server, nullptr);
  EXPECT_FALSE(later->delivered);
}

TEST_F(InstanceChannel, OversizedLaunchStillReachesTheRunningOneWithoutItsArguments) {
  auto first = claim();
  ASSERT_TRUE(first.has_value());
  // One argument alone fills the whole limit, so the arguments are dropped while the folder and
  // startup id still fit.
  const Handoff huge{{"brelko", std::string(platform::kMaxHandoffBytes, 'x')}, "/home/u", "id_TIME42"};
  std::optional<Handoff> received;
  std::thread reader([&] { received = receive_one(*first->server); });
  auto later = claim(huge, 5000ms);
  reader.join();
  ASSERT_TRUE(later.has_value());
  EXPECT_TRUE(later->delivered);
  EXPECT_EQ(received, (Handoff{{}, "/home/u", "id_TIME42"}));
}

TEST_F(InstanceChannel, OversizedMessageCountsAsALaunchWithoutContent) {
  auto first = claim();
  ASSERT_TRUE(first.has_value());
  // A peer that sends more than the limit, as no launch of this program does.
  std::thread writer([this] {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, (dir() / "instance.sock").c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      const std::string bytes(platform::kMaxHandoffBytes + 4096, 'y');
      (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    ::close(fd);
  });
  auto received = receive_one(*first->server);
  writer.join();
  // An over-limit message yields an empty Handoff, not nullopt: it still counts as a launch.
  EXPECT_EQ(received, Handoff{});
}

TEST_F(InstanceChannel, LaterLaunchWaitsForARunningInstanceThatIsStillStarting) {
  // The running instance has taken the lock but does not listen yet.
  std::filesystem::create_directory(dir());
  ::chmod(dir().c_str(), 0700);
  // The test takes the instance lock itself, as a running instance that does not listen yet would.
  UniqueFd lock(::open((dir() / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_EQ(::flock(lock.get(), LOCK_EX | LOCK_NB), 0);
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  std::string received;
  std::thread reader;
  // The callback runs while claim_instance waits. Only then does the socket start to listen, with
  // a raw reader that collects bytes until the sender closes.
  PausingClock clock([&] {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, (dir() / "instance.sock").c_str());
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener.get(), 4), 0);
    reader = std::thread([&] {
      UniqueFd conn(::accept(listener.get(), nullptr, nullptr));
      char buffer[256];
      for (ssize_t n; (n = ::recv(conn.get(), buffer, sizeof buffer, 0)) > 0;) received.append(buffer, n);
    });
  });
  const Handoff mine{{"brelko", "--x"}, "/w", "id_TIME3"};
  auto later = platform::claim_instance(tmp.path(), kId, mine, 3000ms, clock);
  // The thread was started inside the callback, so a joinable reader proves the claim paused at
  // least once.
  ASSERT_TRUE(reader.joinable());
  reader.join();
  ASSERT_TRUE(later.has_value()) << later.error().detail;
  EXPECT_EQ(later->server, nullptr);
  EXPECT_TRUE(later->delivered);
  EXPECT_GE(clock.pauses, 1);
  // The raw bytes must decode to the same Handoff that was sent.
  EXPECT_EQ(platform::decode_handoff(received).value(), mine);
}

TEST_F(InstanceChannel, LaterLaunchBecomesTheRunningOneWhenTheRunningInstanceEnds) {
  auto first = claim();
  ASSERT_TRUE(first.has_value() && first->server);
  // Ending: its socket file is gone, its lock not yet.
  first->server->remove_socket_file();
  // The callback destroys the first server, which frees its lock during the later launch's wait.
  PausingClock clock([&] { first->server.reset(); });
  auto later = platform::claim_instance(tmp.path(), kId, {{"b"}, "/", ""}, 3000ms, clock);
  ASSERT_TRUE(later.has_value()) << later.error().detail;
  ASSERT_NE(later->server, nullptr);
  // A single pause is enough for the later launch to take over.
  EXPECT_EQ(clock.pauses, 1);

  // It serves the launches after it.
  expect_handed_over(*later->server, {{"c"}, "/", ""});
}

TEST_F(InstanceChannel, LaunchDroppedUnreadByAnEndingInstanceIsNotLost) {
  auto first = claim();
  ASSERT_TRUE(first.has_value() && first->server);
  // The running instance ends with the launch's connection still waiting, unread.
  std::thread ending([&] {
    // Waits until the later launch's connection is pending, then destroys the server without
    // accepting it.
    pollfd listener{first->server->listen_fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&listener, 1, 5000), 1);
    first->server.reset();
  });
  auto later = claim({{"b"}, "/", ""}, 5000ms);
  ending.join();
  ASSERT_TRUE(later.has_value()) << later.error().detail;
  // The later launch is not lost: it becomes the running instance itself.
  ASSERT_NE(later->server, nullptr);
  expect_handed_over(*later->server, {{"c"}, "/", ""});
}

TEST_F(InstanceChannel, SilentClientDoesNotHoldBackALaunchAndIsClosedAtItsDeadline) {
  auto first = claim();
  ASSERT_TRUE(first.has_value() && first->server);
  auto& server = *first->server;
  UniqueFd silent(connect_to(dir() / "instance.sock"));
  ASSERT_TRUE(silent.valid());
  const auto t0 = std::chrono::steady_clock::now();
  // The silent client takes a connection slot; its deadline counts from t0.
  const auto accepted = server.accept_pending(t0);
  ASSERT_EQ(accepted.size(), 1u);

  expect_handed_over(server, {{"later"}, "/", ""});

  // The silent connection is still open until its deadline, then closed without a launch.
  EXPECT_FALSE(server.read_from(accepted[0]).finished);
  EXPECT_EQ(server.next_deadline(), t0 + platform::kHandoffConnectionDeadline);
  EXPECT_TRUE(server.close_expired(t0 + platform::kHandoffConnectionDeadline - 1ms).empty());
  // The deadline is inclusive: closing 1 ms earlier closes nothing, and closing exactly at it
  // returns the silent connection.
  EXPECT_EQ(server.close_expired(t0 + platform::kHandoffConnectionDeadline), accepted);
  EXPECT_EQ(server.next_deadline(), std::nullopt);
  // The server closed its end, so the client reads end of file.
  EXPECT_TRUE(closed_by_peer(silent.get()));
}

TEST_F(InstanceChannel, OpenConnectionsAreCappedAndTheRestWaitInTheQueue) {
  auto first = claim();
  ASSERT_TRUE(first.has_value() && first->server);
  auto& server = *first->server;
  std::deque<UniqueFd> clients;
  // Two more clients than the cap connect; the listen backlog holds the extra ones until they are
  // accepted.
  for (std::size_t i = 0; i < platform::kMaxHandoffConnections + 2; ++i) {
    clients.emplace_back(connect_to(dir() / "instance.sock"));
    ASSERT_TRUE(clients.back().valid());
  }
  const auto t0 = std::chrono::steady_clock::now();
  // For a cap of N, the first N are accepted and accepting() turns false, so a second call takes
  // nothing.
  const auto open = server.accept_pending(t0);
  EXPECT_EQ(open.size(), platform::kMaxHandoffConnections);
  EXPECT_FALSE(server.accepting());
  EXPECT_TRUE(server.accept_pending(t0).empty());

  // One ends by itself, and the next waiting one is taken.
  clients[0].reset();
  pollfd conn{open[0], POLLIN, 0};
  ASSERT_EQ(::poll(&conn, 1, 5000), 1);
  // The first client closed its end, so its connection finishes and frees a slot.
  EXPECT_TRUE(server.read_from(open[0]).finished);
  EXPECT_TRUE(server.accepting());
  // Accepting at t0 + 1s takes one more waiting client, which fills the cap again.
  EXPECT_EQ(server.accept_pending(t0 + 1s).size(), 1u);
  EXPECT_FALSE(server.accepting());

  // At the first deadline the first batch goes; the last waiting one is taken after them.
  EXPECT_EQ(server.close_expired(t0 + platform::kHandoffConnectionDeadline).size(),
            platform::kMaxHandoffConnections - 1);
  EXPECT_EQ(server.accept_pending(t0 + platform::kHandoffConnectionDeadline).size(), 1u);
  // The earliest remaining deadline belongs to the connection accepted at t0 + 1s.
  EXPECT_EQ(server.next_deadline(), t0 + 1s + platform::kHandoffConnectionDeadline);
}

TEST_F(InstanceChannel, RunningInstanceThatNeverReadsDoesNotHoldTheLaterLaunch) {
  auto first = claim();
  ASSERT_TRUE(first.has_value());
  // The first server accepts nothing and reads nothing; the message is far larger than
  // what the socket buffers, so the writer must give up at the deadline.
  const Handoff big{{std::string(platform::kMaxHandoffBytes - 64, 'z')}, "/", ""};
  const auto start = std::chrono::steady_clock::now();
  // The server never accepts, so the 200 ms wait must bound the blocked write and end undelivered.
  auto later = claim(big, 200ms);
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(later->server, nullptr);
  EXPECT_FALSE(later->delivered);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);  // it returns at all, not a speed target
}

TEST_F(InstanceChannel, EndOfTheRunningInstanceFreesTheChannel) {
  auto first = claim();
  ASSERT_TRUE(first.has_value());
  // Destroying the server removes its socket file and frees the channel for the next claim.
  first->server.reset();
  EXPECT_FALSE(std::filesystem::exists(dir() / "instance.sock"));
  auto next = claim();
  ASSERT_TRUE(next.has_value());
  EXPECT_NE(next->server, nullptr);
}

TEST_F(InstanceChannel, ExistingFolderIsMadeOwnerOnly) {
  std::filesystem::create_directory(dir());
  ::chmod(dir().c_str(), 0777);
  ASSERT_TRUE(claim().has_value());
  EXPECT_EQ(mode_of(dir()), 0700u);
}

TEST_F(InstanceChannel, FolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
  std::filesystem::create_directory(dir());
  // Hands the folder to another user, which the claim must reject.
  ASSERT_EQ(::chown(dir().c_str(), 4242, 4242), 0);
  auto refused = claim();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, support::ErrorCode::kInvalidArgument);
}

TEST_F(InstanceChannel, IdentifierMustBeAPlainName) {
  // Empty, dot, dot-dot and slash-containing ids would not name a single folder of their own, so
  // each is refused before any wait.
  for (const char* id : {"", ".", "..", "a/b"}) {
    SCOPED_TRACE(id);
    auto refused = platform::claim_instance(tmp.path(), id, {}, 0ms);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, support::ErrorCode::kInvalidArgument);
  }
}

TEST(Handoff, WireFormRoundTripsAndRejectsTruncatedMessages) {
  // Each Handoff, including one with an empty argument and an empty Handoff, must decode back to
  // itself.
  for (const Handoff& h : {Handoff{{"a", "", "c d"}, "/w", "id_TIME1"}, Handoff{}, Handoff{{}, "/", ""}}) {
    auto back = platform::decode_handoff(platform::encode_handoff(h));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, h);
  }
  // Explicit lengths keep the embedded NUL bytes; an empty or cut-off message fails as kBadData.
  for (std::string_view bad : {std::string_view(""), std::string_view("id\0/w\0a", 7), std::string_view("id\0", 3)}) {
    auto decoded = platform::decode_handoff(bad);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().code, support::ErrorCode::kBadData);
  }
}

// encode_handoff_to_send keeps the message within kMaxHandoffBytes. It first drops the arguments,
// then also the folder; if the startup id alone is too long, it sends an empty Handoff.
TEST(Handoff, MessageToSendDropsArgumentsThenFolderToFitTheLimit) {
  const std::string big(platform::kMaxHandoffBytes, 'x');
  struct Row {
    const char* name;
    Handoff mine;
    Handoff sent;
  } rows[] = {
      {"fits", {{"a"}, "/w", "id"}, {{"a"}, "/w", "id"}},
      {"arguments too long", {{"a", big}, "/w", "id"}, {{}, "/w", "id"}},
      {"folder too long", {{"a"}, big, "id"}, {{}, "", "id"}},
      {"startup id too long", {{"a"}, "/w", big}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string message = platform::encode_handoff_to_send(row.mine);
    // Every encoded message, even in the startup id case, fits the limit and still decodes.
    EXPECT_LE(message.size(), platform::kMaxHandoffBytes);
    auto decoded = platform::decode_handoff(message);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, row.sent);
  }
}

}  // namespace
