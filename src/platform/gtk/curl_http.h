// CurlHttpClient: the HttpClient over libcurl, HTTPS only, with verified TLS.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/http.h"

namespace platform::gtk {

// Whom the client trusts. The shipped program uses the system's certificate store; a
// test gives its own CA file here. Nothing in the environment or on disk can change
// this at run time: libcurl and OpenSSL are told the trust files explicitly.
struct CurlTrust {
  // The PEM bundle of trusted roots; the system store when absent.
  std::optional<std::filesystem::path> ca_file;
};

struct CurlLimits {
  std::chrono::seconds connect_timeout{15};
  // A transfer slower than 1 byte/s for this long is given up.
  std::chrono::seconds low_speed_time{60};
  // Whole transfer, enough for an installer of a few hundred MB on a slow line.
  std::chrono::seconds total_timeout{30 * 60};
  long max_redirects = 5;
};

// Plain GET over HTTPS. Every request verifies the peer and the host name; only https is
// spoken, redirects included (at most CurlLimits::max_redirects). Proxies configured in
// the environment are honoured; they cannot weaken the verification of the server.
// Thread-safe: each get() uses its own easy handle.
class CurlHttpClient final : public HttpClient {
 public:
  // The shipped client: system trust store, default limits.
  CurlHttpClient();
  explicit CurlHttpClient(CurlTrust trust, CurlLimits limits = {});

  // See HttpClient. Fails with kBadData for a body over `max_body`, kNetwork for
  // connection, TLS, redirect, protocol and timeout failures; every HTTP status is a value.
  support::Result<HttpResponse> get(const std::string& url, const std::string& accept,
                                    std::size_t max_body) override;

 private:
  CurlTrust trust_;
  CurlLimits limits_;
};

// The client the program's updater uses: the shipped CurlHttpClient, or, in a test-only
// build configured with -DBRELKO_TEST_CA_FILE=<pem>, one that trusts that CA alone. The
// choice is made when the program is built; nothing at run time changes it.
std::shared_ptr<HttpClient> make_update_http_client();

}  // namespace platform::gtk
