#include "commands/open_wifi.h"

#include <string>
#include <vector>

#include "platform/process.h"

namespace pelora::commands {
namespace {

struct NetworkListProgram {
  const char* program;
  std::vector<std::string> args;
};

NetworkListProgram network_list_program() {
#if defined(_WIN32)
  return {"explorer", {"ms-availablenetworks:"}};
#else
  // The desktop's network connections editor (NetworkManager).
  return {"nm-connection-editor", {}};
#endif
}

}  // namespace

platform::CommandResult open_wifi() {
  const NetworkListProgram list = network_list_program();
  if (auto started = platform::spawn_detached(list.program, list.args); !started) {
    return std::move(started).take_error();
  }
  return platform::Json::null();
}

}  // namespace pelora::commands
