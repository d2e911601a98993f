#include "commands/network_list_program.h"

namespace pelora::commands {

// The shell opens the system's list of available networks.
NetworkListProgram network_list_program() { return {"explorer", {"ms-availablenetworks:"}}; }

}  // namespace pelora::commands
