/*
 * Tests filter_seniat_navigation on its own, with no window. Each address is parsed and handed to
 * the filter with a scripted top document, and the channel's receiving end shows what the filter
 * sent. ShownTopDocument holds every read's callback until answer(), so a test decides when the
 * engine replies. The tests fix the allow and cancel rules, and that a sentinel makes the filter
 * read the top document with the reader script and send only what it shows, in order. They also
 * show that the sending end lives as long as any copy of the filter.
 */
#include "commands/seniat/seniat_navigation_filter.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/seniat/seniat_capture_script.h"
#include "platform/url/url.h"

namespace pelora::commands {
namespace {

using namespace std::chrono_literals;
using platform::NavigationDecision;

constexpr auto allow = NavigationDecision::allow;
constexpr auto cancel = NavigationDecision::cancel;

// The window's top document: it gives every script it reads the text it
// shows, once the test lets the engine answer.
class ShownTopDocument final : public platform::TopDocument {
 public:
  explicit ShownTopDocument(std::optional<std::string> shown) : shown_(std::move(shown)) {}

  // Records the script and queues the callback without calling it, so the read stays pending until
  // answer().
  void read(std::string script, std::function<void(std::optional<std::string>)> done) override {
    scripts.push_back(std::move(script));
    pending_.push_back(std::move(done));
  }

  // Every pending callback gets the same shown_ value.
  void answer() {
    // Moving the queue out first means reads queued while the callbacks run wait for the next
    // answer() instead of joining this loop.
    auto pending = std::move(pending_);
    // A moved-from vector is valid but unspecified, so clear() makes it certainly empty.
    pending_.clear();
    for (auto& done : pending) done(shown_);
  }

  std::vector<std::string> scripts;

