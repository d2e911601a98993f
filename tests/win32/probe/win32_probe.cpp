// A stand-alone program for the Windows tests.
//
//   win32_probe args <report>              writes each argument it got, one per line
//   win32_probe instance <id> <report> ... a start of a single-instance program: the
//                                          first writes "ready" then one line per
//                                          hand-over ("thread main|other", the
//                                          working directory, each argument, "end");
//                                          a later start hands over and ends with 0

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/framework/app.h"
#include "platform/single_instance.h"
#include "platform/win32/wide_text.h"

namespace {

using namespace pelora::platform;

// Just enough of an application for the plug-in: no windows, no web views.
class BareApp final : public App {
 public:
  void run_on_main(std::function<void()> task) override { task(); }
  void request_exit(int code) override { ::PostQuitMessage(code); }
  std::shared_ptr<Window> window(std::string_view) override { return nullptr; }
  Result<std::shared_ptr<Window>> create_window(const WindowSpec&, WebViewOptions) override {
    return make_error("no windows here");
  }
};

void append(const std::wstring& report, const std::string& text) {
  std::ofstream out(std::filesystem::path(report), std::ios::app | std::ios::binary);
  out << text << '\n';
}

int report_arguments(const std::wstring& report, int argc, wchar_t** argv) {
  for (int i = 3; i < argc; ++i) append(report, win32::to_utf8_lossy(argv[i]));
  return 0;
}

int run_instance(const std::string& identifier, const std::wstring& report) {
  const DWORD main_thread = ::GetCurrentThreadId();
  BareApp app;
  auto plugin = make_single_instance_plugin(
      "single-instance", identifier,
      [&](App&, std::vector<std::string> args, std::string working_directory) {
        std::string lines = ::GetCurrentThreadId() == main_thread ? "thread main" : "thread other";
        lines += "\n" + working_directory;
        for (const auto& arg : args) lines += "\n" + arg;
        append(report, lines + "\nend");
      });
  if (auto started = plugin->initialize(app); !started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 2;
  }
  append(report, "ready");
  // Lives until the test ends it, or a minute at most.
  ::SetTimer(nullptr, 0, 60'000, nullptr);
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER) break;
    ::DispatchMessageW(&message);
  }
  plugin->shutdown();
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"args" && argc > 2) return report_arguments(argv[2], argc, argv);
  if (mode == L"instance" && argc > 3) {
    return run_instance(win32::to_utf8_lossy(argv[2]), argv[3]);
  }
  std::fprintf(stderr, "usage: win32_probe args <report> ... | instance <id> <report> ...\n");
  return 64;
}
