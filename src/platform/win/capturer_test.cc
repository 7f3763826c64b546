/*
 * Tests WinCapturer and ListScreens against a live display, with a test window drawn at a known
 * place so that a capture can be checked pixel by pixel: a red left half, a green right half and a
 * blue square near the top-left corner. The fixture tests need the window, and CaptureWindow polls
 * Capture until the square shows before content is checked. The capturer's mode and
 * duplication-attempt count are reached through a static_cast of what NewCapturer returns. Tests
 * about retries skip themselves where duplication opens, since those rules only run on the GDI
 * path.
 */
#include "platform/win/capturer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "platform/win/duplication.h"
#include "platform/win/screens.h"
#include "platform/win/test_window.h"

namespace quillmoor::platform::win {
namespace {

using std::chrono::milliseconds;
using testing::TestWindow;

// The test window's place and size; the pixel checks use kWinX and kWinY plus an offset directly
// as frame coordinates.
constexpr int kWinX = 100, kWinY = 120, kWinW = 200, kWinH = 100;

// Channels in the frame's byte order, blue first, so Bgr{255, 0, 0} is pure blue and Bgr{0, 0,
// 255} pure red.
struct Bgr {
  int b, g, r;
  friend bool operator==(const Bgr&, const Bgr&) = default;
};

// Reads at byte offset y * Stride + x * 4 and ignores the fourth byte; for x = 115 and y = 135 on
// a frame with Stride 4096 that is 552960 + 460 = 553420. There is no bounds check, so callers
// pass points inside the window.
Bgr PixelAt(const codec::Frame& f, int x, int y) {
  const uint8_t* p = f.Pix.data() + std::size_t(y) * f.Stride + std::size_t(x) * 4;
  return {p[0], p[1], p[2]};
}

class CapturerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::HaveDisplay()) << "no X display: run under Xvfb with DISPLAY set";
    window_ = std::make_unique<TestWindow>(kWinX, kWinY, kWinW, kWinH);
    ASSERT_TRUE(window_->Ok()) << "the test window could not be created";
  }
  std::unique_ptr<TestWindow> window_;
};