 private:
  std::optional<std::string> shown_;
  std::vector<std::function<void(std::optional<std::string>)>> pending_;
};

// An address that fails to parse is a test failure and counts as cancelled without calling the
// filter.
NavigationDecision navigate(const platform::NavigationFilter& filter, const std::string& address,
                            platform::TopDocument& top) {
  const auto url = platform::parse_url(address);
  EXPECT_TRUE(url.has_value()) << address;
  return url ? filter(platform::Navigation{*url, top}) : cancel;
}

// Every text that reached the receiving end, without waiting for more.
std::vector<std::string> drain(SeniatResultReceiver& receiver) {
  std::vector<std::string> texts;
  for (;;) {
    // A zero wait polls. Either timed_out or disconnected ends the drain.
    SeniatReceive got = receiver.receive_for(0ms);
    if (got.kind != SeniatReceive::Kind::text) return texts;
    texts.push_back(std::move(got.text));
  }
}

struct Row {
  std::string address;
  NavigationDecision decision;
  bool sentinel;  // the top document is read and what it shows is sent
};

// Each row gets a fresh channel and filter, so no row can see another's sends. Near misses of the
// sentinel path are ordinary addresses: a trailing slash, an extra letter, upper case or a
// prefixed host. They are cancelled without any read. Lookalike names such as a longer host ending
// in the allowed one, or one with the allowed domain as a prefix, are cancelled too.
TEST(FilterSeniatNavigation, DecidesEveryAddressByTheRulesInOrder) {
  const Row rows[] = {
      // The sentinel: vendor host, exact path; scheme, port, query and
      // fragment free.
      {"https://peloracloud.com/__seniat#J123456789%20EMPRESA", cancel, true},
      {"https://peloracloud.com/__seniat?x=1&y=2#V1%C2%A0A", cancel, true},
      {"https://peloracloud.com/__seniat", cancel, true},
      {"http://peloracloud.com/__seniat#plain", cancel, true},
      {"https://peloracloud.com:8443/__seniat#port", cancel, true},
      // Not the sentinel, and nowhere the window may go.
      {"https://www.peloracloud.com/__seniat#forged", cancel, false},
      {"https://peloracloud.com/__seniat/#x", cancel, false},
      {"https://peloracloud.com/__seniatx#x", cancel, false},
      {"https://peloracloud.com/__SENIAT#x", cancel, false},
      {"https://peloracloud.com/app", cancel, false},
      {"https://peloracloud.com.evil.com/__seniat#x", cancel, false},
      {"https://example.com/", cancel, false},
      {"data:text/html,hola", cancel, false},
      {"file:///etc/passwd", cancel, false},
      // about: pages.
      {"about:blank", allow, false},
      {"about:srcdoc", allow, false},
      // The tax authority's domain, itself and names under it, over HTTPS.
      {"https://contribuyente.seniat.gob.ve/BuscaRif/BuscaRif.jsp", allow, false},
      {"https://seniat.gob.ve/", allow, false},
      {"https://www.contribuyente.seniat.gob.ve:8080/x", allow, false},
      {"http://contribuyente.seniat.gob.ve/BuscaRif/BuscaRif.jsp", cancel, false},
      {"http://www.contribuyente.seniat.gob.ve:8080/x", cancel, false},
      {"https://evilseniat.gob.ve/", cancel, false},
      {"https://seniat.gob.ve.evil.com/", cancel, false},
      {"https://gob.ve/", cancel, false},
      // The captcha service's domain likewise.
      {"https://hcaptcha.com/checkcaptcha", allow, false},
      {"https://newassets.hcaptcha.com/captcha/v1/x", allow, false},
      {"http://newassets.hcaptcha.com/captcha/v1/x", cancel, false},
      {"https://evilhcaptcha.com/", cancel, false},
      {"https://hcaptcha.com.evil.net/", cancel, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.address);
    SeniatResultChannel channel = make_seniat_result_channel();
    const platform::NavigationFilter filter =
        filter_seniat_navigation(std::move(channel.sender), "p_rif");
    ShownTopDocument top("J123456789%20LA%20PAGINA");
    EXPECT_EQ(navigate(filter, row.address, top), row.decision);
    // Answered only after the decision returned, so a sentinel's read must not be needed to
    // decide. Rows that are not the sentinel also prove that no read started at all.
    top.answer();
    if (row.sentinel) {
      EXPECT_EQ(top.scripts, std::vector<std::string>{seniat_result_reader_script("p_rif")});
      EXPECT_EQ(drain(*channel.receiver), std::vector<std::string>{"J123456789%20LA%20PAGINA"});
    } else {
      EXPECT_TRUE(top.scripts.empty());
      EXPECT_TRUE(drain(*channel.receiver).empty());
    }
  }
}

TEST(FilterSeniatNavigation, SendsWhatTheTopDocumentShowsNeverTheAddresssText) {
  struct Case {
    std::string field;
    std::optional<std::string> shown;
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {"p_rif", "V123456789%C2%A0LA%20PAGINA", {"V123456789%C2%A0LA%20PAGINA"}},
      {"p_cedula", "V012345678%20LA%20PAGINA", {"V012345678%20LA%20PAGINA"}},
      // The top document shows no result (a frame went to the sentinel).
      {"p_rif", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field + " " + c.shown.value_or("(nothing)"));
    SeniatResultChannel channel = make_seniat_result_channel();
    const platform::NavigationFilter filter =
        filter_seniat_navigation(std::move(channel.sender), c.field);
    ShownTopDocument top(c.shown);
    EXPECT_EQ(navigate(filter, "https://peloracloud.com/__seniat#J000000000%20FORGED", top),
              cancel);
    // The decision comes back before the top document answers, and the filter sends nothing until
    // then.
    EXPECT_TRUE(drain(*channel.receiver).empty()) << "sent before the top document was read";
    top.answer();
    EXPECT_EQ(top.scripts, std::vector<std::string>{seniat_result_reader_script(c.field)});
    // With nullopt shown, the read ends with nothing sent.
    EXPECT_EQ(drain(*channel.receiver), c.sent);
  }
}

// Navigations that are not the sentinel start no read and send nothing. They also leave the order
// of the two captures, first then second, untouched.
TEST(FilterSeniatNavigation, KeepsSendingEveryCaptureInOrder) {
  SeniatResultChannel channel = make_seniat_result_channel();
  const platform::NavigationFilter filter =
      filter_seniat_navigation(std::move(channel.sender), "p_rif");
  ShownTopDocument first("first"), elsewhere("elsewhere"), second("second");
  EXPECT_EQ(navigate(filter, "https://peloracloud.com/__seniat#a", first), cancel);
  EXPECT_EQ(navigate(filter, "https://example.com/", elsewhere), cancel);
  EXPECT_EQ(navigate(filter, "https://peloracloud.com/__seniat#b", second), cancel);
  EXPECT_EQ(navigate(filter, "https://seniat.gob.ve/", elsewhere), allow);
  first.answer();
  elsewhere.answer();
  second.answer();
  EXPECT_EQ(drain(*channel.receiver), (std::vector<std::string>{"first", "second"}));
}

// With the receiver gone the send fails, yet the filter goes on deciding as before.
TEST(FilterSeniatNavigation, CapturesAfterTheLookupStoppedWaitingAreDropped) {
  SeniatResultChannel channel = make_seniat_result_channel();
  const platform::NavigationFilter filter =
      filter_seniat_navigation(std::move(channel.sender), "p_rif");
  channel.receiver.reset();
  ShownTopDocument top("late");
  EXPECT_EQ(navigate(filter, "https://peloracloud.com/__seniat#late", top), cancel);
  top.answer();
  EXPECT_EQ(navigate(filter, "https://contribuyente.seniat.gob.ve/", top), allow);
}

// A read still pending when the last filter copy goes must not keep the sender alive. The receiver
// sees disconnected, not the late text.
TEST(FilterSeniatNavigation, AReadAnsweredAfterTheFilterWentSendsNothing) {
  SeniatResultChannel channel = make_seniat_result_channel();
  std::optional<platform::NavigationFilter> filter =
      filter_seniat_navigation(std::move(channel.sender), "p_rif");
  ShownTopDocument top("too late");
  EXPECT_EQ(navigate(*filter, "https://peloracloud.com/__seniat", top), cancel);
  // The window's view, and the filter with it, goes before the engine
  // answers: the lookup hears of the window's end, and of nothing else.
  filter.reset();
  top.answer();
  EXPECT_EQ(channel.receiver->receive_for(0ms).kind, SeniatReceive::Kind::disconnected);
}

// Copies of the filter share one sender. After the original goes, the copy keeps the channel
// connected, so the receiver gets timed_out rather than disconnected once the sent text is read.
// Only when the copy goes does it see disconnected.
TEST(FilterSeniatNavigation, TheSendingEndDiesWithTheLastCopyOfTheFilter) {
  SeniatResultChannel channel = make_seniat_result_channel();
  std::optional<platform::NavigationFilter> filter =
      filter_seniat_navigation(std::move(channel.sender), "p_rif");
  std::optional<platform::NavigationFilter> copy = *filter;
  ShownTopDocument top("kept");
  EXPECT_EQ(navigate(*copy, "https://peloracloud.com/__seniat#kept", top), cancel);
  top.answer();
  filter.reset();
  EXPECT_EQ(channel.receiver->receive_for(0ms).kind, SeniatReceive::Kind::text);
  EXPECT_EQ(channel.receiver->receive_for(0ms).kind, SeniatReceive::Kind::timed_out);
  copy.reset();
  EXPECT_EQ(channel.receiver->receive_for(0ms).kind, SeniatReceive::Kind::disconnected);
}

}  // namespace
}  // namespace pelora::commands
