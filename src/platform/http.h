// HttpClient: blocking HTTPS GET with verified TLS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/result.h"

namespace platform {

struct HttpResponse {
  long status = 0;
  std::vector<std::uint8_t> body;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // GETs `url` with the given Accept header and collects the whole body, which may hold at
  // most `max_body` bytes: a Content-Length above it is refused before any of the body is
  // read, and a body that grows past it (no length given, or more bytes than announced)
  // stops the transfer as soon as the excess arrives; both fail with kBadData, and nothing
  // beyond the limit is kept. Any HTTP status is a value; connection, TLS and protocol
  // failures are kNetwork errors. Worker threads.
  virtual support::Result<HttpResponse> get(const std::string& url, const std::string& accept,
                                            std::size_t max_body) = 0;
};

}  // namespace platform
