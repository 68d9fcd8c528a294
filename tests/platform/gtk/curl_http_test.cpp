/*
 * Tests the curl-based HTTPS client against a real HTTPS server on 127.0.0.1. Once per suite, the
 * fixture has openssl create a CA and a server certificate, starts the Python server script with
 * them, and reads the server's port from its standard output. Each test builds a client that
 * either trusts the test CA file or is default-constructed. It then checks statuses and bodies,
 * body limits, certificate and host name checks, ignored trust variables in the environment, and
 * which schemes and redirects are accepted. Transport and trust failures are expected as kNetwork,
 * and bodies over the limit as kBadData.
 */
#include "platform/gtk/curl_http.h"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/body_limit_cases.h"
#include "fakes/temp_dir.h"

extern char** environ;

namespace {

using platform::gtk::CurlHttpClient;
using platform::gtk::CurlTrust;
using support::ErrorCode;

// 16 << 20 is 16,777,216 bytes, well above the 3,000,000-byte download below, so only the limit
// cases test truncation.
constexpr std::size_t kBodyLimit = std::size_t(16) << 20;

// A test CA, a server certificate it signed for the address 127.0.0.1 only, and the
// HTTPS server of tests/fakes/https_server.py serving with it on 127.0.0.1.
class LocalHttps : public ::testing::Test {
 protected:
  // Runs once for the whole suite; a failed ASSERT here returns from this function early, and the
  // tests then run without a server.
  static void SetUpTestSuite() {
    dir_ = new fakes::TempDir();
    const std::string d = dir_->path().string();
    const std::string script =
        "set -e; cd '" + d + "'\n"
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
        "  -subj '/CN=Brelko test CA' -keyout ca.key -out ca.pem\n"
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
        "  -subj '/CN=127.0.0.1' -keyout server.key -out server.csr\n"
        "printf 'subjectAltName=IP:127.0.0.1\\n' > ext.cnf\n"
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
        "  -extfile ext.cnf -out server.pem\n";
    // The parentheses make the redirection silence every command of the script; a nonzero status
    // fails the suite setup.
    ASSERT_EQ(std::system(("(" + script + ") >/dev/null 2>&1").c_str()), 0);

    // out[0] is the read end and out[1] the write end; the child's standard output becomes out[1].
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // The child closes its copy of the read end, so only the parent can read the port.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // The script path is resolved relative to the test data directory the build gives through
    // BRELKO_TEST_DATA.
    std::string server = std::string(BRELKO_TEST_DATA) + "/../fakes/https_server.py";
    std::string cert = d + "/server.pem", key = d + "/server.key";
    // posix_spawnp takes non-const char pointers, so the literal is cast and the strings are
    // passed through data(); they stay alive until the call returns.
    std::vector<char*> argv = {const_cast<char*>("python3"), server.data(), cert.data(), key.data(), nullptr};
    // posix_spawnp searches PATH for python3, and the child inherits this process's environment
    // through environ.
    int spawned = posix_spawnp(&server_pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent's write end is closed before this check, so if the server exits without printing,
    // the read loop gets end of file instead of blocking forever.
    ASSERT_EQ(spawned, 0);
    // The server prints its port once it listens.
    std::string line;
    // Bytes are read one at a time up to the newline, so nothing after the port is consumed; for
    // example, "43210\n" gives line "43210".
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    // An empty line means end of file or a read error came before any digit.
    ASSERT_FALSE(line.empty()) << "the test server did not start";
    base_ = "https://127.0.0.1:" + line;
  }
  // Only a recorded process is signalled; waitpid reaps it, and the server is stopped before the
  // folder with its certificate files is deleted.
  static void TearDownTestSuite() {
    if (server_pid_ > 0) {
      ::kill(server_pid_, SIGTERM);
      ::waitpid(server_pid_, nullptr, 0);
    }
    delete dir_;
  }

  // Each call builds a fresh client configured with the generated ca.pem.
  static CurlHttpClient trusting_test_ca() { return CurlHttpClient(CurlTrust{dir_->path() / "ca.pem"}); }

  // These static members are shared by every test of the suite and are set up and torn down only
  // once.
  static inline fakes::TempDir* dir_ = nullptr;
  static inline pid_t server_pid_ = 0;
  static inline std::string base_;
};

TEST_F(LocalHttps, TrustedServerAnswersWithStatusAndBody) {
  CurlHttpClient http = trusting_test_ca();
  // /echo answers with the value passed as the second argument, so the body shows it reached the
  // server.
  auto echo = http.get(base_ + "/echo", "application/json", kBodyLimit);
  ASSERT_TRUE(echo.has_value()) << echo.error().detail;
  EXPECT_EQ(echo->status, 200);
  EXPECT_EQ(std::string(echo->body.begin(), echo->body.end()), "application/json");

  // A 404 or 204 answer is still a value with its status, not an error.
  auto missing = http.get(base_ + "/status/404", "application/json", kBodyLimit);
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->status, 404);
  auto no_content = http.get(base_ + "/status/204", "application/json", kBodyLimit);
  ASSERT_TRUE(no_content.has_value());
  EXPECT_EQ(no_content->status, 204);

