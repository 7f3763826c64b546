// Each end against a hand-driven peer speaking the wire format directly: the
// host's pacing and stream dispatch, the viewer's packet handling.

#include <gtest/gtest.h>

#include <string>

#include "mux/session.h"
#include "platform/synthetic/synthetic.h"
#include "proto/buf_reader.h"
#include "session/host.h"
#include "session/testing/recorder.h"
#include "session/testing/session_pair.h"
#include "session/viewer.h"

namespace quillmoor::session {
namespace {

using testing::HostRunner;
using testing::Recorder;
using testing::SecureLoopback;
using testing::WaitUntil;

base::ByteSpan AsBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A viewer played by hand: the three fixed streams opened over a raw multiplexer.
class RawViewer {
 public:
  explicit RawViewer(std::unique_ptr<base::Stream> conn)
      : mux_(mux::Session::Client(std::move(conn))) {
    ctrl = Open('C');
    input = Open('I');
    video = Open('V');
    video_reader = std::make_unique<proto::BufReader>(*video, 256 * 1024);
  }
  std::shared_ptr<mux::Stream> Open(char kind) {
    auto s = mux_->Open();
    EXPECT_TRUE(s);
    const uint8_t b = static_cast<uint8_t>(kind);
    EXPECT_TRUE(base::WriteAll(**s, base::ByteSpan(&b, 1)));
    return *s;
  }
  void SendLine(const std::string& line) { EXPECT_TRUE(base::WriteAll(*ctrl, AsBytes(line + "\n"))); }
  // Frame packets read within `d`; each acknowledged at once when `ack` is set.
  int CountFrames(base::Duration d, bool ack) {
    int n = 0;
    base::Bytes buf;
    const auto end = base::After(d);
    video->SetReadDeadline(end);
    while (base::Now() < end) {
      auto p = ReadPacket(*video_reader, buf);
      if (!p) break;
      if (p->empty() || (*p)[0] != kFramePacket) continue;
      ++n;
      if (ack) Ack();
    }
    video->SetReadDeadline(base::kNoDeadline);
    return n;
  }
  // True once a frame packet arrives within `d`; acknowledged when `ack` is set.
  bool NextFrame(base::Duration d, bool ack = true) {
    base::Bytes buf;
    video->SetReadDeadline(base::After(d));
    for (;;) {
      auto p = ReadPacket(*video_reader, buf);
      if (!p) break;
      if (p->empty() || (*p)[0] != kFramePacket) continue;
      if (ack) Ack();
      video->SetReadDeadline(base::kNoDeadline);
      return true;
    }
    video->SetReadDeadline(base::kNoDeadline);
    return false;
  }
  void Ack() {
    ++acks_;
    const uint8_t a[4] = {0, 0, 0, static_cast<uint8_t>(acks_)};
    EXPECT_TRUE(base::WriteAll(*video, a));
  }

  std::shared_ptr<mux::Stream> ctrl, input, video;
  std::unique_ptr<proto::BufReader> video_reader;

