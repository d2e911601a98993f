#pragma once
// The program that shows the system's list of Wi-Fi networks, per system.

#include <string>
#include <vector>

namespace pelora::commands {

struct NetworkListProgram {
  const char* program;
  std::vector<std::string> args;
};

NetworkListProgram network_list_program();

}  // namespace pelora::commands
