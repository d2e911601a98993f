/*
 * Drives seniat_lookup end to end against a FakeApp. Each test starts a lookup on a spawned task
 * and collects its one answer in a PendingAnswer box. It then steers the fake window (navigations,
 * shown text, closes) to see how the lookup builds its window, what it answers and when it closes
 * it. The lookup answers with what the top document shows when the window reaches the sentinel, or
 * with "cerrada" when its window goes, or with build errors after a fixed prefix. Later tests
 * cover lookups that follow each other, which meet over the one "seniat" window label.
 */
#include "commands/seniat/seniat_lookup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../../support/eventually.h"
#include "../fake_app.h"
#include "commands/seniat/seniat_capture_script.h"

namespace pelora::commands {
namespace {

using pelora::testing_support::eventually;
using pelora::testing_support::FakeApp;
using pelora::testing_support::FakeWindow;
using platform::CommandResult;

// page_captures appends a fragment to this prefix that differs from what the page shows, so a
// passing test proves the answer comes from the page and not from the address.
const std::string kSentinel = "https://peloracloud.com/__seniat#";
// The refusal for any kind or value that breaks the format rules. The refused-call test compares
// it whole.
const std::string kFormat = "Ese RIF o cédula no tiene el formato correcto.";

// The one answer of a call, from whichever thread gives it.
class PendingAnswer {
 public:
  // Handed to the invocation. Its shared_ptr keeps the box alive for as long as the spawned task
  // may still respond, whatever the test does with its own handle.
  class Responder final : public platform::Responder {
   public:
    explicit Responder(std::shared_ptr<PendingAnswer> box) : box_(std::move(box)) {}
    // Appends rather than overwrites, so a second response would show up in get() as a size of 2.
    void respond(CommandResult result) override {
      std::lock_guard lock(box_->mutex_);
      box_->answers_.push_back(std::move(result));
      box_->changed_.notify_all();
    }

   private:
    std::shared_ptr<PendingAnswer> box_;
  };

