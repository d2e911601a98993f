// The real program ends with 0 when the user closes its window, the way a
// window manager asks a window to close.

#include <gtest/gtest.h>

#include <string>

#include "close_request.h"
#include "desktop_session.h"

namespace pelora::testing_support {
namespace {

class ClosingTheShell : public DesktopSession {};

TEST_F(ClosingTheShell, ThroughItsWindowEndsTheProcessWithZero) {
  start_display();
  for (CloseRequest how : {CloseRequest::delete_window, CloseRequest::net_close_window}) {
    SCOPED_TRACE(how == CloseRequest::delete_window ? "WM_DELETE_WINDOW" : "_NET_CLOSE_WINDOW");
    const pid_t shell = start_program();
    const std::string main = shown_main_window();
    ASSERT_FALSE(main.empty());
    ASSERT_TRUE(request_close(main, how));
    EXPECT_EQ(exit_code_of(shell), 0);
    EXPECT_EQ(main_windows(), "");
  }
}

}  // namespace
}  // namespace pelora::testing_support
