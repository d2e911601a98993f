#include "main/dispatch_command.h"

#include <string_view>

#include "commands/app_version.h"
#include "commands/update/install_update.h"
#include "commands/biopago/open_biopago.h"
#include "commands/open_wifi.h"
#include "commands/printing/print_raw.h"
#include "commands/seniat/seniat_lookup.h"
#include "platform/runtime/runtime.h"

namespace pelora::shell {

bool dispatch_command(platform::Invocation& invocation) {
  const std::string_view name = invocation.command();
  // The length decides first, so that most unknown names cost one compare.
  switch (name.size()) {
    case 9:
      if (name == "open_wifi") {
        invocation.answer(commands::open_wifi());
        return true;
      }
      if (name == "print_raw") {
        platform::spawn(commands::print_raw(std::move(invocation)));
        return true;
      }
      return false;
    case 11:
      if (name == "app_version") {
        invocation.answer(commands::app_version());
        return true;
      }
      return false;
    case 12:
      // Its folder search can be slow; from the blocking pool it leaves the
      // windows responsive meanwhile.
      if (name == "open_biopago") {
        platform::spawn(commands::open_biopago(std::move(invocation)));
        return true;
      }
      return false;
    case 13:
      if (name == "seniat_lookup") {
        platform::spawn(commands::seniat_lookup(std::move(invocation)));
        return true;
      }
      return false;
    case 14:
      if (name == "install_update") {
        platform::spawn(commands::install_update(std::move(invocation)));
        return true;
      }
      return false;
    default:
      return false;
  }
}

}  // namespace pelora::shell
