// The multiplexer at the frame level: a test peer reads and writes raw frames on
// the other end of a loopback TCP connection.

#include "mux/session.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>

#include "base/testing/loopback_pair.h"

namespace quillmoor::mux {
namespace {

using base::Bytes;
using base::milliseconds;
using base::seconds;

// Equal to the default max_stream_window, which Quick() leaves unchanged.
constexpr uint32_t kMax = 4 * 1024 * 1024;
// What a SYN or ACK adds to reach kMax: 4,194,304 − 262,144 = 3,932,160 bytes.
constexpr uint32_t kRaise = kMax - kInitialWindow;

// A decoded header plus, for data frames only, the payload.
struct Frame {
  FrameHeader h;
  Bytes payload;
};

// The other end of the connection, speaking raw frames.
class RawPeer {
 public:
  explicit RawPeer(std::unique_ptr<base::TcpConn> conn) : conn_(std::move(conn)) {}

  // Header and payload go out as separate writes, so the session must reassemble frames from the
  // byte stream. A failing ASSERT here returns from this helper only, not from the test.
  void Send(const FrameHeader& h, const Bytes& payload = {}) {
    const auto head = EncodeHeader(h);
    ASSERT_TRUE(base::WriteAll(*conn_, head));
    if (!payload.empty()) {
      ASSERT_TRUE(base::WriteAll(*conn_, payload));
    }
  }
  // Unframed bytes, for malformed or cut headers.
  void SendRaw(const Bytes& b) { ASSERT_TRUE(base::WriteAll(*conn_, b)); }

  // The next frame, or nullopt when none arrives within `wait` or the connection ended.
  std::optional<Frame> Next(base::Duration wait = seconds(5)) {
    // One deadline covers the whole frame, header and payload alike.
    conn_->SetReadDeadline(base::After(wait));
    Bytes head(kHeaderSize);
    if (!base::ReadFull(*conn_, head)) return std::nullopt;
    auto h = DecodeHeader(head);
    // An undecodable header counts as no frame.
    if (!h) return std::nullopt;
    Frame f{*h, {}};
    // For other frame types the length field holds a value (window raise, ping ID, go-away code),
    // not a payload size, so nothing more is read.
    if (h->type == FrameType::kData) {
      f.payload.resize(h->length);
      if (!base::ReadFull(*conn_, f.payload)) return std::nullopt;
    }
    return f;
  }

  // The next frame must be `want` (payload not compared).
  void Expect(const FrameHeader& want, base::Duration wait = seconds(5)) {
    auto f = Next(wait);
    ASSERT_TRUE(f) << "no frame";
    EXPECT_EQ(f->h, want) << "type " << int(f->h.type) << " flags " << f->h.flags << " stream "
                          << f->h.stream << " length " << f->h.length;
  }

  // Reads data frames of `stream` until `bytes` arrived; returns the bytes.
  Bytes ReadData(uint32_t stream, size_t bytes) {
    Bytes out;
    // Stops early when Next gives up, so callers compare the returned size to detect a stall.
    // Every frame read meanwhile must be data of this stream.
    while (out.size() < bytes) {
      auto f = Next();
      if (!f) break;
      EXPECT_EQ(f->h.type, FrameType::kData);
      EXPECT_EQ(f->h.stream, stream);
      out.insert(out.end(), f->payload.begin(), f->payload.end());
    }
    return out;
  }

  // True when the connection reached its end (EOF or error) within `wait`.
  bool Ended(base::Duration wait = seconds(5)) {
    // Bytes still arriving are read and dropped until the connection ends or the deadline passes.
    conn_->SetReadDeadline(base::After(wait));
    uint8_t b;
    while (true) {
      auto r = conn_->Read({&b, 1});
      // Any error other than the deadline, EOF included, means the connection ended.
      if (!r) return !r.error().Is(base::ErrTimeout);
    }
  }

  base::TcpConn& conn() { return *conn_; }