  // A 3,000,000-byte body is below kBodyLimit and must arrive whole.
  auto big = http.get(base_ + "/bytes/3000000", "application/octet-stream", kBodyLimit);
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(big->body.size(), 3000000u);
}

TEST_F(LocalHttps, BodiesStopAtTheLimit) {
  CurlHttpClient http = trusting_test_ca();
  // Each row gives a path and whether it may succeed: a successful row must bring exactly
  // kBodyLimitUnderTest bytes, and any other row must fail as kBadData.
  for (const auto& row : fakes::kBodyLimitCases) {
    SCOPED_TRACE(row.path);
    auto result = http.get(base_ + row.path, "application/octet-stream", fakes::kBodyLimitUnderTest);
    ASSERT_EQ(result.has_value(), row.ok);
    if (row.ok) {
      EXPECT_EQ(result->body.size(), fakes::kBodyLimitUnderTest);
    } else {
      EXPECT_EQ(result.error().code, ErrorCode::kBadData) << result.error().detail;
    }
  }
}

TEST_F(LocalHttps, ShippedClientRefusesACertificateOutsideTheSystemStore) {
  // A default-constructed client does not get the test CA, so the server's certificate is refused.
  CurlHttpClient http;
  auto result = http.get(base_ + "/echo", "application/json", kBodyLimit);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, ErrorCode::kNetwork);
#ifndef BRELKO_TEST_CA_FILE
  // The updater's client of a shipped build is that same client.
  auto updater_client =
      platform::gtk::make_update_http_client()->get(base_ + "/echo", "application/json", kBodyLimit);
  ASSERT_FALSE(updater_client.has_value());
  EXPECT_EQ(updater_client.error().code, ErrorCode::kNetwork);
#endif
}

// Points the three trust variables of the environment at the test CA (SSL_CERT_DIR at its folder)
// and expects the default client to refuse the server anyway.
TEST_F(LocalHttps, EnvironmentCannotAddATrustAnchor) {
  const std::string ca = (dir_->path() / "ca.pem").string();
  const std::vector<const char*> names = {"SSL_CERT_FILE", "SSL_CERT_DIR", "CURL_CA_BUNDLE"};
  std::vector<std::optional<std::string>> saved;
  for (const char* name : names) {
    const char* v = std::getenv(name);
    saved.push_back(v ? std::optional<std::string>(v) : std::nullopt);
    ::setenv(name, std::string(name) == "SSL_CERT_DIR" ? dir_->path().c_str() : ca.c_str(), 1);
  }
  // The previous values are restored right after this one call and before any ASSERT, so a failing
  // assertion cannot leave the variables set for later tests.
  auto result = CurlHttpClient().get(base_ + "/echo", "application/json", kBodyLimit);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (saved[i]) {
      ::setenv(names[i], saved[i]->c_str(), 1);
    } else {
      ::unsetenv(names[i]);
    }
  }
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, ErrorCode::kNetwork);
}

TEST_F(LocalHttps, HostNameMustMatchTheCertificate) {
  std::string port = base_.substr(base_.rfind(':') + 1);
  auto result =
      trusting_test_ca().get("https://localhost:" + port + "/echo", "application/json", kBodyLimit);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, ErrorCode::kNetwork);
}

TEST_F(LocalHttps, OnlyHttpsIsSpokenAndRedirectsAreLimited) {
  CurlHttpClient http = trusting_test_ca();
  std::string port = base_.substr(base_.rfind(':') + 1);
  struct Row {
    std::string url;
    bool ok;
  };
  // The rows cover redirects up to and beyond the limit, a redirect to plain http, and direct
  // http, ftp and file URLs, each of which must fail as kNetwork.
  const std::vector<Row> rows = {
      {base_ + "/redirect/4", true},  // five redirects
      {base_ + "/redirect/5", false},  // six
      {base_ + "/redirect/http", false},
      {"http://127.0.0.1:" + port + "/echo", false},
      {"ftp://127.0.0.1:" + port + "/echo", false},
      {"file:///etc/hostname", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    auto result = http.get(row.url, "application/json", kBodyLimit);
    ASSERT_EQ(result.has_value(), row.ok);
    if (row.ok) {
      EXPECT_EQ(result->status, 200);
      // A successful redirect chain ends at /echo, which returns the value sent with the request.
      EXPECT_EQ(std::string(result->body.begin(), result->body.end()), "application/json");
    } else {
      EXPECT_EQ(result.error().code, ErrorCode::kNetwork);
    }
  }
}

}  // namespace
