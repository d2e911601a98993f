// The URL parser's components as the callers use them: opaque addresses,
// empty query and fragment marks, case and default ports, and hosts read as
// the engine reads them wherever a lenient reading could name another host.

#include <gtest/gtest.h>

#include "platform/url/url.h"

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
  EXPECT_FALSE(none->has_query);
  EXPECT_FALSE(none->has_fragment);
  EXPECT_TRUE(empty->has_query);
  EXPECT_TRUE(empty->has_fragment);
  EXPECT_EQ(empty->query, "");
  EXPECT_EQ(empty->fragment, "");
  // A '?' inside the fragment starts no query.
  EXPECT_FALSE(only_hash->has_query);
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
  EXPECT_EQ(url->port, "");
  EXPECT_EQ(url->path, "/App/Y");
  EXPECT_EQ(url->query, "Q=1");
  EXPECT_EQ(url->fragment, "F");
  EXPECT_EQ(url->href, "https://User:Pw@peloracloud.com/App/Y?Q=1#F");

  const auto other_port = parse_url("http://[::1]:8080/a");
  ASSERT_TRUE(other_port.has_value());
  EXPECT_EQ(other_port->host, "[::1]");
  EXPECT_EQ(other_port->port, "8080");
}

TEST(ParseUrl, ReadsTheHostTheEngineWouldLoad) {
  struct Case {
    const char* text;
    const char* host;
    const char* path;
  };
  for (const Case& c : {
           // A backslash ends the authority of a special scheme: the '@'
           // after it is in the path, not a credentials mark.
           Case{"https://evil.com\\@peloracloud.com/", "evil.com", "/@peloracloud.com/"},
           Case{"https:\\\\evil.com\\__seniat", "evil.com", "/__seniat"},
           Case{"https://peloracloud.com@evil.com/", "evil.com", "/"},
           // Full-width letters and dots, the ideographic full stop.
           Case{"https://\uff50\uff45\uff4c\uff4f\uff52\uff41\uff43\uff4c\uff4f\uff55\uff44.com/",
                "peloracloud.com", "/"},
           Case{"https://PELORACLOUD\uff0eCOM/", "peloracloud.com", "/"},
           Case{"https://peloracloud\u3002com/app", "peloracloud.com", "/app"},
           Case{"https://%70eloracloud%2ecom/", "peloracloud.com", "/"},
           // Surrounding blanks and controls go, tabs and newlines anywhere.
           Case{" \t\n https://pelora\tcloud.com/a\nb \x01", "peloracloud.com", "/ab"},
           // IPv4 number forms and IPv6 in canonical form.
           Case{"http://0x7f.1/", "127.0.0.1", "/"},
           Case{"http://3232235610/", "192.168.0.90", "/"},
           Case{"http://[0:0::FFFF:192.168.0.90]/", "[::ffff:c0a8:5a]", "/"},
       }) {
    const auto url = parse_url(c.text);
    ASSERT_TRUE(url.has_value()) << c.text;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->path, c.path) << c.text;
  }
}

TEST(ParseUrl, EncodesWhatTheEngineEncodes) {
  const auto url = parse_url("https://peloracloud.com/a b/\xC3\xA9?q='x y'#f g");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->path, "/a%20b/%C3%A9");
  EXPECT_EQ(url->query, "q=%27x%20y%27");
  EXPECT_EQ(url->fragment, "f%20g");
  EXPECT_EQ(url->href, "https://peloracloud.com/a%20b/%C3%A9?q=%27x%20y%27#f%20g");
}

TEST(ParseUrl, RefusesWhatIsNotAnAbsoluteAddress) {
  for (const char* text :
       {"", " ", "index.html", "/index.html", "//peloracloud.com/x", "1http://x/",
        "https://peloracloud.com:99999/", "https://", "https://user@/x", "https://a b/",
        "https://pelora%00cloud.com/", "https://pelora%2fcloud.com/", "http://1.2.3.256/",
        "http://[::1/", "http://[1::2::3]/", "https://xn--a.com/"}) {
    EXPECT_FALSE(parse_url(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace pelora::platform
