#pragma once
// One running instance per application identifier and user. The first start
// holds the lock "<identifier>-sim" and a hand-over endpoint named from
// "<identifier>-sic" and "<identifier>-siw"; a later start finds that
// endpoint, passes its command line and working directory over and ends with
// exit code 0 before any window exists.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/app.h"

namespace pelora::platform {

// Data kinds of a hand-over message. The current form separates the fields
// with NUL bytes; the older form ends at the first NUL and separates with '|'.
inline constexpr std::uint64_t hand_over_kind = 1543;
inline constexpr std::uint64_t legacy_hand_over_kind = 1542;
// What the receiver answers to every message it read in full.
inline constexpr std::uint64_t hand_over_answer = 1;

struct HandOver {
  std::vector<std::string> args;  // the program path first
  std::string working_directory;
};

// The data of a kind-1543 message: the working directory, then a NUL byte and
// the argument for every argument. Text that is not valid UTF-8 is replaced.
std::string encode_hand_over(std::string_view working_directory,
                             const std::vector<std::string>& args);

// Splits a received message into its fields; nothing for a kind that the
// receiver ignores.
std::optional<HandOver> decode_hand_over(std::uint64_t kind, std::string_view data);


// Called on the main thread of the running instance for every hand-over.
using SecondStartHandler =
    std::function<void(App& app, std::vector<std::string> args, std::string working_directory)>;

// The plug-in that makes an application single-instance. Its initialisation,
// run while the application is built, either takes the lock and opens the
// endpoint (first start) or hands over and ends the process (a later start).
std::unique_ptr<Plugin> make_single_instance_plugin(std::string plugin_name, std::string identifier,
                                                    SecondStartHandler on_second_start);

}  // namespace pelora::platform
