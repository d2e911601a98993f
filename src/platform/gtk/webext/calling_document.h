#pragma once
// Who a call comes from: the document whose script runs, read in a script
// world of the bridge's own. Page script shares the document with that world
// but none of its globals, so it can neither fake the address and origin
// read there nor replace the function that reads them.

#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

#include <optional>
#include <string>

namespace pelora::platform::gtk {

struct CallingDocument {
  std::string url;     // as the engine holds it now, history changes included
  std::string origin;  // serialised; "null" when opaque
};

// Gives the window just given a document in `frame` its reader, a function
// made once per window in the bridge's world so that a call runs it instead
// of compiling a script. False when the window already has one: it was kept
// across the load, and so were its functions.
bool add_reader_to_new_window(WebKitFrame* frame, WebKitScriptWorld* world);

// The address and origin of the document shown in `frame` now, read by its
// window's reader. Nothing is kept between calls: a reader held from here
// would keep its window, and the document in it, alive.
std::optional<CallingDocument> read_calling_document(WebKitFrame* frame, WebKitScriptWorld* world);

// Whether `frame` still shows the window whose page-world context is
// `realm`. A function made for a window runs in that window's context, and
// every value it is handed belongs to it; a window the frame has left never
// gets its context back, because that context is kept alive by whoever holds
// `realm`.
bool frame_shows(WebKitFrame* frame, JSCContext* realm);

}  // namespace pelora::platform::gtk