  // Returns a copy of the first answer after checking that exactly one arrived.
  CommandResult get() {
    std::unique_lock lock(mutex_);
    // The predicate form covers spurious wakeups and answers that came before the wait began.
    if (!changed_.wait_for(lock, std::chrono::seconds(30), [&] { return !answers_.empty(); })) {
      ADD_FAILURE() << "seniat_lookup never answered";
      std::abort();  // the task still refers to this box
    }
    EXPECT_EQ(answers_.size(), 1u);
    return answers_.front();
  }
  // Does not block. Tests use it to show that a lookup is still waiting.
  bool answered() {
    std::lock_guard lock(mutex_);
    return !answers_.empty();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<CommandResult> answers_;
};

// Starts seniat_lookup with the given JSON payload and returns the box its one answer will land
// in. The caller's origin is a remote page.
std::shared_ptr<PendingAnswer> start_lookup(FakeApp& app, std::string payload) {
  auto box = std::make_shared<PendingAnswer>();
  platform::Caller caller{"main", "main", {platform::CallerOrigin::Kind::remote, "https://x/"}};
  platform::Invocation invocation(
      "seniat_lookup", platform::Payload{platform::Payload::Kind::json, std::move(payload)},
      std::move(caller), app.handle(), std::make_unique<PendingAnswer::Responder>(box));
  platform::spawn(seniat_lookup(std::move(invocation)));
  return box;
}

// Answers carry JSON text, so expected strings are encoded as a JSON string the same way before
// comparing.
std::string json_string(const std::string& text) { return platform::Json::string(text).text(); }

// The ASSERT stops the helper on an error answer and prints the error instead of comparing text.
void expect_text(const CommandResult& answer, const std::string& text) {
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->text(), json_string(text));
}

void expect_error(const CommandResult& answer, const std::string& text) {
  ASSERT_FALSE(answer.ok()) << answer->text();
  EXPECT_EQ(answer.error(), text);
}

// The lookup page shows `text` and its script sends the window to the
// sentinel; the address's own fragment says something else.
void page_captures(FakeWindow& window, std::optional<std::string> text) {
  // With nullopt the top document shows no result, so a read of it yields nothing.
  window.shows(std::move(text));
  // The sentinel is never a place the window may actually go.
  EXPECT_EQ(window.navigate(kSentinel + "J000000000%20FORGED"),
            platform::NavigationDecision::cancel);
}

// Waits until at least n + 1 windows were built and returns the n-th, counting from 0.
std::shared_ptr<FakeWindow> nth_window(FakeApp& app, std::size_t n) {
  EXPECT_TRUE(app.wait_for_builds(n + 1));
  return app.built().at(n);
}

// No refused payload may look up or build a window, and an earlier lookup's window must stay open
// and still answer afterwards. The rows cover a lower-case letter, an upper-case kind, a too-short
// value, a value with a leading space, an unknown kind, missing keys and wrong JSON types.
TEST(SeniatLookup, RefusedCallsTouchNoWindow) {
  struct Row {
    std::string payload;
    std::string answer;
    // False for the wrong-type rows, whose errors go on with decoder text, so only their start is
    // compared.
    bool whole_answer;
  };
  const Row rows[] = {
      {R"({"kind":"rif","value":"j123456789"})", kFormat, true},
      {R"({"kind":"RIF","value":"J123456789"})", kFormat, true},
      {R"({"kind":"cedula","value":"12345"})", kFormat, true},
      {R"({"kind":"cedula","value":" 1234567"})", kFormat, true},
      {R"({"kind":"pasaporte","value":"1234567"})", kFormat, true},
      {R"({"value":"J123456789"})",
       "invalid args `kind` for command `seniat_lookup`: command seniat_lookup missing required "
       "key kind",
       true},
      {R"({"kind":"rif"})",
       "invalid args `value` for command `seniat_lookup`: command seniat_lookup missing required "
       "key value",
       true},
      {R"({"kind":1,"value":"J123456789"})",
       "invalid args `kind` for command `seniat_lookup`: ", false},
      {R"({"kind":"rif","value":123456789})",
       "invalid args `value` for command `seniat_lookup`: ", false},
  };
  FakeApp app;
  // An earlier lookup's window that must survive every refused call.
  auto earlier = start_lookup(app, R"({"kind":"cedula","value":"1234567"})");
  auto window = nth_window(app, 0);
  // Taken before the refused calls, so any window lookup they made shows as a difference at the
  // end.
  const int lookups_before = app.window_lookups();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.payload);
    // get() blocks, so each refused call has answered before the next one starts.
    CommandResult answer = start_lookup(app, row.payload)->get();
    ASSERT_FALSE(answer.ok());
    if (row.whole_answer) {
      EXPECT_EQ(answer.error(), row.answer);
    } else {
      EXPECT_TRUE(answer.error().starts_with(row.answer)) << answer.error();
    }
  }
  EXPECT_EQ(app.window_lookups(), lookups_before);
  EXPECT_EQ(app.built().size(), 1u);
  EXPECT_TRUE(window->is_open());
  EXPECT_EQ(window->close_requests(), 0);
  // The earlier lookup answers only when its own page captures.
  EXPECT_FALSE(earlier->answered());
  page_captures(*window, "V1234567%20A");
  expect_text(earlier->get(), "V1234567%20A");
}

