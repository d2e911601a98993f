// Two real starts of a single-instance program (the probe), on a display:
// the first's hidden window receives the second's hand-over.

#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>

#include "win32_support.h"

namespace pelora::platform {
namespace {

using namespace win32_testing;

// Each test starts the probe with "instance", an identifier and a report file. It then reads what
// the probe wrote to that file. Processes that a test starts are kept in started_ so TearDown can
// stop them.
class SingleInstance : public testing::Test {
 protected:
  // Each test has identifiers of its own, so that tests never meet.
  std::wstring identifier() const {
    // The process id is added so that two runs of the suite at once do not share window classes or
    // mutex names.
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    return L"org.example.probe." + platform::win32::to_wide(test->name()) + L"." +
           std::to_wstring(::GetCurrentProcessId());
  }

  UniqueKernelHandle start_first() {
    auto first = start_process(probe_path(), {L"instance", identifier(), report_.wstring()});
    EXPECT_TRUE(first);
    // The probe writes "ready" first. Waiting for it ensures the window and lock exist before a
    // test looks for them.
    EXPECT_TRUE(eventually([&] {
      const auto lines = read_lines(report_);
      return !lines.empty() && lines.front() == "ready";
    })) << "the first start did not come up";
    return first;
  }

  HWND hand_over_window() const {
    // The class is the identifier plus "-sic" and the title the identifier plus "-siw"; the last
    // test builds the same names.
    return ::FindWindowW((identifier() + L"-sic").c_str(), (identifier() + L"-siw").c_str());
  }

  // The hand-overs the first start reported, each as its lines.
  std::vector<std::vector<std::string>> hand_overs() const {
    std::vector<std::vector<std::string>> all;
    std::vector<std::string> current;
    for (const std::string& line : read_lines(report_)) {
      // "ready" is skipped wherever it appears. Lines after the last "end" are dropped as an
      // unfinished hand-over.
      if (line == "ready") continue;
      if (line == "end") {
        all.push_back(std::move(current));
        current.clear();
      } else {
        current.push_back(line);
      }
    }
    return all;
  }

  void TearDown() override {
    // The first start keeps running and holding the lock and window until it is killed.
    for (auto& process : started_) ::TerminateProcess(process.get(), 0);
  }

  TempFolder folder_{L"single-instance"};
  // Declared after folder_, whose path it uses in its initializer; members are initialised in
  // declaration order.
  fs::path report_ = folder_.path() / L"report.txt";
  std::vector<UniqueKernelHandle> started_;
};

TEST_F(SingleInstance, TheSecondStartHandsItsFolderAndArgumentsOverAndEndsWithZero) {
  started_.push_back(start_first());
  // A non-ASCII folder name checks that the working directory survives the conversion to UTF-8.
  const fs::path elsewhere = folder_.path() / L"otra carpeta \u00f1";
  fs::create_directory(elsewhere);

  // The second start gets its own report path. That file would only appear if it became an
  // instance itself.
  const auto second =
      start_process(probe_path(),
                    {L"instance", identifier(), (folder_.path() / L"second.txt").wstring(),
                     L"--otro", L"dos palabras", L"\u00f1and\u00fa"},
                    elsewhere);
  EXPECT_EQ(exit_code(second), 0);

  // The hand-over reaches the report asynchronously, so the check polls.
  ASSERT_TRUE(eventually([&] { return hand_overs().size() == 1; }));
  const std::vector<std::string> got = hand_overs().front();
  // Order checked: thread, working directory, program, then each argument. The last literal is
  // split because 'a' is a hex digit, so "\xB1and" would be read as one escape.
  const std::vector<std::string> expected = {"thread main",
                                             utf8(elsewhere),
                                             utf8(probe_path()),
                                             "instance",
                                             utf8(identifier()),
                                             utf8(folder_.path() / L"second.txt"),
                                             "--otro",
                                             "dos palabras",
                                             "\xC3\xB1"
                                             "and\xC3\xBA"};
  EXPECT_EQ(got, expected);
  // The second start never became an instance of its own.
  EXPECT_FALSE(fs::exists(folder_.path() / L"second.txt"));
}

TEST_F(SingleInstance, TheHandOverWindowIsHiddenZeroSizedAndNeverActivated) {
  started_.push_back(start_first());
  const HWND window = hand_over_window();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(::IsWindowVisible(window));
  RECT rect{};
  ASSERT_TRUE(::GetWindowRect(window, &rect));
  EXPECT_EQ(rect.right - rect.left, 0);
  EXPECT_EQ(rect.bottom - rect.top, 0);
  // Extended styles; each flag must be fully set, and a failure prints the flag in hex.
  const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_EXSTYLE);
  for (const LONG_PTR flag : {WS_EX_TOOLWINDOW, WS_EX_NOACTIVATE, WS_EX_TRANSPARENT}) {
    EXPECT_EQ(style & flag, flag) << std::hex << flag;
  }
}

TEST_F(SingleInstance, TheOlderFormIsAcceptedAndOtherKindsAreIgnored) {
  started_.push_back(start_first());
  const HWND window = hand_over_window();
  ASSERT_NE(window, nullptr);

  // dwData carries the kind. answer is what the window procedure returned, and a zero result means
  // the send failed or timed out after 10 s.
  auto send = [&](ULONG_PTR kind, std::string_view data) {
    COPYDATASTRUCT message{kind, static_cast<DWORD>(data.size()), const_cast<char*>(data.data())};
    DWORD_PTR answer = 0;
    EXPECT_NE(::SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&message),
                                    SMTO_NORMAL, 10'000, &answer),
              0);
    return answer;
  };
  // Explicit lengths keep the embedded NUL, where a plain literal would stop at it: "C:\\x\0a" is
  // 6 bytes, and the second literal is 34.
  EXPECT_EQ(send(7, std::string_view("C:\\x\0a", 6)), 1u);
  // Fields here are separated by '|'. Text after the NUL, "ignorado", is not reported.
  EXPECT_EQ(send(1542, std::string_view("C:\\viejo|prog.exe|uno dos\0ignorado", 34)), 1u);

