// Single instance on Windows: a named mutex taken by the first start, and a
// hidden top-level window that later starts find by class and title and send
// their command line to with WM_COPYDATA. The window belongs to the thread
// that builds the application, so its messages, and the handler, run there.

#include "platform/single_instance.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/win32/os_error.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"

namespace pelora::platform {
namespace {

using namespace std::chrono_literals;

// FindWindowW is tried up to 40 times, 25 ms apart, so a later start waits about one second for
// the first instance's window.
constexpr int find_attempts = 40;
constexpr auto find_pause = 25ms;
// The longest a later start waits for the first instance to process WM_COPYDATA.
constexpr UINT answer_timeout_ms = 10'000;

struct Names {
  std::wstring lock;
  std::wstring window_class;
  std::wstring window_title;
};

Names names_for(std::string_view identifier) {
  const std::wstring id = win32::to_wide(identifier);
  // Fixed suffixes give one identifier three distinct names: one for the mutex, one for the window
  // class and one for the window title.
  return {id + L"-sim", id + L"-sic", id + L"-siw"};
}

std::string working_directory() {
  // With no buffer, GetCurrentDirectoryW returns the size including the terminator, so the second
  // call should return one less. Any other result, as when the folder changed in between, gives an
  // empty text.
  const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return {};
  std::wstring path(size, L'\0');
  const DWORD length = ::GetCurrentDirectoryW(size, path.data());
  if (length == 0 || length >= size) return {};
  path.resize(length);
  return win32::to_utf8_lossy(path);
}

std::vector<std::string> own_command_line() {
  int count = 0;
  // The system splits the arguments by its own rules, and each is converted lossily, so a lone
  // surrogate becomes U+FFFD.
  LPWSTR* raw = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (raw == nullptr) return {};
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(win32::to_utf8_lossy(raw[i]));
  ::LocalFree(raw);
  return args;
}

// A later start: find the running instance's window and hand the message
// over. Whether it arrives does not change what this process does next.
void hand_over(const Names& names, const std::string& message) {
  HWND target = nullptr;
  for (int attempt = 0; attempt < find_attempts; ++attempt) {
    target = ::FindWindowW(names.window_class.c_str(), names.window_title.c_str());
    if (target != nullptr) break;
    std::this_thread::sleep_for(find_pause);
  }
  // With no window after every attempt, the message is dropped and the caller still exits.
  if (target == nullptr) return;

  // The first instance may then bring its window to the front.
  DWORD owner = 0;
  ::GetWindowThreadProcessId(target, &owner);
  if (owner != 0) ::AllowSetForegroundWindow(owner);

  COPYDATASTRUCT data{};
  data.dwData = static_cast<ULONG_PTR>(hand_over_kind);
  data.cbData = static_cast<DWORD>(message.size());
  // SendMessageTimeoutW blocks until the receiver answers or the time runs out, so message
  // outlives the copy the system makes.
  data.lpData = const_cast<char*>(message.data());
  DWORD_PTR answer = 0;
  ::SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL,
                        answer_timeout_ms, &answer);
}

class SingleInstancePlugin final : public Plugin {
 public:
  SingleInstancePlugin(std::string name, std::string identifier, SecondStartHandler handler)
      : name_(std::move(name)), identifier_(std::move(identifier)), handler_(std::move(handler)) {}
  ~SingleInstancePlugin() override { shutdown(); }

  std::string_view name() const override { return name_; }

  Result<void> initialize(App& app) override {
    if (identifier_.empty()) {
      return make_error("invalid application identifier for the single-instance lock");
    }
    const Names names = names_for(identifier_);
    // Created with initial ownership. If the name already exists, this process does not get
    // ownership and GetLastError reports ERROR_ALREADY_EXISTS.
    win32::UniqueKernelHandle lock(::CreateMutexW(nullptr, TRUE, names.lock.c_str()));
    if (!lock)
      return make_error("cannot create the single-instance lock: " + win32::last_error_text());
    // A later start never returns from initialize: it closes its mutex handle, forwards its
    // working folder and arguments, flushes stdio and exits with status 0.
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
      lock.reset();
      hand_over(names, encode_hand_over(working_directory(), own_command_line()));
      std::fflush(nullptr);
      std::exit(0);
    }

