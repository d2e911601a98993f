#include "commands/network_list_program.h"

namespace pelora::commands {

// The desktop's network connections editor (NetworkManager).
NetworkListProgram network_list_program() { return {"nm-connection-editor", {}}; }

}  // namespace pelora::commands
