// The wrappers over system functions that only some Windows versions have, with
// the look-up replaced: absent functions and recording stand-ins.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "win/sys_lookup.h"
#include "win/testing/ui_test.h"
#include "win/window.h"

namespace quillmoor::win {
namespace {

// What the stand-ins were called with.
struct Calls {
  // Zero makes the DPI wrapper use its fallback; the test changes it per case.
  UINT dpi_answer = 0;
  HWND hwnd = nullptr;
  UINT message = 0;
  DWORD value = 0;
  void* extra = reinterpret_cast<void*>(1);
  bool params_null = false;
  std::wstring verb, file, params;
  int show = -1;
  // Greater than 32, which the ShellExecute wrapper counts as success; 32 and below count as
  // failure.
  INT_PTR shell_answer = 33;
  int count = 0;
};
Calls calls;

UINT WINAPI FakeGetDpiForWindow(HWND) {
  ++calls.count;
  return calls.dpi_answer;
}
BOOL WINAPI FakeChangeWindowMessageFilterEx(HWND h, UINT m, DWORD action, void* extra) {
  ++calls.count;
  calls.hwnd = h;
  calls.message = m;
  calls.value = action;
  calls.extra = extra;
  return TRUE;
}
BOOL WINAPI FakeSetWindowDisplayAffinity(HWND h, DWORD affinity) {
  ++calls.count;
  calls.hwnd = h;
  calls.value = affinity;
  return TRUE;
}
HINSTANCE WINAPI FakeShellExecuteW(HWND h, const wchar_t* verb, const wchar_t* file,
                                   const wchar_t* params, const wchar_t* dir, INT show) {
  ++calls.count;
  calls.hwnd = h;
  calls.verb = verb ? verb : L"";
  calls.file = file ? file : L"";
  calls.params_null = params == nullptr;
  calls.params = params ? params : L"";
  calls.show = show;
  // Records the working directory here, so a null in `extra` means no directory was passed.
  calls.extra = const_cast<wchar_t*>(dir);
  return reinterpret_cast<HINSTANCE>(calls.shell_answer);
}

class SystemTest : public ::testing::Test {
 protected:
  // Clears what the previous test recorded and restores the default answers.
  void SetUp() override { calls = Calls{}; }
  void TearDown() override { SetSysResolverForTesting(nullptr); }
  void UseFakes() {
    SetSysResolverForTesting([](const std::string& module, const std::string& fn) -> void* {
      // Keyed by "module/function"; any other name answers null, as an absent function would.
      static const std::map<std::string, void*> fakes = {
          {"user32.dll/GetDpiForWindow", reinterpret_cast<void*>(FakeGetDpiForWindow)},
          {"user32.dll/ChangeWindowMessageFilterEx",
           reinterpret_cast<void*>(FakeChangeWindowMessageFilterEx)},
          {"user32.dll/SetWindowDisplayAffinity",
           reinterpret_cast<void*>(FakeSetWindowDisplayAffinity)},
          {"shell32.dll/ShellExecuteW", reinterpret_cast<void*>(FakeShellExecuteW)},
      };
      auto it = fakes.find(module + "/" + fn);
      return it == fakes.end() ? nullptr : it->second;
    });
  }
  void UseNone() {
    SetSysResolverForTesting([](const std::string&, const std::string&) -> void* { return nullptr; });
  }
  HWND some_window = reinterpret_cast<HWND>(0x1234);
};

TEST_F(SystemTest, AbsentFunctionsFallBack) {
  UseNone();
  // With GetDpiForWindow absent, DPI falls back to 96.
  EXPECT_EQ(DPI(some_window), 96);
  EXPECT_FALSE(ExcludeFromCapture(some_window));
  AllowMessage(some_window, WM_COPYDATA);  // nothing to call, nothing fails
  // ShellExecuteW absent: false, without any call.
  EXPECT_FALSE(ShellExecute(nullptr, "open", "x.txt", ""));
}

TEST_F(SystemTest, DpiAnswersOrFallsBackOnZero) {
  UseFakes();
  // Zero from the system counts as no answer and becomes 96; any other value is passed through
  // unchanged.
  for (auto [answer, want] : {std::pair{0u, 96}, {96u, 96}, {144u, 144}, {192u, 192}}) {
    calls.dpi_answer = answer;
    EXPECT_EQ(DPI(some_window), want) << answer;
  }
  // The fake counts calls, not look-ups: four DPI calls reach it, while the resolver is consulted
  // once because the result is cached.
  EXPECT_EQ(calls.count, 4);  // looked up once, called each time
}

TEST_F(SystemTest, PassesTheDocumentedArguments) {
  UseFakes();
  AllowMessage(some_window, WM_COPYDATA);
  EXPECT_EQ(calls.hwnd, some_window);
  EXPECT_EQ(calls.message, static_cast<UINT>(WM_COPYDATA));
  // ChangeWindowMessageFilterEx is called with MSGFLT_ALLOW and a null extra structure.
  EXPECT_EQ(calls.value, 1u);  // MSGFLT_ALLOW
  EXPECT_EQ(calls.extra, nullptr);

  EXPECT_TRUE(ExcludeFromCapture(some_window));
  EXPECT_EQ(calls.value, 0x11u);  // WDA_EXCLUDEFROMCAPTURE
}

TEST_F(SystemTest, ShellExecuteParametersAndResult) {
  UseFakes();
  struct Case {
    const char* params;
    INT_PTR answer;
    bool params_null, want;
  } cases[] = {
      {"", 42, true, true},
      {"--resume 5", 42, false, true},
      {"", 33, true, true},
      {"", 32, true, false},  // 32 and below are errors
      {"", 2, true, false},
  };
  for (const Case& c : cases) {
    calls.shell_answer = c.answer;
    // 42 and 33 mean success, 32 and 2 failure.
    EXPECT_EQ(ShellExecute(some_window, "runas", "C:\\p\\Quillmoor.exe", c.params), c.want);
    EXPECT_EQ(calls.params_null, c.params_null) << c.params;
    // The fake records a null pointer as an empty string, so the empty case compares equal to
    // Str("").
    EXPECT_EQ(calls.params, Str(c.params));
    EXPECT_EQ(calls.verb, L"runas");
    EXPECT_EQ(calls.file, L"C:\\p\\Quillmoor.exe");
    EXPECT_EQ(calls.extra, nullptr);  // no working directory
    EXPECT_EQ(calls.show, SW_SHOWNORMAL);
    EXPECT_EQ(calls.hwnd, some_window);
  }
}

// What this system's user32 does (Wine 8 answers 96 and refuses the display
// affinity; real Windows 10 2004+ accepts it for a top-level window).
TEST_F(SystemTest, RealFunctions) {
  // Needs a real display to create a window; otherwise the test is skipped.
  if (!testing::HaveDisplay()) GTEST_SKIP() << "no X display";
  HWND w = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                           nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_GE(DPI(w), 96);
  // The outcome depends on the system, so it is printed instead of asserted.
  const bool excluded = ExcludeFromCapture(w);
  std::printf("SetWindowDisplayAffinity here: %s (error %lu)\n", excluded ? "ok" : "refused",
              excluded ? 0ul : static_cast<unsigned long>(GetLastError()));
  AllowMessage(w, WM_COPYDATA);
  DestroyWindow(w);
}

}  // namespace
}  // namespace quillmoor::win