// Captures until the test window's picture shows (it paints asynchronously).
std::optional<codec::Frame> CaptureWindow(Capturer& c) {
  // Up to 100 rounds of a 50 ms wait plus a 20 ms sleep, so it gives up after about 7 s; a failed
  // capture, such as one with no new frame yet, is simply tried again.
  for (int i = 0; i < 100; ++i) {
    auto f = c.Capture(milliseconds(50));
    // Only a point 15 px into the window is checked; it lies in the blue square, so frames taken
    // before the window painted are skipped.
    if (f && PixelAt(*f, kWinX + 15, kWinY + 15) == Bgr{255, 0, 0}) return *f;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return std::nullopt;
}

TEST_F(CapturerTest, PrimaryScreenPictureShowsTheWindow) {
  auto c = NewCapturer();
  ASSERT_TRUE(c) << c.error().Text();
  const Screen s = (*c)->Current();
  // NewCapturer takes the flagged primary screen, or the first when none is flagged, so the screen
  // is either primary or the only one.
  EXPECT_TRUE(s.Primary || ListScreens().size() == 1);
  auto f = CaptureWindow(**c);
  ASSERT_TRUE(f) << "the window's blue square never appeared in a capture";
  EXPECT_EQ(f->W, s.W);
  EXPECT_EQ(f->H, s.H);
  // Exactly four bytes a pixel with no row padding, and the buffer holds Stride * H bytes.
  EXPECT_EQ(f->Stride, 4 * s.W);
  EXPECT_EQ(f->Pix.size(), std::size_t(f->Stride) * f->H);
  EXPECT_FALSE(f->Dirty.has_value()) << "a GDI picture is complete";
  EXPECT_EQ(PixelAt(*f, kWinX + 5, kWinY + 50), (Bgr{0, 0, 255}));            // red half
  EXPECT_EQ(PixelAt(*f, kWinX + kWinW - 5, kWinY + 50), (Bgr{0, 255, 0}));    // green half
  // Offsets 29 and 30 lie on either side of the square's edge, so a capture shifted or scaled by
  // one pixel fails here.
  EXPECT_EQ(PixelAt(*f, kWinX + 29, kWinY + 29), (Bgr{255, 0, 0}));           // square corner
  EXPECT_EQ(PixelAt(*f, kWinX + 30, kWinY + 30), (Bgr{0, 0, 255}));           // just outside
}

TEST_F(CapturerTest, FallsBackToGdiWhenDuplicationDoesNotOpen) {
  auto c = NewCapturer();
  ASSERT_TRUE(c);
  auto* wc = static_cast<WinCapturer*>(c->get());
  // A second, independent attempt tells whether duplication works on this machine, which is what
  // the capturer's mode must match.
  auto dup = Duplication::Open(wc->Current());
  EXPECT_EQ(wc->UsingGDI(), !dup);
  // Opening the capturer tries duplication exactly once, whatever the outcome.
  EXPECT_EQ(wc->DuplicationAttempts(), 1);
  if (!dup) {
    std::printf("duplication unavailable here: %s\n", dup.error().Text().c_str());
  }
}

TEST_F(CapturerTest, GdiModeRetriesDuplicationAfterTheIntervalOnly) {
  CapturerOptions never;
  // Both retry intervals at one minute, so no retry can fall inside the three captures below.
  never.dxgi_retry = {std::chrono::minutes(1), std::chrono::minutes(1)};
  auto idle = NewCapturer(never);
  ASSERT_TRUE(idle);
  auto* wi = static_cast<WinCapturer*>(idle->get());
  if (!wi->UsingGDI()) GTEST_SKIP() << "duplication works here; the GDI fallback is not in use";
  for (int i = 0; i < 3; ++i) (void)wi->Capture(milliseconds(50));
  EXPECT_EQ(wi->DuplicationAttempts(), 1) << "no retry before the interval";
  idle->reset();

  // An attempt takes a while under Wine, so the interval here is generous. The
  // same interval for every kind of failure: this is about the timer.
  CapturerOptions opts;
  // The 1100 ms sleep below outlasts this by 100 ms, so the next Capture is due exactly one retry.
  opts.dxgi_retry = {milliseconds(1000), milliseconds(1000)};
  auto c = NewCapturer(opts);
  ASSERT_TRUE(c);
  auto* wc = static_cast<WinCapturer*>(c->get());
  ASSERT_TRUE(CaptureWindow(*wc));
  std::this_thread::sleep_for(milliseconds(1100));
  const int before = wc->DuplicationAttempts();
  auto f = wc->Capture(milliseconds(50));
  EXPECT_EQ(wc->DuplicationAttempts(), before + 1) << "a retry once the interval passed";
  // Duplication still fails, so the capturer stays on GDI and the same Capture still returns a
  // picture of the window.
  EXPECT_TRUE(wc->UsingGDI());
  ASSERT_TRUE(f) << f.error().Text();
  EXPECT_EQ(PixelAt(*f, kWinX + 15, kWinY + 15), (Bgr{255, 0, 0}));
}

// Each attempt to open the duplication stalls the picture (about 0.4 s under
// Wine), so a failure saying it is not supported here (E_NOTIMPL under Wine) is
// not retried every 5 s; any other failure is.
TEST_F(CapturerTest, GdiModeDoesNotRetryWhatIsNotSupportedEveryFewSeconds) {
  auto c = NewCapturer();  // the host's intervals
  ASSERT_TRUE(c);
  auto* wc = static_cast<WinCapturer*>(c->get());
  if (!wc->UsingGDI()) GTEST_SKIP() << "duplication works here; the GDI fallback is not in use";
  HRESULT why = S_OK;
  // A fresh attempt supplies the failure's HRESULT; if it opens, the failure was passing and the
  // retry rule cannot be checked.
  if (Duplication::Open(wc->Current(), &why)) GTEST_SKIP() << "duplication opened at a second try";
  // Whether the failure counts as unsupported decides which retry interval applies and so what the
  // final check expects.
  const bool unsupported = DuplicationUnsupported(static_cast<uint32_t>(why));
  ASSERT_TRUE(CaptureWindow(*wc));
  const int attempts = wc->DuplicationAttempts();

  // About 7 s of captures as the host makes them.
  const auto until = base::Now() + milliseconds(7000);
  base::Duration slowest{};
  int pictures = 0;
  // The 1000-iteration cap bounds the loop should Capture return at once; otherwise the clock ends
  // it.
  for (int i = 0; i < 1000 && base::Now() < until; ++i) {
    const auto t0 = base::Now();
    pictures += wc->Capture(milliseconds(50)).has_value();
    // The slowest single Capture shows the stall a retry adds; it is printed, not checked.
    slowest = std::max(slowest, base::Now() - t0);
  }
  std::printf("duplication fails with %s; 7 s on GDI: %d pictures, %d attempts, "
              "slowest Capture %.1f ms\n",
              HexResult(why).c_str(), pictures, wc->DuplicationAttempts(),
              std::chrono::duration<double, std::milli>(slowest).count());
  EXPECT_GT(pictures, 0);
  EXPECT_TRUE(wc->UsingGDI());
  // Seven seconds outlasts the short interval but not the long one: an unsupported failure leaves
  // the count at the opening attempt, while any other adds at least one retry.
  if (unsupported) {
    EXPECT_EQ(wc->DuplicationAttempts(), 1) << "retried what is not supported";
  } else {
    EXPECT_GT(wc->DuplicationAttempts(), attempts) << "a failure that may pass is retried";
  }
}

TEST_F(CapturerTest, ShortWaitRightAfterAGrabGivesNoNewFrame) {
  CapturerOptions opts;
  // Room for a loaded machine, where one grab of a large screen under Wine takes
  // several hundred milliseconds (the interval runs from the grab's start).
  opts.gdi_interval = milliseconds(2000);
  auto c = NewCapturer(opts);
  ASSERT_TRUE(c);
  if (!static_cast<WinCapturer*>(c->get())->UsingGDI()) GTEST_SKIP() << "not in GDI mode";
  ASSERT_TRUE((*c)->Capture(milliseconds(50)));
  const auto start = base::Now();
  // The first Capture grabbed and started the 2000 ms interval, so a 10 ms wait ends well before
  // the next grab is allowed.
  auto second = (*c)->Capture(milliseconds(10));
  const auto took = base::Now() - start;
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().Is(ErrNoNewFrame));
  // 9 rather than 10 leaves a millisecond for clock rounding.
  EXPECT_GE(took, milliseconds(9)) << "the wait is slept, not skipped";
  // A wait longer than the remaining interval sleeps it out and grabs.
  EXPECT_TRUE((*c)->Capture(milliseconds(2500)));
}

