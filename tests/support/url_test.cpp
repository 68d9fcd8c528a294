#include "support/url.h"

#include <fstream>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using support::parse_url;

nlohmann::json read_json(const std::string& name) {
  std::ifstream in(std::string(BRELKO_TEST_DATA) + "/" + name);
  EXPECT_TRUE(in.good()) << name;
  return nlohmann::json::parse(in);
}

// Conformance cases this parser knowingly does not pass, by input; each with its reason.
// Empty: every case passes.
const std::set<std::string> kKnownSkips = {};

// One case of the web-platform-tests URL data: failure where expected, otherwise each
// component as the URL API reports it, and a serialization that reparses to itself.
void check_conformance_case(const nlohmann::json& item) {
  const std::string input = item.at("input").get<std::string>();
  std::optional<support::Url> base;
  if (!item.at("base").is_null()) {
    auto parsed_base = parse_url(item.at("base").get<std::string>());
    ASSERT_TRUE(parsed_base.has_value()) << "base does not parse";
    base = *parsed_base;
  }
  auto url = parse_url(input, base ? &*base : nullptr);

  if (item.value("failure", false)) {
    if (url.has_value()) {
      ADD_FAILURE() << "parsed as " << url->href();
    } else {
      EXPECT_EQ(url.error().code, support::ErrorCode::kInvalidArgument);
    }
    // "relativeTo" cases fail only for want of a base: they parse against a hierarchical
    // base (of their own scheme, if they name one) and, for "any-base", an opaque one.
    const std::string relative_to = item.value("relativeTo", "");
    if (!relative_to.empty()) {
      auto colon = input.find(':');
      bool named = colon != std::string::npos && colon > 0 &&
                   input.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == colon;
      auto hierarchical = parse_url((named ? input.substr(0, colon) : "http") + "://example.com/dir/file");
      ASSERT_TRUE(hierarchical.has_value());
      EXPECT_TRUE(parse_url(input, &*hierarchical).has_value()) << "against a hierarchical base";
      if (relative_to == "any-base") {
        auto opaque = parse_url("sc:opaque");
        ASSERT_TRUE(opaque.has_value());
        EXPECT_TRUE(parse_url(input, &*opaque).has_value()) << "against an opaque-path base";
      }
    }
    return;
  }

  ASSERT_TRUE(url.has_value()) << url.error().detail;
  EXPECT_EQ(url->href(), item.at("href").get<std::string>());
  if (item.contains("origin")) {
    EXPECT_EQ(url->origin(), item.at("origin").get<std::string>());
  }
  EXPECT_EQ(url->protocol(), item.at("protocol").get<std::string>());
  EXPECT_EQ(url->username(), item.at("username").get<std::string>());
  EXPECT_EQ(url->password(), item.at("password").get<std::string>());
  EXPECT_EQ(url->host_and_port(), item.at("host").get<std::string>());
  EXPECT_EQ(url->hostname(), item.at("hostname").get<std::string>());
  EXPECT_EQ(url->port(), item.at("port").get<std::string>());
  EXPECT_EQ(url->pathname(), item.at("pathname").get<std::string>());
  EXPECT_EQ(url->search(), item.at("search").get<std::string>());
  EXPECT_EQ(url->hash(), item.at("hash").get<std::string>());

  auto again = parse_url(url->href());
  ASSERT_TRUE(again.has_value()) << "href does not reparse";
  EXPECT_EQ(again->href(), url->href());
}

TEST(Url, PassesEveryConformanceCase) {
  const auto data = read_json("urltestdata.json");
  int cases = 0;
  int skipped = 0;
  for (const auto& item : data) {
    if (!item.is_object()) continue;  // comment strings
    ++cases;
    const std::string input = item.at("input").get<std::string>();
    const std::string base = item.at("base").is_null() ? "<null>" : item.at("base").get<std::string>();
    SCOPED_TRACE("case " + std::to_string(cases) + ": input=\"" + input + "\" base=\"" + base + "\"");
    if (kKnownSkips.count(input) != 0) {
      ++skipped;
      continue;
    }
    check_conformance_case(item);
  }
  EXPECT_EQ(cases, 891);
  EXPECT_EQ(skipped, static_cast<int>(kKnownSkips.size()));
}

