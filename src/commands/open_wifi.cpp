/*
 * Starts the system's network-list program detached and answers null, or the start's error text.
 */
#include "commands/open_wifi.h"

#include "commands/network_list_program.h"
#include "platform/process.h"

namespace pelora::commands {

platform::CommandResult open_wifi() {
  const NetworkListProgram list = network_list_program();
  if (auto started = platform::spawn_detached(list.program, list.args); !started) {
    return std::move(started).take_error();
  }
  return platform::Json::null();
}

}  // namespace pelora::commands
