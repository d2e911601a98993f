#pragma once
// The application's own pages may move on to a remote address while they are
// still being parsed. The engine then never paints them: the window stays
// blank until the remote page arrives. And once the move goes ahead, the
// engine renders the page it leaves no more (only its running animations
// go on), so the last frame rendered before that is what stays on screen.
// A navigation of the main frame away from a local page in a shown window is
// therefore held until that page has finished loading, its images are
// decoded, a frame with them has been rendered and the view has drawn it; or
// for a long while at most, for a view that never renders. Then it goes ahead
// exactly as it would have.

#include <webkit2/webkit2.h>

#include <memory>

namespace pelora::platform::gtk {

class LocalPageHold {
 public:
  explicit LocalPageHold(WebKitWebView* view);
  ~LocalPageHold();
  LocalPageHold(const LocalPageHold&) = delete;
  LocalPageHold& operator=(const LocalPageHold&) = delete;

  // True when it took the decision and will use it later.
  bool hold(WebKitPolicyDecision* decision, const char* target_uri);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace pelora::platform::gtk
