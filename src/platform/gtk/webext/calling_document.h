#pragma once
// Who a call comes from: the document whose script runs, read in a script
// world of the bridge's own. Page script shares the document with that world
// but none of its globals, so it can neither fake the address and origin
// read there nor see the mark that tells one document of a frame from the
// next.

#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <optional>
#include <string>

namespace pelora::platform::gtk {

// The mark of the document shown in `frame`, if it has one.
std::optional<std::uint64_t> document_mark(WebKitFrame* frame, WebKitScriptWorld* world);

// Marks the document just shown in `frame` with `mark`; false when the
// document already has one (its window object was kept, and so was its mark).
bool mark_document(WebKitFrame* frame, WebKitScriptWorld* world, std::uint64_t mark);

struct CallingDocument {
  std::uint64_t mark = 0;
  std::string url;     // as the engine holds it now, history changes included
  std::string origin;  // serialised; "null" when opaque
};

// The mark, address and origin of the document shown in `frame` now; nothing
// for a document without a mark.
std::optional<CallingDocument> read_document(WebKitFrame* frame, WebKitScriptWorld* world);

}  // namespace pelora::platform::gtk