 private:
  std::unique_ptr<base::TcpConn> conn_;
};

// Keep-alive is off so that no ping frames land between the frames a test expects.
Options Quick() {
  Options o;
  o.keepalive = false;  // tests that want pings turn them on
  return o;
}

struct Rig {
  std::unique_ptr<Session> session;
  std::unique_ptr<RawPeer> peer;
};

// session_is_client picks which end of the loopback pair the Session gets; the raw peer always
// takes the other end.
Rig MakeRig(bool session_is_client, const Options& opts = Quick()) {
  auto pair = base::LoopbackPair();
  EXPECT_TRUE(pair) << pair.error().Text();
  if (!pair) return {};
  Rig rig;
  if (session_is_client) {
    rig.session = Session::Client(std::move(pair->client), opts);
    rig.peer = std::make_unique<RawPeer>(std::move(pair->server));
  } else {
    rig.session = Session::Server(std::move(pair->server), opts);
    rig.peer = std::make_unique<RawPeer>(std::move(pair->client));
  }
  return rig;
}

// The peer opens `id` without raising its window; the session accepts it.
std::shared_ptr<Stream> PeerOpens(Rig& rig, uint32_t id) {
  // Length 0 grants only kInitialWindow, so the session's writes on this stream stop after 262,144
  // bytes unless the peer sends an update.
  rig.peer->Send({FrameType::kWindowUpdate, kFlagSyn, id, 0});
  auto s = rig.session->Accept(base::After(seconds(5)));
  EXPECT_TRUE(s) << s.error().Text();
  if (!s) return nullptr;
  // The session's ACK carries its own raise, so the peer may send up to kMax on this stream.
  rig.peer->Expect({FrameType::kWindowUpdate, kFlagAck, id, kRaise});
  return *s;
}

// Also false when the session has not ended within five seconds.
bool EndedWith(Session& s, const base::Error& want) {
  if (!s.WaitClosed(base::After(seconds(5)))) return false;
  auto reason = s.Reason();
  return reason && reason->Is(want);
}

// The session drops a finished stream right after the stream saw its last frame.
bool NoStreamsLeft(Session& s) {
  const auto deadline = base::After(seconds(5));
  while (s.NumStreams() != 0 && base::Now() < deadline) std::this_thread::sleep_for(milliseconds(1));
  return s.NumStreams() == 0;
}

TEST(MuxFramesTest, OpenSendsSynWithTheWindowRaiseOnOddIds) {
  auto rig = MakeRig(true);
  // Client IDs start at 1 and grow by 2 per open.
  for (uint32_t id : {1u, 3u, 5u}) {
    auto s = rig.session->Open();
    ASSERT_TRUE(s) << s.error().Text();
    EXPECT_EQ((*s)->id(), id);
    // Open has already returned, so the SYN with its raise is on the wire before any ACK from the
    // peer.
    rig.peer->Expect({FrameType::kWindowUpdate, kFlagSyn, id, kRaise});
  }
}

TEST(MuxFramesTest, AcceptAnswersWithAckAndDataFlowsBothWays) {
  auto rig = MakeRig(false);
  auto s = PeerOpens(rig, 1);
  ASSERT_TRUE(s);
  rig.peer->Send({FrameType::kData, 0, 1, 3}, {'a', 'b', 'c'});
  Bytes got(3);
  // ReadFull waits until all three bytes are in.
  ASSERT_TRUE(base::ReadFull(*s, got));
  EXPECT_EQ(got, Bytes({'a', 'b', 'c'}));
  ASSERT_TRUE(base::WriteAll(*s, Bytes{'x', 'y'}));
  EXPECT_EQ(rig.peer->ReadData(1, 2), Bytes({'x', 'y'}));
}

TEST(MuxFramesTest, WriterStopsAtAnExhaustedWindowAndGoesOnAfterAnUpdate) {
  auto rig = MakeRig(false);
  auto s = PeerOpens(rig, 1);  // the peer never raised: 256 KiB to send
  ASSERT_TRUE(s);
  // 100 KiB beyond the initial window, so the write must pause after 262,144 bytes.
  const size_t total = kInitialWindow + 100 * 1024;
  auto writer = std::async(std::launch::async, [&] { return s->Write(Bytes(total, 7)); });
  EXPECT_EQ(rig.peer->ReadData(1, kInitialWindow).size(), kInitialWindow);
  // 300 ms without a frame after the first window shows the writer held back.
  EXPECT_FALSE(rig.peer->Next(milliseconds(300))) << "wrote beyond the window";
  // The write is still blocked, not failed.
  EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  // A raise of exactly the missing 100 KiB lets the rest through, and Write returns the full
  // count.
  rig.peer->Send({FrameType::kWindowUpdate, 0, 1, 100 * 1024});
  EXPECT_EQ(rig.peer->ReadData(1, 100 * 1024).size(), 100u * 1024);
  auto w = writer.get();
  ASSERT_TRUE(w) << w.error().Text();
  EXPECT_EQ(*w, total);
}

// Rule 6 seen from the wire: one update per 2 MiB read, none before.
TEST(MuxFramesTest, WindowUpdateOnlyAfterHalfTheWindowIsRead) {
  auto rig = MakeRig(false);
  auto s = PeerOpens(rig, 1);
  ASSERT_TRUE(s);
  // One frame filling the entire 4 MiB window the ACK granted.
  rig.peer->Send({FrameType::kData, 0, 1, kMax}, Bytes(kMax, 1));
  // 2,097,151 bytes, one short of half the window: reading them must not trigger an update.
  Bytes part(kMax / 2 - 1);
  ASSERT_TRUE(base::ReadFull(*s, part));
  EXPECT_FALSE(rig.peer->Next(milliseconds(200)));
  Bytes one(1);
  ASSERT_TRUE(base::ReadFull(*s, one));
  // The byte that reaches half the window triggers one update of 2,097,152, the bytes read so far.
  rig.peer->Expect({FrameType::kWindowUpdate, 0, 1, kMax / 2});
}

TEST(MuxFramesTest, DataBeyondTheWindowEndsTheSessionWithGoAwayProtocol) {
  auto rig = MakeRig(false);
  auto s = PeerOpens(rig, 1);
  ASSERT_TRUE(s);
  rig.peer->Send({FrameType::kData, 0, 1, kMax}, Bytes(kMax, 1));
  // Nothing was read in between, so this one byte exceeds the 4 MiB window.
  rig.peer->Send({FrameType::kData, 0, 1, 1}, Bytes(1, 2));
  // A go-away uses stream 0 and carries its code in the length field.
  rig.peer->Expect({FrameType::kGoAway, 0, 0, kGoAwayProtocol});
  EXPECT_TRUE(EndedWith(*rig.session, ErrRecvWindowExceeded));
  // After the go-away the session closes its connection.
  EXPECT_TRUE(rig.peer->Ended());
}

TEST(MuxFramesTest, ProtocolErrorsSendGoAwayProtocol) {
  // Each case lists the frames the peer sends and the error the session must end with. The second
  // FIN repeats one the stream already had.
  struct Case {
    const char* name;
    std::vector<FrameHeader> frames;
    const base::Error* reason;
  } cases[] = {
      {"duplicate SYN",
       {{FrameType::kWindowUpdate, kFlagSyn, 1, 0}, {FrameType::kWindowUpdate, kFlagSyn, 1, 0}},
       &ErrDuplicateStream},
      {"second FIN",
       {{FrameType::kWindowUpdate, kFlagSyn, 1, 0},
        {FrameType::kWindowUpdate, kFlagFin, 1, 0},
        {FrameType::kWindowUpdate, kFlagFin, 1, 0}},
       &ErrUnexpectedFlag},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh rig per case, since every case ends its session.
    auto rig = MakeRig(false);
    for (const auto& f : c.frames) rig.peer->Send(f);
    rig.peer->Expect({FrameType::kGoAway, 0, 0, kGoAwayProtocol});
    EXPECT_TRUE(EndedWith(*rig.session, *c.reason)) << rig.session->Reason()->Text();
    EXPECT_TRUE(rig.peer->Ended());
  }
}

TEST(MuxFramesTest, BadHeadersAndGoAwaysEndTheSession) {
  // Each wire is raw header bytes: byte 0 is the version, byte 1 the type, bytes 4 to 7 the stream
  // ID and bytes 8 to 11 the length. The go-away cases carry their code in the last byte.
  struct Case {
    const char* name;
    Bytes wire;
    const base::Error* reason;
  } cases[] = {
      {"version 1", {1, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, &ErrInvalidVersion},
      {"type 4", {0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, &ErrInvalidMsgType},
      {"go-away 1", {0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, &ErrRemoteProtocol},
      {"go-away 2", {0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, &ErrRemoteInternal},
      {"go-away 9", {0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}, &ErrUnexpectedGoAway},
      {"cut header", {0, 1, 0}, &base::ErrUnexpectedEOF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rig = MakeRig(true);
    rig.peer->SendRaw(c.wire);
    // Only three header bytes arrive, and closing the peer's write side turns the wait for the
    // rest into an unexpected EOF.
    if (c.reason->Is(base::ErrUnexpectedEOF)) rig.peer->conn().CloseWrite();
    EXPECT_TRUE(EndedWith(*rig.session, *c.reason)) << rig.session->Reason()->Text();
    EXPECT_TRUE(rig.peer->Ended());
    // Whatever the reason, an ended session refuses opens with ErrSessionShutdown.
    auto open = rig.session->Open();
    ASSERT_FALSE(open);
    EXPECT_TRUE(open.error().Is(ErrSessionShutdown));
  }
}

TEST(MuxFramesTest, GoAwayNormalRefusesOpensOnly) {
  auto rig = MakeRig(true);
  ASSERT_TRUE(rig.session->Open());
  rig.peer->Expect({FrameType::kWindowUpdate, kFlagSyn, 1, kRaise});
  rig.peer->Send({FrameType::kGoAway, 0, 0, kGoAwayNormal});
  rig.peer->Send({FrameType::kPing, kFlagSyn, 0, 1});  // processed after the go-away
  // The answer shows that a normal go-away leaves the receiving task and the connection running.
  rig.peer->Expect({FrameType::kPing, kFlagAck, 0, 1});
  auto open = rig.session->Open();
  ASSERT_FALSE(open);
  // Only new opens are refused, with ErrRemoteGoAway rather than shutdown.
  EXPECT_TRUE(open.error().Is(ErrRemoteGoAway));
  EXPECT_FALSE(rig.session->IsClosed());
}

TEST(MuxFramesTest, BacklogOverflowIsAnsweredWithRst) {
  Options o = Quick();
  o.accept_backlog = 3;
  auto rig = MakeRig(false, o);
  // Four SYNs against a backlog of three: the fourth, stream 7, is refused.
  for (uint32_t id : {1u, 3u, 5u, 7u}) rig.peer->Send({FrameType::kWindowUpdate, kFlagSyn, id, 0});
  rig.peer->Send({FrameType::kData, 0, 7, 4}, {1, 2, 3, 4});  // for the refused stream: dropped
  // The RST for 7 comes before any ACK, since nothing is accepted yet, and the dropped data for 7
  // causes no protocol error.
  rig.peer->Expect({FrameType::kWindowUpdate, kFlagRst, 7, 0});
  // Accept hands out the backlog in arrival order and sends each ACK only then.
  for (uint32_t id : {1u, 3u, 5u}) {
    auto s = rig.session->Accept(base::After(seconds(5)));
    ASSERT_TRUE(s);
    EXPECT_EQ((*s)->id(), id);
    rig.peer->Expect({FrameType::kWindowUpdate, kFlagAck, id, kRaise});
  }
  auto none = rig.session->Accept(base::After(milliseconds(100)));
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is(base::ErrTimeout));
  EXPECT_FALSE(rig.session->IsClosed());
}

TEST(MuxFramesTest, OwnOpensWaitForAcksBeyondTheBacklog) {
  Options o = Quick();
  o.accept_backlog = 2;
  auto rig = MakeRig(true, o);
  // With a backlog of 2, streams 1 and 3 hold both slots until they are acknowledged.
  ASSERT_TRUE(rig.session->Open());
  ASSERT_TRUE(rig.session->Open());
  // The third open fails with ErrTimeout and uses up no ID, as the later open gets 5.
  auto third = rig.session->Open(base::After(milliseconds(150)));
  ASSERT_FALSE(third);
  EXPECT_TRUE(third.error().Is(base::ErrTimeout));
  // An ACK without a raise for stream 1 frees one slot.
  rig.peer->Send({FrameType::kWindowUpdate, kFlagAck, 1, 0});
  auto s = rig.session->Open(base::After(seconds(5)));
  ASSERT_TRUE(s) << s.error().Text();
  EXPECT_EQ((*s)->id(), 5u);
}

// The acceptor's ACK may ride on its first data frame; the payload counts too.
TEST(MuxFramesTest, AckOnADataFrameSettlesTheOpen) {
  Options o = Quick();
  o.accept_backlog = 1;
  o.open_timeout = milliseconds(300);
  auto rig = MakeRig(true, o);
  auto s = rig.session->Open();
  ASSERT_TRUE(s);
  // A data frame with the ACK flag settles stream 1's open and also delivers its 2 bytes.
  rig.peer->Send({FrameType::kData, kFlagAck, 1, 2}, {'o', 'k'});
  Bytes got(2);
  ASSERT_TRUE(base::ReadFull(**s, got));
  EXPECT_EQ(got, Bytes({'o', 'k'}));
  auto next = rig.session->Open(base::After(seconds(5)));  // the only slot is free again
  ASSERT_TRUE(next) << next.error().Text();
  // Stream 3 is acknowledged too, so neither open reaches the 300 ms open timeout within the 500
  // ms wait.
  rig.peer->Send({FrameType::kWindowUpdate, kFlagAck, 3, 0});
  EXPECT_FALSE(rig.session->WaitClosed(base::After(milliseconds(500))));  // no open timed out
}

TEST(MuxFramesTest, UnacknowledgedOpenEndsTheSession) {
  Options o = Quick();
  o.open_timeout = milliseconds(150);
  auto rig = MakeRig(true, o);
  ASSERT_TRUE(rig.session->Open());
  // An open left without an ACK for 150 ms ends the whole session, not just its stream.
  EXPECT_TRUE(EndedWith(*rig.session, ErrOpenTimeout));
}

TEST(MuxFramesTest, PingWithSynIsAnsweredWithTheSameId) {
  auto rig = MakeRig(false);
  // The ping ID travels in the length field and comes back unchanged.
  rig.peer->Send({FrameType::kPing, kFlagSyn, 0, 0xdeadbeef});
  rig.peer->Expect({FrameType::kPing, kFlagAck, 0, 0xdeadbeef});
}

TEST(MuxFramesTest, KeepalivePingsAndTimesOut) {
  Options o = Quick();
  o.keepalive = true;
  o.keepalive_interval = milliseconds(100);
  // Also the time a ping waits for its answer, so the unanswered ping 1 ends the session about 300
  // ms after it is sent.
  o.write_timeout = milliseconds(300);
  auto rig = MakeRig(true, o);
  // Keep-alive pings carry IDs 0 and then 1, one per interval.
  rig.peer->Expect({FrameType::kPing, kFlagSyn, 0, 0});
  rig.peer->Send({FrameType::kPing, kFlagAck, 0, 0});
  rig.peer->Expect({FrameType::kPing, kFlagSyn, 0, 1});
  EXPECT_FALSE(rig.session->IsClosed());
  EXPECT_TRUE(EndedWith(*rig.session, ErrKeepaliveTimeout));  // ping 1 never answered
}

TEST(MuxFramesTest, ResetFailsReadsAndWrites) {
  auto rig = MakeRig(false);
  auto s = PeerOpens(rig, 1);
  ASSERT_TRUE(s);
  // The read starts before the RST so that it is already blocked when the reset arrives.
  auto reader = std::async(std::launch::async, [&] {
    Bytes b(10);
    return s->Read(b);
  });
  rig.peer->Send({FrameType::kWindowUpdate, kFlagRst, 1, 0});
  auto r = reader.get();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrConnectionReset));
  auto w = s->Write(Bytes{1});
  ASSERT_FALSE(w);
  EXPECT_TRUE(w.error().Is(ErrConnectionReset));
  // A reset stream leaves the session's table.
  EXPECT_TRUE(NoStreamsLeft(*rig.session));
}

TEST(MuxFramesTest, CloseSendsFinAndBothFinsForgetTheStream) {
  auto rig = MakeRig(false);
  auto s = PeerOpens(rig, 1);
  ASSERT_TRUE(s);
  // Half-close: the FIN goes out and writes fail from now on, but reads still work.
  s->Close();
  rig.peer->Expect({FrameType::kWindowUpdate, kFlagFin, 1, 0});
  auto w = s->Write(Bytes{1});
  ASSERT_FALSE(w);
  EXPECT_TRUE(w.error().Is(ErrStreamClosed));
  rig.peer->Send({FrameType::kData, kFlagFin, 1, 2}, {8, 9});  // last bytes with the FIN
  Bytes got(2);
  ASSERT_TRUE(base::ReadFull(*s, got));
  EXPECT_EQ(got, Bytes({8, 9}));
  Bytes more(1);
  // Once the peer's FIN is seen and all data read, Read reports EOF.
  auto end = s->Read(more);
  ASSERT_FALSE(end);
  EXPECT_TRUE(end.error().Is(base::ErrEOF));
  EXPECT_TRUE(NoStreamsLeft(*rig.session));
}

TEST(MuxFramesTest, HalfClosedStreamIsResetAfterTheCloseTimeout) {
  Options o = Quick();
  o.close_timeout = milliseconds(150);
  auto rig = MakeRig(false, o);
  auto s = PeerOpens(rig, 1);
  ASSERT_TRUE(s);
  s->Close();
  rig.peer->Expect({FrameType::kWindowUpdate, kFlagFin, 1, 0});
  // After 150 ms without the peer's FIN, the session resets the stream itself; five seconds bounds
  // the wait.
  rig.peer->Expect({FrameType::kWindowUpdate, kFlagRst, 1, 0}, seconds(5));
  EXPECT_TRUE(NoStreamsLeft(*rig.session));
  Bytes b(1);
  auto r = s->Read(b);
  ASSERT_FALSE(r);
  // A stream reset by the close timeout reads as EOF, whereas a reset from the peer gives
  // ErrConnectionReset.
  EXPECT_TRUE(r.error().Is(base::ErrEOF));
  // The timeout ends only the stream.
  EXPECT_FALSE(rig.session->IsClosed());
}

TEST(MuxFramesTest, PayloadForUnknownStreamsIsSkipped) {
  auto rig = MakeRig(false);
  // Data for a stream never opened: its 5,000 payload bytes must be skipped to stay in step with
  // the frames that follow.
  rig.peer->Send({FrameType::kData, 0, 99, 5000}, Bytes(5000, 1));
  rig.peer->Send({FrameType::kWindowUpdate, kFlagFin, 77, 0});
  rig.peer->Send({FrameType::kPing, kFlagSyn, 0, 3});
  // The answer shows that both frames before the ping were passed over without ending the session.
  rig.peer->Expect({FrameType::kPing, kFlagAck, 0, 3});
  EXPECT_FALSE(rig.session->IsClosed());
}

TEST(MuxFramesTest, DeadlinesTimeOutAndLeaveTheStreamUsable) {
  auto rig = MakeRig(false);
  auto s = PeerOpens(rig, 1);
  ASSERT_TRUE(s);
  s->SetReadDeadline(base::After(milliseconds(50)));
  Bytes b(1);
  auto r = s->Read(b);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(base::ErrTimeout));
  s->SetDeadline(base::After(milliseconds(50)));
  auto w = s->Write(Bytes(kInitialWindow + 1, 0));  // the last byte never gets a window
  ASSERT_FALSE(w);
  EXPECT_TRUE(w.error().Is(base::ErrTimeout));
  // Clearing the deadline makes the stream usable again after both timeouts.
  s->SetDeadline(base::kNoDeadline);
  rig.peer->Send({FrameType::kData, 0, 1, 1}, {42});
  ASSERT_TRUE(base::ReadFull(*s, b));
  EXPECT_EQ(b[0], 42);
}

// A read waiting without a deadline lends its buffer to the receiving task. It
// takes the buffer back when it returns, with data or woken by a deadline: later
// payload goes to the next read and never into a buffer already handed back.
TEST(MuxFramesTest, ReadTakesItsLentBufferBackWhenItReturns) {
  auto rig = MakeRig(false);
  auto s = PeerOpens(rig, 1);
  ASSERT_TRUE(s);
  // Frames are handled in order: once a ping is answered, what came before is in.
  const auto settle = [&](uint32_t id) {
    rig.peer->Send({FrameType::kPing, kFlagSyn, 0, id});
    rig.peer->Expect({FrameType::kPing, kFlagAck, 0, id});
  };
  Bytes lent(8, 0xee);
  // Issued before any data arrives, so the read waits with no deadline and lends `lent`.
  auto first = std::async(std::launch::async, [&] { return s->Read(lent); });
  std::this_thread::sleep_for(milliseconds(50));
  rig.peer->Send({FrameType::kData, 0, 1, 3}, {7, 8, 9});
  auto r = first.get();
  ASSERT_TRUE(r) << r.error().Text();
  ASSERT_EQ(*r, 3u);
  // These bytes arrive after the first read returned, so they must not land in lent.
  rig.peer->Send({FrameType::kData, 0, 1, 2}, {10, 11});
  settle(1);
  // Only the first three bytes changed; the rest still hold the fill.
  EXPECT_EQ(lent, (Bytes{7, 8, 9, 0xee, 0xee, 0xee, 0xee, 0xee}));
  Bytes got(2);
  ASSERT_TRUE(base::ReadFull(*s, got));
  EXPECT_EQ(got, (Bytes{10, 11}));

  auto woken = std::async(std::launch::async, [&] {
    Bytes b(8);
    return s->Read(b);
  });
  std::this_thread::sleep_for(milliseconds(50));
  // A deadline of now wakes the blocked read with ErrTimeout, and the read takes its buffer back.
  s->SetReadDeadline(base::Now());
  auto w = woken.get();
  ASSERT_FALSE(w);
  EXPECT_TRUE(w.error().Is(base::ErrTimeout));
  s->SetReadDeadline(base::kNoDeadline);
  // This byte arrives after the woken read returned, so it must be buffered for the next read and
  // not written into that read's buffer.
  rig.peer->Send({FrameType::kData, 0, 1, 1}, {12});
  settle(2);
  ASSERT_TRUE(base::ReadFull(*s, base::MutableByteSpan(got).first(1)));
  EXPECT_EQ(got[0], 12);
}

TEST(MuxFramesTest, CloseFromAnotherThreadWakesABlockedWrite) {
  auto rig = MakeRig(false);
  auto s = PeerOpens(rig, 1);
  ASSERT_TRUE(s);
  // Ten bytes beyond the window, so the write blocks after the first 256 KiB.
  auto writer = std::async(std::launch::async, [&] { return s->Write(Bytes(kInitialWindow + 10, 0)); });
  EXPECT_EQ(rig.peer->ReadData(1, kInitialWindow).size(), kInitialWindow);
  // Closed from the test thread while the writer waits for window.
  s->Close();
  auto w = writer.get();
  ASSERT_FALSE(w);
  EXPECT_TRUE(w.error().Is(ErrStreamClosed));
}

TEST(MuxFramesTest, SessionCloseWakesEverythingAndClosesTheConnection) {
  auto rig = MakeRig(false);
  auto s = PeerOpens(rig, 1);
  ASSERT_TRUE(s);
  auto accept = std::async(std::launch::async, [&] { return rig.session->Accept(); });
  // Both calls block: the backlog is empty and the peer sends no data.
  auto read = std::async(std::launch::async, [&] {
    Bytes b(1);
    return s->Read(b);
  });
  std::this_thread::sleep_for(milliseconds(50));
  rig.session->Close();
  auto a = accept.get();
  ASSERT_FALSE(a);
  EXPECT_TRUE(a.error().Is(ErrSessionShutdown));
  auto r = read.get();
  ASSERT_FALSE(r);
  // A stream ended by session close reads as EOF, but writing to it fails with ErrStreamClosed.
  EXPECT_TRUE(r.error().Is(base::ErrEOF));
  EXPECT_TRUE(s->Write(Bytes{1}).error().Is(ErrStreamClosed));
  EXPECT_TRUE(rig.peer->Ended());
  EXPECT_TRUE(rig.session->Reason()->Is(ErrSessionShutdown));
}

// A peer that does not read: frames pile up, and a write gives up after the
// write timeout while the session goes on.
TEST(MuxFramesTest, WriteTimesOutWhenTheConnectionIsStuck) {
  Options o = Quick();
  o.write_timeout = milliseconds(300);
  auto rig = MakeRig(false, o);
  auto s = PeerOpens(rig, 1);
  ASSERT_TRUE(s);
  // The peer grants 0x7fffffff more bytes, so flow control never stops the writer; only the unread
  // connection can.
  rig.peer->Send({FrameType::kWindowUpdate, 0, 1, 0x7fffffff});
  const Bytes chunk(1024 * 1024, 3);
  base::Status st;
  // Up to 256 writes of 1 MiB; the loop stops at the first failure.
  for (int i = 0; i < 256 && st; ++i) st = base::WriteAll(*s, chunk);
  ASSERT_FALSE(st) << "256 MiB went into a connection nobody reads";
  EXPECT_TRUE(st.error().Is(ErrWriteTimeout)) << st.error().Text();
  // The write timeout fails only the write, and the session stays open.
  EXPECT_FALSE(rig.session->IsClosed());
}

}  // namespace
}  // namespace quillmoor::mux
