// WinHttpClient: the HttpClient over WinHTTP, HTTPS only, with TLS verified against the
// Windows certificate store.
#pragma once

#include <chrono>
#include <string>

#include "platform/http.h"

namespace platform::win32 {

struct WinHttpLimits {
  std::chrono::seconds connect_timeout{15};
  // Each send and each receive; a transfer that stalls this long is given up.
  std::chrono::seconds transfer_timeout{60};
  // Whole request, redirects included: enough for an installer of a few hundred MB on a
  // slow line. Checked between the steps of the transfer, each of which is bounded by the
  // timeouts above, so a request ends at most one step after it.
  std::chrono::seconds total_timeout{30 * 60};
  int max_redirects = 5;
};

// Plain GET over HTTPS. WinHTTP checks the server's chain against the user's and the
// machine's trusted roots and the host name; no check is switched off. Redirects (301,
// 302, 303, 307, 308) are followed by the client itself, at most
// WinHttpLimits::max_redirects of them and only to https; a redirect that cannot be
// followed is kNetwork. Proxy settings of the system are used. Thread-safe: each get()
// uses its own session.
class WinHttpClient final : public HttpClient {
 public:
  explicit WinHttpClient(WinHttpLimits limits = {}) : limits_(limits) {}

  // See HttpClient. Fails with kInvalidArgument for a URL that is not https or does not
  // parse, kBadData for a body over `max_body`, and kNetwork for connection, TLS,
  // redirect, protocol and timeout failures (the overall deadline included); every HTTP
  // status is a value.
  support::Result<HttpResponse> get(const std::string& url, const std::string& accept,
                                    std::size_t max_body) override;

 private:
  WinHttpLimits limits_;
};

}  // namespace platform::win32