    const HINSTANCE module = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    // The static procedure reaches the plugin through GWLP_USERDATA, which is filled from the this
    // pointer passed to CreateWindowExW.
    window_class.lpfnWndProc = &window_procedure;
    window_class.hInstance = module;
    window_class.lpszClassName = names.window_class.c_str();
    if (::RegisterClassExW(&window_class) == 0) {
      return make_error("cannot register the hand-over window class: " + win32::last_error_text());
    }
    // Recorded only once registration succeeds, so unregister_class undoes only what was done.
    class_name_ = names.window_class;
    // Zero size, never shown, never activated, clicked through: nothing of it
    // is ever seen.
    win32::UniqueWindow window(
        ::CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TRANSPARENT | WS_EX_LAYERED | WS_EX_TOOLWINDOW,
                          names.window_class.c_str(), names.window_title.c_str(), WS_POPUP, 0, 0, 0,
                          0, nullptr, nullptr, module, this));
    if (!window) {
      const std::string reason = win32::last_error_text();
      // The error text is taken before unregistering, which could overwrite the thread's last
      // error.
      unregister_class();
      return make_error("cannot create the hand-over window: " + reason);
    }
    // Members are set only on success; on any failure the local lock and window close themselves.
    app_ = &app;
    lock_ = std::move(lock);
    window_ = std::move(window);
    return success();
  }

  // On the thread that initialised: the window and the mutex's ownership
  // belong to it.
  void shutdown() override {
    // The window goes first, because a class cannot be unregistered while windows of it exist.
    window_.reset();
    unregister_class();
    // Ownership is given up before the handle closes, so the mutex is not left abandoned.
    if (lock_) ::ReleaseMutex(lock_.get());
    lock_.reset();
    app_ = nullptr;
  }

 private:
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam) {
    // WM_NCCREATE arrives during CreateWindowExW, so the pointer is stored before any WM_COPYDATA
    // can be handled.
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    } else if (message == WM_COPYDATA) {
      auto* self =
          reinterpret_cast<SingleInstancePlugin*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      if (self != nullptr && data != nullptr) self->receive(*data);
      return static_cast<LRESULT>(hand_over_answer);
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
  }

  void receive(const COPYDATASTRUCT& data) {
    // A null pointer with a zero length is taken as an empty message; a null pointer with a length
    // is dropped.
    if (data.lpData == nullptr && data.cbData != 0) return;
    const std::string_view bytes(static_cast<const char*>(data.lpData), data.cbData);
    auto hand_over = decode_hand_over(data.dwData, bytes);
    // The handler runs only while the plugin is initialised and only for data decode_hand_over
    // accepts. The arguments and folder are moved into it.
    if (hand_over && handler_ && app_ != nullptr) {
      handler_(*app_, std::move(hand_over->args), std::move(hand_over->working_directory));
    }
  }

  void unregister_class() {
    if (!class_name_.empty()) ::UnregisterClassW(class_name_.c_str(), ::GetModuleHandleW(nullptr));
    class_name_.clear();
  }

  std::string name_;
  std::string identifier_;
  SecondStartHandler handler_;
  App* app_ = nullptr;
  win32::UniqueKernelHandle lock_;
  std::wstring class_name_;
  win32::UniqueWindow window_;
};

}  // namespace

std::unique_ptr<Plugin> make_single_instance_plugin(std::string plugin_name, std::string identifier,
                                                    SecondStartHandler on_second_start) {
  return std::make_unique<SingleInstancePlugin>(std::move(plugin_name), std::move(identifier),
                                                std::move(on_second_start));
}

}  // namespace pelora::platform
