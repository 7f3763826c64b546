// Invoke: work handed from other threads to the thread that owns the windows.

#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "win/testing/ui_test.h"
#include "win/window.h"

namespace quillmoor::win {
namespace {

using namespace std::chrono_literals;

// The test thread plays the UI thread: it owns the invoke window, whose handler
// passes everything to HandleInvoke first and counts invoke messages.
class InvokeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::HaveDisplay()) GTEST_SKIP() << "no X display";
    const std::string cls = testing::UniqueName("QuillmoorInvoke");
    RegisterClass(cls, nullptr, nullptr);
    window_ = CreateWindow(0, cls, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                           [this](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
                             if (HandleInvoke(msg)) {
                               ++invoke_messages_;
                               return 0;
                             }
                             return std::nullopt;
                           });
    ASSERT_NE(window_, nullptr);
    SetInvokeWindow(window_);
  }
  void TearDown() override {
    testing::Pump(50ms);  // leaves no queued callback to the next test
    SetInvokeWindow(nullptr);
    if (window_) DestroyWindow(window_);
    SetOnPanic(nullptr);
  }
  HWND window_ = nullptr;
  int invoke_messages_ = 0;
};

// Ten threads at once, a hundred callbacks each: every callback runs once, on
// this thread, each thread's callbacks in the order it queued them, one message
// per call.
TEST_F(InvokeTest, TenThreadsEachCallbackOnceInOrderOnTheUiThread) {
  constexpr int kThreads = 10, kEach = 100;
  const DWORD ui = GetCurrentThreadId();
  std::map<int, std::vector<int>> ran;
  int off_thread = 0;
  {
    std::latch start(kThreads);
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        for (int i = 0; i < kEach; ++i) {
          Invoke([&, t, i] {
            if (GetCurrentThreadId() != ui) ++off_thread;
            ran[t].push_back(i);
          });
        }
      });
    }
  }
  const auto total = [&] {
    size_t n = 0;
    for (auto& [t, seq] : ran) n += seq.size();
    return n;
  };
  testing::PumpUntil([&] { return total() == kThreads * kEach; }, 10s);
  testing::Pump(50ms);
  EXPECT_EQ(off_thread, 0);
  ASSERT_EQ(ran.size(), static_cast<size_t>(kThreads));
  std::vector<int> want(kEach);
  for (int i = 0; i < kEach; ++i) want[i] = i;
  for (auto& [t, seq] : ran) EXPECT_EQ(seq, want) << "thread " << t;
  EXPECT_EQ(invoke_messages_, kThreads * kEach);
}

// A callback that throws is reported; the callbacks taken with it still run.
// A callback that queues another gets it run by the next message, not lost.
TEST_F(InvokeTest, ThrowingAndReentrantCallbacks) {
  std::vector<std::string> panics;
  SetOnPanic([&](const std::string& fault, const std::string&) { panics.push_back(fault); });
  std::vector<std::string> ran;
  Invoke([&] { ran.push_back("first"); });
  Invoke([&] { throw std::runtime_error("callback failed"); });
  Invoke([&] {
    ran.push_back("third");
    Invoke([&] { ran.push_back("queued by third"); });
  });
  testing::PumpUntil([&] { return ran.size() == 3; }, 5s);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "third", "queued by third"}));
  EXPECT_EQ(panics, std::vector<std::string>{"callback failed"});
}

TEST_F(InvokeTest, HandleInvokeTakesOnlyTheInvokeMessage) {
  bool ran = false;
  Invoke([&] { ran = true; });
  for (UINT other : {UINT(WM_APP), UINT(WM_APP + 2), UINT(WM_USER + 1), UINT(WM_PAINT)}) {
    EXPECT_FALSE(HandleInvoke(other)) << other;
  }
  EXPECT_FALSE(ran);
  EXPECT_TRUE(HandleInvoke(kInvokeMessage));
  EXPECT_TRUE(ran);
  EXPECT_TRUE(HandleInvoke(kInvokeMessage));  // an empty queue: nothing to do
}

}  // namespace
}  // namespace quillmoor::win