// The UTF-8 column of the web-platform-tests percent-encoding data, through the query.
TEST(Url, PercentEncodesQueryTextAsUtf8) {
  const auto data = read_json("percent-encoding.json");
  for (const auto& item : data) {
    if (!item.is_object()) continue;
    const std::string input = item.at("input").get<std::string>();
    SCOPED_TRACE(input);
    auto url = parse_url("https://doesnotmatter.invalid/?" + input);
    ASSERT_TRUE(url.has_value());
    const std::string expected = item.at("output").at("utf-8").get<std::string>();
    EXPECT_EQ(url->search(), "?" + expected);
  }
}

// Rules of international domain names the conformance data does not reach: the Bidi rule
// and the joiner rule are on, hyphen positions and label lengths are not checked.
TEST(Url, ChecksBidiAndJoinersButNotHyphensOrLengths) {
  struct Row {
    std::string input;
    std::optional<std::string> host;  // nothing: the parse fails
  };
  const Row rows[] = {
      {"https://\xD7\x90\xD7\x91/", "xn--4dbc"},                    // Hebrew label
      {"https://\xD7\x90\xD7\x91" "1.com/", "xn--1-zhcd.com"},      // right-to-left, digit last
      {"https://a\xD7\x90.com/", std::nullopt},                      // mixed directions in a label
      {"https://1a.\xD7\x90\xD7\x91/", std::nullopt},               // digit first, in a Bidi domain
      {"https://1a.\xC3\xA9/", "1a.xn--9ca"},                        // digit first, no Bidi domain
      {"https://\xE0\xA4\x95\xE0\xA5\x8D\xE2\x80\x8D\xE0\xA4\xB7/",
       "xn--11b2ezcw70k"},                                            // ZWJ after virama
      {"https://a\xE2\x80\x8D\xC3\xA9/", std::nullopt},            // ZWJ with no virama before it
      {"https://-\xC3\xA9-.com/", "xn-----bja.com"},                 // leading and trailing hyphen
      {"https://\xC3\xA9" + std::string(70, 'a') + ".com/",
       "xn--" + std::string(70, 'a') + "-9cg.com"},                   // label over 63 bytes
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    auto url = parse_url(row.input);
    if (!row.host) {
      EXPECT_FALSE(url.has_value());
      continue;
    }
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->host(), *row.host);
  }
}

// An ASCII domain is only lower-cased, "xn--" labels included (the conformance data has
// "https://xn--/" and "http://a.b.c.xn--pokxncvks" as valid); a domain with a non-ASCII
// code point goes through ToASCII, which checks each "xn--" label's Punycode and the
// label it decodes to.
TEST(Url, AceLabelsAreCheckedWhereTheDomainGoesThroughToAscii) {
  struct Row {
    std::string input;
    std::optional<std::string> host;  // nothing: the parse fails
  };
  const std::string u = "\xC3\xBC";  // ü
  const Row rows[] = {
      {"http://xn--mnchen-3ya.de/", "xn--mnchen-3ya.de"},
      {"http://XN--MNCHEN-3YA.de/", "xn--mnchen-3ya.de"},
      {"http://xn--/", "xn--"},
      {"http://xn--a.com/", "xn--a.com"},
      {"file://xn--zz/x", "xn--zz"},
      {"http://" + u + ".xn--mnchen-3ya.de/", "xn--tda.xn--mnchen-3ya.de"},  // valid
      {"http://" + u + ".XN--ZCA/", "xn--tda.xn--zca"},                      // upper-case prefix and code
      {"http://" + u + ".ab--c/", "xn--tda.ab--c"},                          // "--" in a plain label
      {"http://" + u + ".xn--/", std::nullopt},                              // empty after the prefix
      {"http://" + u + ".xn--a/", std::nullopt},                             // not valid Punycode
      {"http://" + u + ".xn--mnchen-3ya-/", std::nullopt},                   // not valid Punycode
      {"http://" + u + ".xn--7ba/", std::nullopt},                           // decodes to upper-case "Ä"
      {"http://" + u + ".xn--a-w49h/", std::nullopt},                        // decodes to a noncharacter
      {"http://" + u + ".xn--xn---3ra/", std::nullopt},                      // decodes to "xn--ü"
      {"http://xn--" + u + ".com/", std::nullopt},                           // non-ASCII after the prefix
      {"http://%C3%BC.xn--a/", std::nullopt},                                // the same, percent-encoded
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    auto url = parse_url(row.input);
    if (!row.host) {
      EXPECT_FALSE(url.has_value()) << url->href();
      continue;
    }
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->host(), *row.host);
  }
}

