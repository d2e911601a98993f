/*
 * Sends an X window a close request as a window manager or a pager would, over a fresh Xlib
 * connection that is synced before it closes.
 */
#include "close_request.h"

#include <X11/Xlib.h>

#include <memory>

namespace pelora::testing_support {
namespace {

struct DisplayClose {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

}  // namespace

bool request_close(const std::string& window_id, CloseRequest how) {
  std::unique_ptr<Display, DisplayClose> display(XOpenDisplay(nullptr));
  if (!display) return false;
  const Window window = std::stoul(window_id);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.format = 32;
  Window target = window;
  long mask = NoEventMask;
  if (how == CloseRequest::delete_window) {
    event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    event.xclient.data.l[0] =
        static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
  } else {
    event.xclient.message_type = XInternAtom(display.get(), "_NET_CLOSE_WINDOW", False);
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2;  // a pager, on the user's behalf
    target = DefaultRootWindow(display.get());
    // _NET_CLOSE_WINDOW goes to the root window with the substructure masks, which the window
    // manager selects, so it reaches the manager rather than the window.
    mask = SubstructureRedirectMask | SubstructureNotifyMask;
  }
  const int sent = XSendEvent(display.get(), target, False, mask, &event);
  // XSync flushes the event before the connection closes; the result only says whether the event
  // could be sent.
  XSync(display.get(), False);
  return sent != 0;
}

}  // namespace pelora::testing_support
