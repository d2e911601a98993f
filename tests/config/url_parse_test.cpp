// The URL parser's components where they differ from libcurl's raw view:
// opaque addresses, empty query and fragment marks, case and default ports.

#include <gtest/gtest.h>

#include "platform/url.h"

namespace pelora::platform {
namespace {

TEST(ParseUrl, OpaqueAddressesKeepSchemeAndPath) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* path;
    const char* query;
    const char* fragment;
  };
  for (const Case& c : {
           // Opaque addresses have no host and keep everything after the scheme as the path; the
           // scheme is lower-cased ("ABOUT" becomes "about"), and a data address still splits its
           // query at "?" and its fragment at "#".
           Case{"about:blank", "about", "blank", "", ""},
           Case{"ABOUT:srcdoc", "about", "srcdoc", "", ""},
           Case{"data:text/html,hi?x#y", "data", "text/html,hi", "x", "y"},
           Case{"blob:https://peloracloud.com/1234", "blob", "https://peloracloud.com/1234", "",
                ""},
           Case{"javascript:alert(1)", "javascript", "alert(1)", "", ""},
       }) {
    const auto url = parse_url(c.text);
    ASSERT_TRUE(url.has_value()) << c.text;
    EXPECT_EQ(url->scheme, c.scheme) << c.text;
    EXPECT_EQ(url->host, "") << c.text;
    EXPECT_EQ(url->path, c.path) << c.text;
    EXPECT_EQ(url->query, c.query) << c.text;
    EXPECT_EQ(url->fragment, c.fragment) << c.text;
  }
}

TEST(ParseUrl, EmptyQueryAndFragmentAreToldApartFromNone) {
  const auto none = parse_url("https://peloracloud.com/app");
  const auto empty = parse_url("https://peloracloud.com/app?#");
  const auto only_hash = parse_url("https://peloracloud.com/app#a?b");
  ASSERT_TRUE(none && empty && only_hash);
  // With no "?" or "#", both flags are false; "?#" sets both while leaving the texts empty, and
  // href keeps both marks.
  EXPECT_FALSE(none->has_query);
  EXPECT_FALSE(none->has_fragment);
  EXPECT_TRUE(empty->has_query);
  EXPECT_TRUE(empty->has_fragment);
  EXPECT_EQ(empty->query, "");
  EXPECT_EQ(empty->fragment, "");
  // A '?' inside the fragment starts no query.
  EXPECT_FALSE(only_hash->has_query);
  // Everything after the first "#" is the fragment, including the "?".
  EXPECT_EQ(only_hash->fragment, "a?b");
  EXPECT_EQ(empty->href, "https://peloracloud.com/app?#");
}

TEST(ParseUrl, NormalisesCaseDefaultPortAndDotSegments) {
  const auto url = parse_url("HTTPS://User:Pw@PeloraCloud.COM:443/App/./x/../Y?Q=1#F");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "User");
  EXPECT_EQ(url->password, "Pw");
  EXPECT_EQ(url->host, "peloracloud.com");
  // 443 is the https default, so the port comes back empty and is dropped from href.
  EXPECT_EQ(url->port, "");
  // "." is removed and ".." removes "x", which leaves "/App/Y"; the case of the path, user,
  // password, query and fragment is kept, while the scheme and host are lower-cased.
  EXPECT_EQ(url->path, "/App/Y");
  EXPECT_EQ(url->query, "Q=1");
  EXPECT_EQ(url->fragment, "F");
  EXPECT_EQ(url->href, "https://User:Pw@peloracloud.com/App/Y?Q=1#F");

  const auto other_port = parse_url("http://[::1]:8080/a");
  ASSERT_TRUE(other_port.has_value());
  // An IPv6 host keeps its brackets, and the non-default port 8080 is kept.
  EXPECT_EQ(other_port->host, "[::1]");
  EXPECT_EQ(other_port->port, "8080");
}

TEST(ParseUrl, RefusesWhatIsNotAnAbsoluteAddress) {
  // Refused in turn: empty input, a relative path, an absolute path, a scheme-relative address, a
  // scheme starting with a digit, a port above 65535, and a space in the path.
  for (const char* text : {"", "index.html", "/index.html", "//peloracloud.com/x", "1http://x/",
                           "https://peloracloud.com:99999/", "https://peloracloud.com/a b"}) {
    EXPECT_FALSE(parse_url(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace pelora::platform
