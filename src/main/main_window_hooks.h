#pragma once
// The shell's callbacks for events outside command calls.

#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/app.h"
#include "platform/framework/result.h"

namespace pelora::shell {

// Product name, " v", version.
inline constexpr std::string_view main_window_title = "Pelora Cloud v1.6.1";

// The set-up hook, run once the event loop is ready and the window "main"
// exists: gives that window the shell's title. Always succeeds; a title that
// cannot be set is left as it is.
platform::Result<void> setup_main_window(platform::App& app);

// Run in the running instance when the program is started again: brings the
// window "main" back and gives it the focus. The second start's arguments and
// working directory change nothing.
void on_second_instance(platform::App& app, std::vector<std::string> args,
                        std::string working_directory);

}  // namespace pelora::shell
