#include "commands/seniat/seniat_navigation_filter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/url/url.h"

namespace pelora::commands {
namespace {

using namespace std::chrono_literals;
using platform::NavigationDecision;

constexpr auto allow = NavigationDecision::allow;
constexpr auto cancel = NavigationDecision::cancel;

NavigationDecision navigate(const platform::NavigationFilter& filter, const std::string& address) {
  const auto url = platform::parse_url(address);
  EXPECT_TRUE(url.has_value()) << address;
  return url ? filter(*url) : cancel;
}

// Every text that reached the receiving end, without waiting for more.
std::vector<std::string> drain(SeniatResultReceiver& receiver) {
  std::vector<std::string> texts;
  for (;;) {
    SeniatReceive got = receiver.receive_for(0ms);
    if (got.kind != SeniatReceive::Kind::text) return texts;
    texts.push_back(std::move(got.text));
  }
}

struct Row {
  std::string address;
  NavigationDecision decision;
  std::optional<std::string> sent;  // what reaches the lookup, if anything
};

TEST(FilterSeniatNavigation, DecidesEveryAddressByTheRulesInOrder) {
  const Row rows[] = {
      // The sentinel: vendor host, exact path; scheme, port and query free.
      {"https://peloracloud.com/__seniat#J123456789%20EMPRESA", cancel, "J123456789%20EMPRESA"},
      {"https://peloracloud.com/__seniat?x=1&y=2#V1%C2%A0A", cancel, "V1%C2%A0A"},
      {"https://peloracloud.com/__seniat", cancel, ""},
      {"https://peloracloud.com/__seniat#", cancel, ""},
      {"http://peloracloud.com/__seniat#plain", cancel, "plain"},
      {"https://peloracloud.com:8443/__seniat#port", cancel, "port"},
      {"https://peloracloud.com/__seniat#a%23b#c", cancel, "a%23b#c"},
      // Not the sentinel, and nowhere the window may go.
      {"https://www.peloracloud.com/__seniat#forged", cancel, std::nullopt},
      {"https://peloracloud.com/__seniat/#x", cancel, std::nullopt},
      {"https://peloracloud.com/__seniatx#x", cancel, std::nullopt},
      {"https://peloracloud.com/__SENIAT#x", cancel, std::nullopt},
      {"https://peloracloud.com/app", cancel, std::nullopt},
      {"https://peloracloud.com.evil.com/__seniat#x", cancel, std::nullopt},
      {"https://example.com/", cancel, std::nullopt},
      {"data:text/html,hola", cancel, std::nullopt},
      {"file:///etc/passwd", cancel, std::nullopt},
      // about: pages.
      {"about:blank", allow, std::nullopt},
      {"about:srcdoc", allow, std::nullopt},
      // The tax authority's domain: itself and names under it.
      {"https://contribuyente.seniat.gob.ve/BuscaRif/BuscaRif.jsp", allow, std::nullopt},
      {"https://seniat.gob.ve/", allow, std::nullopt},
      {"http://www.contribuyente.seniat.gob.ve:8080/x", allow, std::nullopt},
      {"https://evilseniat.gob.ve/", cancel, std::nullopt},
      {"https://seniat.gob.ve.evil.com/", cancel, std::nullopt},
      {"https://gob.ve/", cancel, std::nullopt},
      // The captcha service's domain likewise.
      {"https://hcaptcha.com/checkcaptcha", allow, std::nullopt},
      {"https://newassets.hcaptcha.com/captcha/v1/x", allow, std::nullopt},
      {"https://evilhcaptcha.com/", cancel, std::nullopt},
      {"https://hcaptcha.com.evil.net/", cancel, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.address);
    SeniatResultChannel channel = make_seniat_result_channel();
    const platform::NavigationFilter filter = filter_seniat_navigation(std::move(channel.sender));
    EXPECT_EQ(navigate(filter, row.address), row.decision);
    const std::vector<std::string> sent = drain(*channel.receiver);
    if (row.sent) {
      EXPECT_EQ(sent, std::vector<std::string>{*row.sent});
    } else {
      EXPECT_TRUE(sent.empty());
    }
  }
}

TEST(FilterSeniatNavigation, KeepsSendingEveryCaptureInOrder) {
  SeniatResultChannel channel = make_seniat_result_channel();
  const platform::NavigationFilter filter = filter_seniat_navigation(std::move(channel.sender));
  EXPECT_EQ(navigate(filter, "https://peloracloud.com/__seniat#first"), cancel);
  EXPECT_EQ(navigate(filter, "https://example.com/"), cancel);
  EXPECT_EQ(navigate(filter, "https://peloracloud.com/__seniat#second"), cancel);
  EXPECT_EQ(navigate(filter, "https://seniat.gob.ve/"), allow);
  EXPECT_EQ(drain(*channel.receiver), (std::vector<std::string>{"first", "second"}));
}

TEST(FilterSeniatNavigation, CapturesAfterTheLookupStoppedWaitingAreDropped) {
  SeniatResultChannel channel = make_seniat_result_channel();
  const platform::NavigationFilter filter = filter_seniat_navigation(std::move(channel.sender));
  channel.receiver.reset();
  EXPECT_EQ(navigate(filter, "https://peloracloud.com/__seniat#late"), cancel);
  EXPECT_EQ(navigate(filter, "https://contribuyente.seniat.gob.ve/"), allow);
}

TEST(FilterSeniatNavigation, TheSendingEndDiesWithTheLastCopyOfTheFilter) {
  SeniatResultChannel channel = make_seniat_result_channel();
  std::optional<platform::NavigationFilter> filter =
      filter_seniat_navigation(std::move(channel.sender));
  std::optional<platform::NavigationFilter> copy = *filter;
  EXPECT_EQ(navigate(*copy, "https://peloracloud.com/__seniat#kept"), cancel);
  filter.reset();
  EXPECT_EQ(channel.receiver->receive_for(0ms).kind, SeniatReceive::Kind::text);
  EXPECT_EQ(channel.receiver->receive_for(0ms).kind, SeniatReceive::Kind::timed_out);
  copy.reset();
  EXPECT_EQ(channel.receiver->receive_for(0ms).kind, SeniatReceive::Kind::disconnected);
}

}  // namespace
}  // namespace pelora::commands