TEST(Url, TellsAbsentHostQueryAndFragmentFromEmptyOnes) {
  struct Row {
    const char* input;
    std::optional<std::string> host, query, fragment;
  };
  const Row rows[] = {
      {"https://example.com/a?b#c", "example.com", "b", "c"},
      {"https://example.com/?#", "example.com", "", ""},
      {"https://example.com/", "example.com", std::nullopt, std::nullopt},
      {"file:///etc/hosts", "", std::nullopt, std::nullopt},
      {"sc://", "", std::nullopt, std::nullopt},
      {"sc:/path", std::nullopt, std::nullopt, std::nullopt},
      {"mailto:someone@example.com?", std::nullopt, "", std::nullopt},
      {"https://[::1]:8080/", "[::1]", std::nullopt, std::nullopt},
      {"https://0x7f.1/", "127.0.0.1", std::nullopt, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    auto url = parse_url(row.input);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->host(), row.host);
    EXPECT_EQ(url->query(), row.query);
    EXPECT_EQ(url->fragment(), row.fragment);
  }
}

// Only a special scheme's own default port is dropped; other schemes keep any port, 0 included.
TEST(Url, DropsOnlyTheSchemesDefaultPort) {
  struct Row {
    const char* input;
    const char* port;
  };
  const Row rows[] = {
      {"http://h:80/", ""},   {"http://h:0080/", ""}, {"ws://h:443/", "443"}, {"wss://h:443/", ""},
      {"sc://h:80/", "80"},   {"sc://h:0/", "0"},     {"ftp://h:0/", "0"},    {"http://h:/", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    auto url = parse_url(row.input);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->port(), row.port);
  }
  EXPECT_FALSE(parse_url("file://h:1/").has_value());
}

TEST(Url, SettingQueryAndFragmentKeepsTheRest) {
  auto url = parse_url("https://user:pw@Example.com:8443/a/b?old#frag");
  ASSERT_TRUE(url.has_value());
  url->set_query("x=1&y=%20");
  EXPECT_EQ(url->href(), "https://user:pw@example.com:8443/a/b?x=1&y=%20#frag");
  EXPECT_EQ(url->query(), "x=1&y=%20");
  url->set_query(std::nullopt);
  EXPECT_EQ(url->href(), "https://user:pw@example.com:8443/a/b#frag");
  EXPECT_EQ(url->query(), std::nullopt);
  url->set_query("");
  EXPECT_EQ(url->href(), "https://user:pw@example.com:8443/a/b?#frag");
  url->set_fragment(std::nullopt);
  EXPECT_EQ(url->href(), "https://user:pw@example.com:8443/a/b?");
  url->set_fragment("top");
  EXPECT_EQ(url->href(), "https://user:pw@example.com:8443/a/b?#top");
  EXPECT_EQ(url->hash(), "#top");
  EXPECT_EQ(url->pathname(), "/a/b");
  EXPECT_EQ(url->host_and_port(), "example.com:8443");
}

