// A real viewer session over a secure loopback connection, wired to a window as the
// UI would: frame callbacks coalesced into repaints on the UI thread, and the viewer
// destroyed by the background closer after its window has gone.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/background_closer.h"
#include "base/coalescer.h"
#include "base/testing/invoke_queue.h"
#include "platform/synthetic/synthetic.h"
#include "session/frame_damage.h"
#include "session/testing/session_pair.h"
#include "session/viewer.h"

namespace quillmoor::session {
namespace {

using namespace std::chrono_literals;

TEST(ViewerHandOffTest, RepaintsAreCoalescedAndTheViewerClosesOffTheUiThread) {
  auto pair = testing::SecureLoopback();
  ASSERT_TRUE(pair) << pair.error().Text();
  HostOptions o;
  o.Platform = platform::synthetic::NewSyntheticHost();  // an animated screen
  testing::HostRunner host(std::move(pair->host), std::move(o));

  base::testing::InvokeQueue ui;  // this thread plays the UI thread
  std::vector<FrameDamage> repaints;
  auto window = std::make_unique<base::Coalescer<FrameDamage>>(
      ui.Invoke(), FrameDamage::Merge, [&](FrameDamage d) { repaints.push_back(d); });

  auto closed = std::make_shared<std::promise<std::thread::id>>();
  ViewerCallbacks cb;
  cb.OnFrame = [post = window->Poster()](const std::vector<codec::Rect>& rects, bool resized) {
    post(FrameDamage::From(rects, resized));
  };
  cb.OnClose = [closed](const std::string&) { closed->set_value(std::this_thread::get_id()); };
  auto viewer = NewViewer(std::move(pair->viewer), cb);
  ASSERT_TRUE(viewer) << viewer.error().Text();

  // The UI loop, until a few repaints have come (bounded in time).
  for (auto end = base::After(20s); repaints.size() < 3 && base::Now() < end;) {
    if (ui.Pump() == 0) std::this_thread::sleep_for(2ms);
  }
  ASSERT_GE(repaints.size(), 3u);
  EXPECT_TRUE(repaints.front().resized);  // the first picture sets the size
  for (const FrameDamage& d : repaints) EXPECT_FALSE(d.Empty());

  // The window goes first; the session's tasks still post while the viewer closes.
  window.reset();
  base::BackgroundCloser closer;
  closer.Dispose(std::move(*viewer));
  auto on = closed->get_future();
  ASSERT_EQ(on.wait_for(20s), std::future_status::ready);
  EXPECT_NE(on.get(), std::this_thread::get_id());
  EXPECT_TRUE(closer.Finish(20s));
  const size_t shown = repaints.size();
  ui.Pump();
  EXPECT_EQ(repaints.size(), shown);  // nothing reaches a window that has gone
}

}  // namespace
}  // namespace quillmoor::session