  // Only one hand-over although both sends answered 1, so the kind-7 message produced none.
  ASSERT_TRUE(eventually([&] { return hand_overs().size() == 1; }));
  const std::vector<std::string> expected = {"thread main", "C:\\viejo", "prog.exe", "uno dos"};
  EXPECT_EQ(hand_overs().front(), expected);
}

TEST_F(SingleInstance, ALockWithoutWindowIsSearchedFortyTimesThenTheSecondEndsWithZero) {
  // The lock exists, held by this test, but no instance window does.
  const UniqueKernelHandle lock(::CreateMutexW(nullptr, TRUE, (identifier() + L"-sim").c_str()));
  ASSERT_TRUE(lock);

  const auto begun = std::chrono::steady_clock::now();
  const auto second =
      start_process(probe_path(), {L"instance", identifier(), report_.wstring(), L"x"});
  EXPECT_EQ(exit_code(second), 0);
  // 40 attempts with a 25 ms pause after each: never less than 39 pauses.
  EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(39 * 25));
  // No first start ran in this test, so the report file could only come from the second.
  EXPECT_FALSE(fs::exists(report_)) << "the second start must not become an instance";
}

TEST_F(SingleInstance, AWindowThatAppearsDuringTheSearchStillGetsTheHandOver) {
  const UniqueKernelHandle lock(::CreateMutexW(nullptr, TRUE, (identifier() + L"-sim").c_str()));
  ASSERT_TRUE(lock);
  const auto second =
      start_process(probe_path(), {L"instance", identifier(), report_.wstring(), L"tarde"});
  ASSERT_TRUE(second);
  // This lets the second start begin searching before the window exists, well within its 40 × 25
  // ms of attempts.
  std::this_thread::sleep_for(200ms);

  // A window of the right class and title, made by this test meanwhile.
  struct Received {
    std::string data;
    ULONG_PTR kind = 0;
  };
  // Static, because the procedure below must be a lambda without captures to convert to WNDPROC.
  static Received received;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_COPYDATA) {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lp);
      // cbData gives the length because the data contains NULs. Returning 1 tells the sender it
      // was accepted.
      received = {std::string(static_cast<const char*>(data->lpData), data->cbData), data->dwData};
      return 1;
    }
    return ::DefWindowProcW(w, m, wp, lp);
  };
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  const std::wstring class_name = identifier() + L"-sic";
  window_class.lpszClassName = class_name.c_str();
  ASSERT_NE(::RegisterClassExW(&window_class), 0);
  // No WS_VISIBLE and zero size, so the window never shows.
  const HWND window =
      ::CreateWindowExW(0, class_name.c_str(), (identifier() + L"-siw").c_str(), WS_OVERLAPPED, 0,
                        0, 0, 0, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  MSG message;
  // A message sent from another process is only delivered while this thread retrieves messages.
  // The loop pumps them for at most 400 × 10 ms = 4 s, stopping once something arrives.
  for (int i = 0; i < 400 && received.kind == 0; ++i) {
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(exit_code(second), 0);
  ::DestroyWindow(window);
  ::UnregisterClassW(class_name.c_str(), ::GetModuleHandleW(nullptr));

  EXPECT_EQ(received.kind, 1543u);
  // The working directory, then NUL and each argument, the program first.
  const std::string tail = std::string("\0", 1) + "tarde";
  ASSERT_GE(received.data.size(), tail.size());
  EXPECT_EQ(received.data.substr(received.data.size() - tail.size()), tail);
  // The program path must appear with a NUL on each side, as one whole field.
  EXPECT_NE(received.data.find(std::string("\0", 1) + utf8(probe_path()) + std::string("\0", 1)),
            std::string::npos);
}

}  // namespace
}  // namespace pelora::platform