// Text the serialization cannot carry raw is encoded, so the result still parses back to itself.
TEST(Url, SetQueryAndFragmentEncodeWhatWouldBreakTheUrl) {
  auto url = parse_url("https://example.com/");
  ASSERT_TRUE(url.has_value());
  url->set_query("a b#c'\xC3\xA9%41");
  url->set_fragment("x y`#");
  EXPECT_EQ(url->href(), "https://example.com/?a%20b%23c%27%C3%A9%41#x%20y%60#");
  auto again = parse_url(url->href());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->href(), url->href());

  auto non_special = parse_url("sc:opaque");
  ASSERT_TRUE(non_special.has_value());
  non_special->set_query("it's");
  EXPECT_EQ(non_special->href(), "sc:opaque?it's");
}

TEST(Url, FormUrlencodesOneNameOrValue) {
  struct Row {
    std::string text, expected;
  };
  const Row rows[] = {
      {"", ""},
      {"azAZ09*-._", "azAZ09*-._"},
      {"a b", "a+b"},
      {"a+b", "a%2Bb"},
      {"~!'()", "%7E%21%27%28%29"},
      {"=&%#?/:", "%3D%26%25%23%3F%2F%3A"},
      {"\xC3\xA9", "%C3%A9"},
      {std::string("\0\n", 2), "%00%0A"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(support::form_urlencode(row.text), row.expected);
  }
}

TEST(Url, ReadsIllFormedUtf8AsReplacementCharacters) {
  auto url = parse_url("https://example.com/\xFF?\xC3#\xE2\x82");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), "https://example.com/%EF%BF%BD?%EF%BF%BD#%EF%BF%BD");
  EXPECT_FALSE(parse_url("https://exa\xFFmple.com/").has_value());
}

// Long runs of "@" in the authority and of ".." segments in the path keep their meaning
// (and take one pass each, which the sanitizer build would otherwise make very slow).
TEST(Url, HandlesLongRunsOfAtSignsAndDotSegments) {
  std::string at_signs = "https://" + std::string(200000, '@') + "host/";
  auto url = parse_url(at_signs);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->hostname(), "host");
  std::string dots = "https://host/";
  for (int i = 0; i < 100000; ++i) dots += "a/../";
  url = parse_url(dots);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->pathname(), "/");
}

// Converting a non-ASCII domain costs time growing with the square of its label count, so
// such domains are limited to 16 KiB, and their labels to 1000 code points; ASCII domains,
// only lower-cased, have no limit.
TEST(Url, LimitsOnlyNonAsciiDomainsInLength) {
  auto domain_of = [](std::size_t size, const std::string& unit) {
    std::string host;
    while (host.size() + unit.size() <= size) host += unit;
    return host + std::string(size - host.size(), 'a');
  };
  auto at_limit = parse_url("https://" + domain_of(16 * 1024, "\xC3\xA9.") + "/");
  ASSERT_TRUE(at_limit.has_value());
  EXPECT_TRUE(at_limit->hostname().starts_with("xn--9ca.xn--9ca."));
  EXPECT_FALSE(parse_url("https://" + domain_of(16 * 1024 + 1, "\xC3\xA9.") + "/").has_value());
  auto label_of = [](int code_points) {
    std::string label = "\xC3\xA9";
    return label + std::string(static_cast<std::size_t>(code_points - 1), 'a');
  };
  EXPECT_TRUE(parse_url("https://" + label_of(1000) + ".com/").has_value());
  EXPECT_FALSE(parse_url("https://" + label_of(1001) + ".com/").has_value());
  auto ascii = parse_url("https://" + domain_of(256 * 1024, "Ab.") + "/");
  ASSERT_TRUE(ascii.has_value());
  EXPECT_EQ(ascii->hostname().size(), 256u * 1024u);
}

}  // namespace