TEST_F(CapturerTest, SelectOutsideTheListFailsAndKeepsCapturing) {
  auto c = NewCapturer();
  ASSERT_TRUE(c);
  const int n = static_cast<int>(ListScreens().size());
  // n is one past the last index; -1 and n + 5 cover both sides of the range.
  for (int bad : {n, -1, n + 5}) {
    auto st = (*c)->Select(bad);
    ASSERT_FALSE(st) << bad;
    EXPECT_EQ(st.error().Text(), "monitor inválido");
  }
  EXPECT_TRUE(CaptureWindow(**c)) << "the open capture survives a refused Select";
  ASSERT_TRUE((*c)->Select(0));
  EXPECT_EQ((*c)->Current().Index, 0);
  EXPECT_TRUE((*c)->Capture(milliseconds(100)));
}

TEST_F(CapturerTest, CursorRelativeToTheScreenAndHiddenOutsideIt) {
  // Puts the cursor at (140, 160), inside the test window.
  ASSERT_TRUE(SetCursorPos(kWinX + 40, kWinY + 40));
  const Screen real = ListScreens().at(0);
  // A screen that covers the cursor, and one to its right that does not.
  WinCapturer inside({Screen{0, real.X + 10, real.Y + 20, 400, 400, true, ""}}, 0, {});
  WinCapturer outside({Screen{0, real.X + 1000, real.Y, 200, 200, false, ""}}, 0, {});
  const CursorState in = inside.Cursor();
  // The position is the cursor minus the screen's origin: 140 - 10 = 130 when real.X is 0.
  EXPECT_EQ(in.X, kWinX + 40 - 10);
  EXPECT_EQ(in.Y, kWinY + 40 - 20);
  const CursorState out = outside.Cursor();
  EXPECT_FALSE(out.Visible);
  // Off the screen the position is still given, not clamped: 140 - 1000 = -860 when real.X is 0.
  EXPECT_EQ(out.X, kWinX + 40 - 1000);
  EXPECT_EQ(out.Shape, in.Shape) << "the shape stays when off the screen";
}

TEST(ScreensTest, ListHasOnePrimaryWithTheScreenSize) {
  ASSERT_TRUE(testing::HaveDisplay()) << "no X display: run under Xvfb with DISPLAY set";
  const auto screens = ListScreens();
  ASSERT_FALSE(screens.empty());
  // The list starts at index 0, exactly one entry is primary, and only that entry is compared with
  // the system's primary-screen size.
  EXPECT_EQ(screens[0].Index, 0);
  int primaries = 0;
  for (const Screen& s : screens) {
    primaries += s.Primary;
    if (s.Primary) {
      EXPECT_EQ(s.W, GetSystemMetrics(SM_CXSCREEN));
      EXPECT_EQ(s.H, GetSystemMetrics(SM_CYSCREEN));
      EXPECT_FALSE(s.Name.empty());
    }
  }
  EXPECT_EQ(primaries, 1);
}

}  // namespace
}  // namespace quillmoor::platform::win