// For both kinds this checks several things. The spec must be exact, and the one init script must
// be the capture script for the kind's field and the given value. There must be no page API and no
// destroy hook. Then it checks the navigation rules and that the first captured text wins.
TEST(SeniatLookup, BuildsTheLookupWindowAndAnswersTheFirstCapturedText) {
  struct Row {
    std::string kind;
    std::string value;
    std::string field;
  };
  const Row rows[] = {{"rif", "J000000000", "p_rif"}, {"cedula", "12345678", "p_cedula"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    FakeApp app;
    auto answer =
        start_lookup(app, R"({"kind":")" + row.kind + R"(","value":")" + row.value + R"("})");
    auto window = nth_window(app, 0);

    const platform::WindowSpec& spec = window->spec();
    EXPECT_EQ(spec.label, "seniat");
    EXPECT_EQ(spec.url, "https://contribuyente.seniat.gob.ve/BuscaRif/BuscaRif.jsp");
    EXPECT_EQ(spec.title, "SENIAT \xC2\xB7 escribe las letras del recuadro y pulsa Buscar");
    EXPECT_EQ(spec.width, 560);
    EXPECT_EQ(spec.height, 720);
    EXPECT_TRUE(spec.always_on_top);
    EXPECT_TRUE(spec.center);
    // Everything else as for any new top-level window.
    const platform::WindowSpec defaults;
    EXPECT_EQ(spec.min_width, defaults.min_width);
    EXPECT_EQ(spec.min_height, defaults.min_height);
    EXPECT_EQ(spec.maximized, defaults.maximized);
    EXPECT_EQ(spec.resizable, defaults.resizable);
    EXPECT_EQ(spec.decorations, defaults.decorations);
    EXPECT_EQ(spec.visible, defaults.visible);
    EXPECT_EQ(spec.focused, defaults.focused);

    const platform::WebViewOptions& options = window->options();
    ASSERT_EQ(options.init_scripts.size(), 1u);
    EXPECT_EQ(options.init_scripts[0].source, seniat_capture_script(row.field, row.value));
    EXPECT_TRUE(options.init_scripts[0].main_frame_only);
    EXPECT_FALSE(options.page_api) << "pages of the lookup window get no page API";
    EXPECT_FALSE(options.on_destroyed);

    // The first load goes through; pages elsewhere, or over plain HTTP, do not.
    EXPECT_EQ(window->navigate(spec.url), platform::NavigationDecision::allow);
    EXPECT_EQ(window->navigate("http://contribuyente.seniat.gob.ve/BuscaRif/BuscaRif.jsp"),
              platform::NavigationDecision::cancel);
    EXPECT_EQ(window->navigate("https://example.com/"), platform::NavigationDecision::cancel);
    EXPECT_FALSE(answer->answered());

    // A frame goes to the sentinel while the page shows no result: nothing
    // is sent, so the page's own captures come first.
    page_captures(*window, std::nullopt);
    page_captures(*window, "J000000000%C2%A0UNO");
    page_captures(*window, "J000000000%C2%A0DOS");
    // UNO was the first text sent, so DOS is never the answer.
    expect_text(answer->get(), "J000000000%C2%A0UNO");
    // The third capture may come after the lookup has taken the first and
    // stopped listening; whether it is still read depends on that race.
    const std::string reader = seniat_result_reader_script(row.field);
    const std::vector<std::string> reads = window->reads();
    // At least the reads for the nullopt and UNO captures, and at most the DOS read as well. Each
    // one runs the reader script for the row's field.
    EXPECT_GE(reads.size(), 2u);
    EXPECT_LE(reads.size(), 3u);
    for (const std::string& read : reads) EXPECT_EQ(read, reader);
    // Polled, because the close happens on the lookup's task after it has answered.
    EXPECT_TRUE(eventually([&] { return !window->is_open(); }))
        << "the lookup closes its window after the answer";
    // At least one, since the lookup may ask more than once.
    EXPECT_GE(window->close_requests(), 1);
  }
}

// A plain-HTTP sentinel with a port and a query and no fragment still causes exactly one read of
// the top document. What the page shows is answered.
TEST(SeniatLookup, AnyFormOfTheSentinelHasTheTopDocumentRead) {
  FakeApp app;
  auto answer = start_lookup(app, R"({"kind":"cedula","value":"123456"})");
  auto window = nth_window(app, 0);
  window->shows("V000123456%20PAGINA");
  EXPECT_EQ(window->navigate("http://peloracloud.com:8080/__seniat?q=1"),
            platform::NavigationDecision::cancel);
  expect_text(answer->get(), "V000123456%20PAGINA");
  EXPECT_EQ(window->reads(), std::vector<std::string>{seniat_result_reader_script("p_cedula")});
}

// The wait ends with "cerrada" both when the fake destroys the view at once and when the window
// leaves the screen but its view stays until finish_closing.
TEST(SeniatLookup, ClosingTheWindowAnswersCerrada) {
  struct Row {
    const char* what;
    FakeApp::OnClose on_close;
  };
  // Whether the view goes with the window or lingers, the wait ends.
  const Row rows[] = {{"view destroyed with the window", FakeApp::OnClose::destroy_now},
                      {"view lingering after the window went", FakeApp::OnClose::free_label_only}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FakeApp app;
    auto answer = start_lookup(app, R"({"kind":"rif","value":"V123456789"})");
    auto window = nth_window(app, 0);
    if (row.on_close == FakeApp::OnClose::destroy_now) {
      app.user_closes(*window);
    } else {
      // Gone from the screen: no longer open, though its view lives on.
      app.on_close = FakeApp::OnClose::free_label_only;
      ASSERT_TRUE(window->close().ok());
      app.finish_closing(*window);
    }
    expect_error(answer->get(), "cerrada");
  }
}

// The build error's own text follows the fixed prefix.
TEST(SeniatLookup, AWindowThatCannotBeBuiltIsReported) {
  FakeApp app;
  app.failing_build = "no display";
  expect_error(start_lookup(app, R"({"kind":"rif","value":"V123456789"})")->get(),
               "No se pudo abrir la ventana del SENIAT: no display");
}

// Only one window labelled "seniat" can stand. The second lookup asks the first window to close
// before building its own, and the first lookup answers "cerrada". The second window carries the
// second lookup's script and answers its own capture.
TEST(SeniatLookup, ALaterLookupClosesTheEarlierWindowAndGetsItsOwnResult) {
  FakeApp app;
  auto first = start_lookup(app, R"({"kind":"rif","value":"J111111111"})");
  auto first_window = nth_window(app, 0);
  auto second = start_lookup(app, R"({"kind":"cedula","value":"87654321"})");
  auto second_window = nth_window(app, 1);

  EXPECT_GE(first_window->close_requests(), 1);
  EXPECT_FALSE(first_window->is_open()) << "closed before the later window was built";
  expect_error(first->get(), "cerrada");
  EXPECT_EQ(second_window->options().init_scripts.at(0).source,
            seniat_capture_script("p_cedula", "87654321"));
  EXPECT_TRUE(second_window->is_open());
  page_captures(*second_window, "V087654321%20B");
  expect_text(second->get(), "V087654321%20B");
}

// With free_label_only, the first window's close frees the label at once and lets the second
// window be built. The first lookup hears of its window's end only at finish_closing. It must then
// answer "cerrada" without touching the later window that holds the same label.
TEST(SeniatLookup, AnEarlierLookupEndingLateLeavesTheLaterWindowOpen) {
  FakeApp app;
  app.on_close = FakeApp::OnClose::free_label_only;
  auto first = start_lookup(app, R"({"kind":"rif","value":"J111111111"})");
  auto first_window = nth_window(app, 0);
  // The later lookup's close takes the label at once, but the earlier lookup
  // learns that its window is gone only after the later window stands.
  auto second = start_lookup(app, R"({"kind":"rif","value":"G222222222"})");
  auto second_window = nth_window(app, 1);
  app.finish_closing(*first_window);
  expect_error(first->get(), "cerrada");

  EXPECT_TRUE(second_window->is_open());
  EXPECT_EQ(second_window->close_requests(), 0) << "the earlier lookup closed a window not its own";
  EXPECT_FALSE(second->answered());
  page_captures(*second_window, "G222222222%20C");
  expect_text(second->get(), "G222222222%20C");
}

// With ignore, the first window stays after one close request. The second lookup's build then
// fails on the label in use. The first lookup goes on waiting and still answers its own capture.
TEST(SeniatLookup, AnEarlierWindowThatStaysMakesTheLaterBuildFail) {
  FakeApp app;
  app.on_close = FakeApp::OnClose::ignore;
  auto first = start_lookup(app, R"({"kind":"rif","value":"J111111111"})");
  auto first_window = nth_window(app, 0);
  expect_error(start_lookup(app, R"({"kind":"rif","value":"J111111112"})")->get(),
               "No se pudo abrir la ventana del SENIAT: the label seniat is in use");
  EXPECT_EQ(first_window->close_requests(), 1);
  EXPECT_FALSE(first->answered());
  page_captures(*first_window, "J111111111");
  expect_text(first->get(), "J111111111");
}

// A window with the lookup's label exists before the lookup, so the lookup must close it first.
// The close destroys the FakeApp, and the lookup must report that the application is closing
// rather than call into the freed app.
TEST(SeniatLookup, AnApplicationThatEndsDuringThePauseIsNotCalledAfterwards) {
  auto app = std::make_unique<FakeApp>();
  platform::WindowSpec earlier_spec;
  earlier_spec.label = "seniat";
  ASSERT_TRUE(app->create_window(earlier_spec, {}).ok());
  // The lookup asks the earlier window to close and pauses; meanwhile the
  // application ends and is freed, as the shell does before it exits.
  app->built().at(0)->on_next_close([&app] { app.reset(); });
  auto answer = start_lookup(*app, R"({"kind":"rif","value":"J123456789"})");
  expect_error(answer->get(), "No se pudo abrir la ventana del SENIAT: the application is closing");
}

}  // namespace
}  // namespace pelora::commands
