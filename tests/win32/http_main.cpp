// The WinHTTP client against a local HTTPS server (run by https_driver.sh, which passes
// the server's port and its CA in the environment): refused while the CA is not trusted,
// then with the CA trusted for the length of a test, answers, redirects and their limits.
#include "platform/win32/winhttp_client.h"

#include <windows.h>
#include <wincrypt.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/body_limit_cases.h"

#include "win32/win_test_support.h"

namespace {

using support::ErrorCode;

constexpr std::size_t kBodyLimit = std::size_t(16) << 20;

std::string base_url() {
  const char* port = std::getenv("BRELKO_TEST_HTTPS_PORT");
  return std::string("https://127.0.0.1:") + (port != nullptr ? port : "0");
}

TEST(WinHttpClient, ServerOfAnUntrustedCaIsANetworkError) {
  ASSERT_NE(std::getenv("BRELKO_TEST_HTTPS_PORT"), nullptr) << "run through https_driver.sh";
  platform::win32::WinHttpClient client;
  auto untrusted = client.get(base_url() + "/echo", "application/json", kBodyLimit);
  ASSERT_FALSE(untrusted.has_value()) << "a server whose CA is not trusted was accepted";
  EXPECT_EQ(untrusted.error().code, ErrorCode::kNetwork);
}

TEST(WinHttpClient, OnlyHttpsUrlsAreFetched) {
  platform::win32::WinHttpClient client;
  for (const char* url : {"http://127.0.0.1:1/", "ftp://127.0.0.1/x", "not a url"}) {
    SCOPED_TRACE(url);
    auto response = client.get(url, "application/json", kBodyLimit);
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().code, ErrorCode::kInvalidArgument);
  }
}

// wine's chain engine reads the trusted roots once per process, so https_driver.sh runs the
// WinHttpTrusted tests in a process of their own.

// While alive, the run's test CA is a trusted root of the machine's certificate store (the
// build's own wine prefix; wine's chain engine reads its roots from there).
class TrustedTestCa {
 public:
  TrustedTestCa() {
    const char* pem_path = std::getenv("BRELKO_TEST_CA_PEM");
    if (pem_path == nullptr) return;
    std::ifstream in(wintest::host_path(pem_path), std::ios::binary);
    const std::string pem{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    DWORD size = 0;
    if (!CryptStringToBinaryA(pem.data(), DWORD(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                              nullptr)) {
      return;
    }
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(pem.data(), DWORD(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr,
                              nullptr)) {
      return;
    }
    store_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (store_ == nullptr) return;
    CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_REPLACE_EXISTING,
                                     &added_);
    // Written through to the registry now, where the chain engine's own view reads it.
    CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
  }
  ~TrustedTestCa() {
    if (added_ != nullptr) {
      CertDeleteCertificateFromStore(added_);  // also frees the context
      CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    }
    if (store_ != nullptr) CertCloseStore(store_, 0);
  }
  TrustedTestCa(const TrustedTestCa&) = delete;
  TrustedTestCa& operator=(const TrustedTestCa&) = delete;
  bool ok() const { return added_ != nullptr; }

 private:
  HCERTSTORE store_ = nullptr;
  PCCERT_CONTEXT added_ = nullptr;
};

TEST(WinHttpTrusted, ServerAnswersWithStatusAndBody) {
  TrustedTestCa ca;
  ASSERT_TRUE(ca.ok()) << "the test CA could not be added to the user's root store";
  platform::win32::WinHttpClient client;

  auto echo = client.get(base_url() + "/echo", "application/octet-stream", kBodyLimit);
  ASSERT_TRUE(echo.has_value()) << echo.error().detail;
  EXPECT_EQ(echo->status, 200);
  EXPECT_EQ(std::string(echo->body.begin(), echo->body.end()), "application/octet-stream");

  auto big = client.get(base_url() + "/bytes/3000000", "application/octet-stream", kBodyLimit);
  ASSERT_TRUE(big.has_value()) << big.error().detail;
  EXPECT_EQ(big->body.size(), 3000000u);

  auto missing = client.get(base_url() + "/status/404", "application/json", kBodyLimit);
  ASSERT_TRUE(missing.has_value()) << missing.error().detail;
  EXPECT_EQ(missing->status, 404);
}

TEST(WinHttpTrusted, RedirectsAreFollowedFiveTimesAndNeverToHttp) {
  TrustedTestCa ca;
  ASSERT_TRUE(ca.ok()) << "the test CA could not be added to the user's root store";
  platform::win32::WinHttpClient client;

  auto five = client.get(base_url() + "/redirect/4", "application/json", kBodyLimit);
  ASSERT_TRUE(five.has_value()) << five.error().detail;
  EXPECT_EQ(five->status, 200);
  EXPECT_EQ(std::string(five->body.begin(), five->body.end()), "application/json");

  auto six = client.get(base_url() + "/redirect/5", "application/json", kBodyLimit);
  ASSERT_FALSE(six.has_value()) << "a sixth redirect was followed";
  EXPECT_EQ(six.error().code, ErrorCode::kNetwork);

  auto to_http = client.get(base_url() + "/redirect/http", "application/json", kBodyLimit);
  ASSERT_FALSE(to_http.has_value()) << "a redirect to plain http was followed";
  EXPECT_EQ(to_http.error().code, ErrorCode::kNetwork);
}

TEST(WinHttpTrusted, BodiesStopAtTheLimit) {
  TrustedTestCa ca;
  ASSERT_TRUE(ca.ok()) << "the test CA could not be added to the user's root store";
  platform::win32::WinHttpClient client;
  for (const auto& row : fakes::kBodyLimitCases) {
    SCOPED_TRACE(row.path);
    auto result = client.get(base_url() + row.path, "application/octet-stream", fakes::kBodyLimitUnderTest);
    ASSERT_EQ(result.has_value(), row.ok) << (result ? "" : result.error().detail);
    if (row.ok) {
      EXPECT_EQ(result->body.size(), fakes::kBodyLimitUnderTest);
    } else {
      EXPECT_EQ(result.error().code, ErrorCode::kBadData) << result.error().detail;
    }
  }
}

TEST(WinHttpTrusted, OverallDeadlineEndsASlowTransfer) {
  TrustedTestCa ca;
  ASSERT_TRUE(ca.ok()) << "the test CA could not be added to the user's root store";
  // A byte every 0.2 s for 20 s: no single receive times out, the whole transfer does.
  platform::win32::WinHttpLimits limits;
  limits.transfer_timeout = std::chrono::seconds(10);
  limits.total_timeout = std::chrono::seconds(2);
  platform::win32::WinHttpClient client(limits);
  auto result = client.get(base_url() + "/drip/100", "application/octet-stream", kBodyLimit);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, ErrorCode::kNetwork);
}

}  // namespace
