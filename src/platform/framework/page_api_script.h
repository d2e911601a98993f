#pragma once
// The framework's page API: a script that, run in a frame before the page's
// own scripts, creates the global object named by the product, `api`, with
//   api.invoke(command, args) -> Promise
// The promise resolves with the command's JSON value or rejects with its
// error text. An ArrayBuffer or typed array as `args` travels as raw bytes;
// anything else as JSON (`{}` when absent). Products put this text into
// AppContext::page_api_scripts; the framework hands it the per-run key.

#include <string>
#include <string_view>

namespace pelora::platform {

std::string page_api_script(std::string_view global_name);

}  // namespace pelora::platform