 private:
  std::unique_ptr<mux::Session> mux_;
  uint32_t acks_ = 0;
};

HostOptions AnimatedHost() {
  HostOptions o;
  o.Platform = platform::synthetic::NewSyntheticHost();
  o.tuning.encoder_workers = 2;
  return o;
}

TEST(HostWireTest, AtMostTwoFramesInFlight) {
  auto pair = SecureLoopback();
  ASSERT_TRUE(pair) << pair.error().Text();
  HostRunner host(std::move(pair->host), AnimatedHost());
  RawViewer v(std::move(pair->viewer));
  // The scene moves on every tick, yet without acknowledgements two packets go
  // out and then nothing; each acknowledgement lets exactly one more through.
  constexpr auto kLong = base::seconds(10);
  constexpr auto kQuiet = base::milliseconds(700);
  ASSERT_TRUE(v.NextFrame(kLong, false));
  ASSERT_TRUE(v.NextFrame(kLong, false));
  EXPECT_EQ(v.CountFrames(kQuiet, false), 0);
  v.Ack();
  EXPECT_TRUE(v.NextFrame(kLong, false));
  EXPECT_EQ(v.CountFrames(kQuiet, false), 0);
  v.Ack();
  v.Ack();
  EXPECT_TRUE(v.NextFrame(kLong, false));
  EXPECT_TRUE(v.NextFrame(kLong, false));
  EXPECT_EQ(v.CountFrames(kQuiet, false), 0);
}

TEST(HostWireTest, SurplusAcknowledgementsBuyNoExtraFrames) {
  auto pair = SecureLoopback();
  ASSERT_TRUE(pair) << pair.error().Text();
  HostOptions o;
  platform::synthetic::SyntheticOptions still;
  still.scene = {.animate = false, .caret = false};
  o.Platform = platform::synthetic::NewSyntheticHost(still);
  o.tuning.encoder_workers = 2;
  HostRunner host(std::move(pair->host), std::move(o));
  RawViewer v(std::move(pair->viewer));
  // At "speed" a still screen sends one complete image per "key" and nothing
  // else (no refinements), so every frame below is one the test asked for.
  v.SendLine(R"({"t":"quality","quality":"speed","screen":0})");
  constexpr auto kLong = base::seconds(10);
  ASSERT_TRUE(v.NextFrame(kLong, true));
  for (int i = 0; i < 20 && v.CountFrames(base::milliseconds(600), true) > 0; ++i) {
  }
  // Nothing is in flight: these acknowledge nothing.
  for (int i = 0; i < 5; ++i) v.Ack();
  EXPECT_EQ(v.CountFrames(base::milliseconds(300), false), 0);
  const std::string key = R"({"t":"key","screen":0})";
  v.SendLine(key);
  ASSERT_TRUE(v.NextFrame(kLong, false));
  v.SendLine(key);
  ASSERT_TRUE(v.NextFrame(kLong, false));
  v.SendLine(key);
  EXPECT_EQ(v.CountFrames(base::seconds(1), false), 0);
  v.Ack();
  EXPECT_TRUE(v.NextFrame(kLong, false));
}

TEST(HostWireTest, FrameRateCapFollowsFpsMessage) {
  auto pair = SecureLoopback();
  ASSERT_TRUE(pair) << pair.error().Text();
  HostRunner host(std::move(pair->host), AnimatedHost());
  RawViewer v(std::move(pair->viewer));
  v.SendLine(R"({"t":"fps","fps":4,"screen":0})");
  v.CountFrames(base::milliseconds(500), true);  // the change has landed by now
  // At 4 frames a second, 1.5 s hold at most 7 packets (one may be a refinement
  // that the cap does not pace, but the animated scene leaves no idle pass).
  const int n = v.CountFrames(base::milliseconds(1500), true);
  EXPECT_LE(n, 7);
  EXPECT_GE(n, 2);
}

TEST(HostWireTest, UnknownStreamKindClosesOnlyThatStream) {
  auto pair = SecureLoopback();
  ASSERT_TRUE(pair) << pair.error().Text();
  HostRunner host(std::move(pair->host), AnimatedHost());
  RawViewer v(std::move(pair->viewer));
  for (char kind : {'Z', 'F', 'X'}) {
    auto s = v.Open(kind);
    uint8_t b;
    s->SetReadDeadline(base::After(base::seconds(5)));
    auto r = s->Read(base::MutableByteSpan(&b, 1));
    ASSERT_FALSE(r) << kind;
    EXPECT_TRUE(r.error().Is(base::ErrEOF)) << kind << ": " << r.error().Text();
  }
  // Arbitrary bytes on the input stream are just events of any type.
  base::Bytes noise(4003);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 7919 >> 3);
  ASSERT_TRUE(base::WriteAll(*v.input, noise));
  // Garbage on the control stream is skipped; the session goes on.
  v.SendLine("isto não é json");
  v.SendLine(R"({"t":"fps","fps":"muitos"})");
  v.SendLine(R"({"t":"desconhecida","screen":0})");
  EXPECT_TRUE(v.NextFrame(base::seconds(10)));
  v.SendLine(R"({"t":"bye","screen":0})");
  EXPECT_EQ(host.Wait(base::seconds(5)), kReasonTechnician);
}

// A host played by hand: accepts the viewer's three streams over a raw multiplexer.
struct RawHost {
  explicit RawHost(std::unique_ptr<base::Stream> conn) : mux(mux::Session::Server(std::move(conn))) {}
  void AcceptFixed() {
    for (auto* slot : {&ctrl, &input, &video}) {
      auto s = mux->Accept(base::After(base::seconds(5)));
      ASSERT_TRUE(s);
      uint8_t kind = 0;
      ASSERT_TRUE(base::ReadFull(**s, base::MutableByteSpan(&kind, 1)));
      kinds += static_cast<char>(kind);
      *slot = *s;
    }
    ctrl_reader = std::make_unique<proto::BufReader>(*ctrl, 65536);
  }
  void SendLine(const std::string& line) { EXPECT_TRUE(base::WriteAll(*ctrl, AsBytes(line + "\n"))); }
  // The viewer's next control line, within 5 s.
  base::Result<std::string> ReadCtrlLine() {
    ctrl->SetReadDeadline(base::After(base::seconds(5)));
    return ctrl_reader->ReadLine(1 << 20);
  }
  std::unique_ptr<mux::Session> mux;
  std::shared_ptr<mux::Stream> ctrl, input, video;
  std::unique_ptr<proto::BufReader> ctrl_reader;
  std::string kinds;
};

// A viewer on one end of a secure loopback pair and a RawHost on the other that
// has accepted the viewer's three streams. Open it through ASSERT_NO_FATAL_FAILURE.
struct ViewerAndRawHost {
  void Open() {
    auto pair = SecureLoopback();
    ASSERT_TRUE(pair) << pair.error().Text();
    host = std::make_unique<RawHost>(std::move(pair->host));
    auto v = NewViewer(std::move(pair->viewer), rec.Callbacks());
    ASSERT_TRUE(v);
    viewer = std::move(*v);
    ASSERT_NO_FATAL_FAILURE(host->AcceptFixed());
  }
  // In this order so that the viewer, which reports to `rec`, ends first.
  std::unique_ptr<RawHost> host;
  Recorder rec;
  std::unique_ptr<Viewer> viewer;
};

TEST(ViewerWireTest, BadFrameIsAcknowledgedAndAsksForAKeyFrame) {
  ViewerAndRawHost s;
  ASSERT_NO_FATAL_FAILURE(s.Open());
  RawHost& host = *s.host;
  EXPECT_EQ(host.kinds, "CIV");

  const uint8_t short_pointer[] = {'P', 1, 2, 0, 0x12};
  const uint8_t pointer[] = {'P', 1, 3, 0, 0x80, 0x00, 0xff, 0xff};
  const uint8_t unknown[] = {'Q', 9, 9};
  const uint8_t bad_frame[] = {'T', 0xff, 0xff, 0xff, 0xff, 0, 1};
  for (base::ByteSpan p : {base::ByteSpan(short_pointer), base::ByteSpan(), base::ByteSpan(unknown),
                           base::ByteSpan(pointer), base::ByteSpan(bad_frame)}) {
    ASSERT_TRUE(WritePacket(*host.video, p));
  }
  uint8_t ack[4];
  host.video->SetReadDeadline(base::After(base::seconds(5)));
  ASSERT_TRUE(base::ReadFull(*host.video, ack));
  EXPECT_EQ(ack[0] << 24 | ack[1] << 16 | ack[2] << 8 | ack[3], 1);
  auto line = host.ReadCtrlLine();
  ASSERT_TRUE(line);
  EXPECT_EQ(DecodeCtrl(*line)->T, "key");
  s.rec.With([](Recorder& r) {
    EXPECT_EQ(r.frames, 0);
    EXPECT_EQ(r.pointers, (std::vector<Pointer>{{.X = 0x8000, .Y = 0xffff, .Visible = true, .Shape = 3}}));
  });
}

struct ViewerByeCase {
  std::string line;
  std::string reason;
};

TEST(ViewerWireTest, ByeFromHostEndsWithItsReason) {
  const ViewerByeCase cases[] = {
      {R"({"t":"bye","screen":0,"reason":"x"})", "x"},
      {R"({"t":"bye","screen":0})", kReasonOtherSide},
  };
  for (const auto& c : cases) {
    ViewerAndRawHost s;
    ASSERT_NO_FATAL_FAILURE(s.Open());
    s.host->SendLine(R"({"t":"clipremote","screen":0})");  // no paths: nothing
    s.host->SendLine("{{{");
    s.host->SendLine(c.line);
    ASSERT_TRUE(WaitUntil([&] { return s.rec.With([](Recorder& r) { return !r.closes.empty(); }); }));
    s.rec.With([&](Recorder& r) {
      EXPECT_EQ(r.closes, std::vector<std::string>{c.reason});
      EXPECT_TRUE(r.remote_files.empty());
    });
    EXPECT_TRUE(s.viewer->Closed());
    s.viewer->MouseMove(1, 1);  // dropped, no crash
  }
}

TEST(ViewerWireTest, CloseThenConnectionDropReportsClosedHere) {
  ViewerAndRawHost s;
  ASSERT_NO_FATAL_FAILURE(s.Open());
  s.viewer->Close();
  auto line = s.host->ReadCtrlLine();
  ASSERT_TRUE(line);
  EXPECT_EQ(DecodeCtrl(*line)->Reason, kReasonTechnician);
  s.host->mux->Close();  // the host drops the connection inside the grace period
  ASSERT_TRUE(WaitUntil([&] { return s.rec.With([](Recorder& r) { return !r.closes.empty(); }); }));
  std::this_thread::sleep_for(base::milliseconds(300));
  s.rec.With([](Recorder& r) { EXPECT_EQ(r.closes, std::vector<std::string>{kReasonClosedHere}); });
}

TEST(ViewerWireTest, NewViewerFailsWhenTheConnectionIsGone) {
  auto pair = SecureLoopback();
  ASSERT_TRUE(pair) << pair.error().Text();
  pair->viewer->Close();
  Recorder rec;
  auto viewer = NewViewer(std::move(pair->viewer), rec.Callbacks());
  // The loss may be seen while opening (an error) or just after (the end).
  if (viewer) {
    ASSERT_TRUE(WaitUntil([&] { return rec.With([](Recorder& r) { return !r.closes.empty(); }); }));
    rec.With([](Recorder& r) { EXPECT_EQ(r.closes, std::vector<std::string>{kReasonConnection}); });
  }
}

}  // namespace
}  // namespace quillmoor::session
