// The real server on 127.0.0.1, driven by the project's own blocking client code
// over real sockets.
#include "server/server.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <poll.h>
#include <sys/socket.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/write.hpp>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/net.h"
#include "crypto/sha256.h"
#include "proto/frame.h"
#include "secure/errors.h"
#include "secure/handshake.h"
#include "server/secure_session.h"
#include "server/testing/hello.h"
#include "server/testing/running_server.h"

namespace quillmoor::server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::Bytes;
using proto::Msg;

// One device talking to the server the way the program does.
struct Device {
  crypto::Ed25519PrivateKey key = *crypto::Ed25519Generate();
  std::unique_ptr<secure::Conn> conn;
  std::string id;
};

Msg Make(std::string t) {
  Msg m;
  m.T = std::move(t);
  return m;
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = fs::temp_directory_path() /
            ("qm-server-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(data_);
    options_.listen = "127.0.0.1:0";
    options_.identity = *crypto::Ed25519Generate();
    options_.relay_wait = 400ms;
    options_.relay_join_timeout = 1s;
    options_.first_byte_timeout = 2s;
    options_.hello_timeout = 2s;
  }
  void TearDown() override {
    server_.reset();
    fs::remove_all(data_);
  }
  void Start() {
    server_ = std::make_unique<RunningServer>(options_, data_);
    ASSERT_TRUE(server_->ok());
  }

  std::unique_ptr<base::Stream> Dial(char kind) {
    auto c = base::DialTcp(server_->Addr(), base::After(5s));
    EXPECT_TRUE(c);
    const uint8_t k = static_cast<uint8_t>(kind);
    EXPECT_TRUE(base::WriteAll(**c, {&k, 1}));
    return std::move(*c);
  }

  base::Result<std::unique_ptr<secure::Conn>> Secure(char kind, std::string_view label,
                                                     const crypto::Ed25519PrivateKey& server_key) {
    auto raw = Dial(kind);
    secure::Config cfg;
    cfg.Label = std::string(label);
    cfg.VerifyKey = crypto::Ed25519PublicOf(server_key);
    return secure::Client(raw, cfg);
  }

  Msg Hello(const Device& d, const crypto::Digest& binding, std::string name = "PC") {
    Msg m = testing::SignedHello(d.key, binding, std::move(name));
    m.App = "QUILLMOOR-VERSION=1.4.2;";
    return m;
  }

  // Registers `d` and returns the welcome.
  Msg Register(Device& d, std::string name = "PC", std::string hash = "") {
    auto conn = Secure('C', secure::kLabelControl, options_.identity);
    EXPECT_TRUE(conn) << (conn ? "" : conn.error().Text());
    d.conn = std::move(*conn);
    Msg hello = Hello(d, d.conn->Binding(), name);
    hello.Hash = std::move(hash);
    EXPECT_TRUE(proto::WriteMsg(*d.conn, hello));
    Msg welcome = Read(d);
    d.id = welcome.ID;
    return welcome;
  }

  // Reads the next message other than the server's keep-alive.
  Msg Read(Device& d) {
    d.conn->SetReadDeadline(base::After(5s));
    for (int i = 0; i < 10; ++i) {
      Msg m;
      auto st = proto::ReadMsg(*d.conn, m);
      if (!st) return Make("read failed: " + st.error().Text());
      if (m.T != "ping") return m;
    }
    return Make("only pings");
  }

  bool SeesEnd(Device& d, base::Duration within = 5s) {
    d.conn->SetReadDeadline(base::After(within));
    for (int i = 0; i < 10; ++i) {
      Msg m;
      auto st = proto::ReadMsg(*d.conn, m);
      if (!st) return !st.error().Is(base::ErrTimeout);
    }
    return false;
  }

  // The server closes `s` without a word: EOF or reset within 5 s, never a time-out.
  static void ExpectClosedUnread(base::Stream& s) {
    s.SetReadDeadline(base::After(5s));
    uint8_t byte;
    auto r = s.Read({&byte, 1});
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().Is(base::ErrTimeout)) << r.error().Text();
  }

  Msg Send(Device& d, const Msg& m) {
    EXPECT_TRUE(proto::WriteMsg(*d.conn, m));
    return Read(d);
  }

  // A connection from source address `src` (127.x.y.z) with `kind` sent.
  asio::ip::tcp::socket From(const std::string& src, char kind) {
    asio::ip::tcp::socket s(cio_);
    s.open(asio::ip::tcp::v4());
    s.bind({asio::ip::make_address(src), 0});
    s.connect({asio::ip::make_address("127.0.0.1"), server_->Port()});
    asio::write(s, asio::buffer(&kind, 1));
    return s;
  }

  // True when the server has closed `s` within `within` (EOF or reset).
  static bool ClosedWithin(asio::ip::tcp::socket& s, std::chrono::milliseconds within) {
    pollfd p{s.native_handle(), POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(within.count())) <= 0) return false;
    uint8_t b;
    return recv(s.native_handle(), &b, 1, MSG_DONTWAIT) <= 0;
  }

  // Registers a new device from source address `src`: its ID, or the error text.
  std::string RegisterFrom(const std::string& src) {
    std::string out = "no answer";
    asio::co_spawn(cio_, [](ServerTest* t, std::string source, std::string& result) -> asio::awaitable<void> {
      auto sock = t->From(source, 'C');
      secure::Config cfg;
      cfg.Label = std::string(secure::kLabelControl);
      cfg.VerifyKey = crypto::Ed25519PublicOf(t->options_.identity);
      const auto deadline = SteadyClock::now() + 5s;
      auto session = co_await SecureSession::Connect(sock, cfg, deadline);
      if (!session) {
        result = "handshake: " + session.error().Text();
        co_return;
      }
      Device d;
      Msg hello = t->Hello(d, session->Binding());
      co_await session->WriteMsg(sock, hello, deadline);
      auto reply = co_await session->ReadMsg(sock, deadline);
      result = !reply ? reply.error().Text() : reply->T == "welcome" ? reply->ID : reply->Error;
    }(this, src, out), asio::detached);
    cio_.restart();
    cio_.run_for(6s);
    return out;
  }

  fs::path data_;
  ServerOptions options_;
  std::unique_ptr<RunningServer> server_;
  asio::io_context cio_;  // for connections from other source addresses
};

TEST_F(ServerTest, RegistersWithStableIdAcrossRestart) {
  Start();
  Device d;
  const Msg welcome = Register(d, "Recepção");
  ASSERT_EQ(welcome.T, "welcome");
  ASSERT_EQ(welcome.ID.size(), 9u);
  d.conn->Close();
  server_.reset();
  Start();
  Device same{d.key};
  EXPECT_EQ(Register(same).ID, welcome.ID);
}

TEST_F(ServerTest, RefusesBadSignatureWithReadableError) {
  Start();
  Device d;
  auto conn = Secure('C', secure::kLabelControl, options_.identity);
  ASSERT_TRUE(conn);
  d.conn = std::move(*conn);
  crypto::Digest other{};
  ASSERT_TRUE(proto::WriteMsg(*d.conn, Hello(d, other)));
  const Msg reply = Read(d);
  EXPECT_EQ(reply.T, "error");
  EXPECT_EQ(reply.Error, refusal::kBadSignature);
  EXPECT_TRUE(SeesEnd(d));
}

TEST_F(ServerTest, ClientRejectsAnotherServerKey) {
  Start();
  auto conn = Secure('C', secure::kLabelControl, *crypto::Ed25519Generate());
  ASSERT_FALSE(conn);
  EXPECT_TRUE(conn.error().Is(secure::ErrServerIdentity));
}

TEST_F(ServerTest, NewerConnectionReplacesOlder) {
  Start();
  Device first;
  Register(first);
  Device second{first.key};
  EXPECT_EQ(Register(second).ID, first.id);
  EXPECT_TRUE(SeesEnd(first));
  Msg q = Make("query");
  q.IDs = {first.id};
  EXPECT_EQ(Send(second, q).Online, std::vector<std::string>{first.id});
}

TEST_F(ServerTest, ConnectRoutesSessionAndIncoming) {
  Start();
  Device viewer, host;
  Register(viewer, "Técnico");
  Register(host, "Balcão");
  Msg connect = Make("connect");
  connect.Target = host.id;
  const Msg session = Send(viewer, connect);
  ASSERT_EQ(session.T, "session");
  EXPECT_EQ(session.Name, "Balcão");
  const Msg incoming = Read(host);
  ASSERT_EQ(incoming.T, "incoming");
  EXPECT_EQ(incoming.Token, session.Token);
  EXPECT_EQ(incoming.From, viewer.id);
  EXPECT_EQ(incoming.Name, "Técnico");

  connect.Target = "000000001";
  const Msg unknown = Send(viewer, connect);
  EXPECT_EQ(unknown.T, "error");
  EXPECT_EQ(unknown.Target, "000000001");
  EXPECT_EQ(unknown.Error, refusal::kUnknownId);
}

TEST_F(ServerTest, EndIsRecorded) {
  Start();
  Device d, host;
  Register(d);
  Register(host);
  Msg connect = Make("connect");
  connect.Target = host.id;
  const Msg session = Send(d, connect);
  Msg end = Make("end");
  end.Token = session.Token;
  end.Seconds = 75;
  end.Path = "P2P";
  ASSERT_TRUE(proto::WriteMsg(*d.conn, end));
  Msg q = Make("query");  // a reply proves the "end" before it was handled
  q.IDs = {d.id};
  EXPECT_EQ(Send(d, q).T, "status");
  server_.reset();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((data_ / "quillmoor-server.db").string().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT seconds, path FROM sessions", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(st, 0), 75);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), "P2P");
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// A session between two registered devices, with its token.
struct Pair {
  Device viewer, host;
  Bytes token;
};

class ServerSessionTest : public ServerTest {
 protected:
  Pair Open() {
    Pair p;
    Register(p.viewer);
    Register(p.host);
    Msg connect = Make("connect");
    connect.Target = p.host.id;
    const Msg session = Send(p.viewer, connect);
    EXPECT_TRUE(base::HexDecode(session.Token, p.token));
    EXPECT_EQ(Read(p.host).T, "incoming");
    return p;
  }
  std::unique_ptr<base::Stream> Join(const Bytes& token, char role) {
    auto raw = Dial('R');
    Bytes join = token;
    join.push_back(static_cast<uint8_t>(role));
    EXPECT_TRUE(base::WriteAll(*raw, join));
    return raw;
  }
};

TEST_F(ServerSessionTest, UdpRendezvousSendsPeerToBothSides) {
  Start();
  Pair p = Open();
  auto send = [&](char role, std::string_view json) {
    auto sock = base::UdpSocket::Bind("127.0.0.1:0");
    EXPECT_TRUE(sock);
    Bytes d{'M', 'D', 'P', '1', 1};
    d.insert(d.end(), p.token.begin(), p.token.end());
    d.push_back(static_cast<uint8_t>(role));
    d.insert(d.end(), json.begin(), json.end());
    EXPECT_TRUE((*sock)->WriteTo(d, *base::NetAddr::Parse(server_->Addr())));
    return (*sock)->LocalAddr().ToString();
  };
  const std::string viewer_addr = send('T', R"(["192.168.1.9:777"])");
  const std::string host_addr = send('H', "null");
  const Msg to_viewer = Read(p.viewer);
  const Msg to_host = Read(p.host);
  ASSERT_EQ(to_viewer.T, "peer");
  EXPECT_EQ(to_viewer.Public, host_addr);
  EXPECT_TRUE(to_viewer.Locals.empty());
  ASSERT_EQ(to_host.T, "peer");
  EXPECT_EQ(to_host.Public, viewer_addr);
  EXPECT_EQ(to_host.Locals, std::vector<std::string>{"192.168.1.9:777"});
}

TEST_F(ServerSessionTest, RelayJoinsPairWithEarlyBytes) {
  Start();
  Pair p = Open();
  auto host = Join(p.token, 'H');
  ASSERT_TRUE(base::WriteAll(*host, base::AsBytes("early")));
  std::this_thread::sleep_for(50ms);
  auto viewer = Join(p.token, 'T');
  char buf[5];
  viewer->SetReadDeadline(base::After(5s));
  ASSERT_TRUE(base::ReadFull(*viewer, {reinterpret_cast<uint8_t*>(buf), 5}));
  EXPECT_EQ(std::string(buf, 5), "early");
  ASSERT_TRUE(base::WriteAll(*viewer, base::AsBytes("reply")));
  host->SetReadDeadline(base::After(5s));
  ASSERT_TRUE(base::ReadFull(*host, {reinterpret_cast<uint8_t*>(buf), 5}));
  EXPECT_EQ(std::string(buf, 5), "reply");

  // A third join for a role already used is refused.
  auto again = Join(p.token, 'T');
  again->SetReadDeadline(base::After(5s));
  uint8_t b;
  EXPECT_TRUE(again->Read({&b, 1}).error().Is(base::ErrEOF));
}

// A device may be in relays_per_device pipes at once: a second join of the same
// device (through another session's token) is closed at once.
TEST_F(ServerSessionTest, RelayJoinsAreCappedPerDevice) {
  options_.relays_per_device = 1;
  options_.relay_wait = 10s;  // only the cap can close a join within the test
  Start();
  Pair p = Open();
  Msg connect = Make("connect");
  connect.Target = p.host.id;
  const Msg second = Send(p.viewer, connect);
  Bytes token2;
  ASSERT_TRUE(base::HexDecode(second.Token, token2));
  auto first = Join(p.token, 'H');
  std::this_thread::sleep_for(100ms);
  auto again = Join(token2, 'H');
  again->SetReadDeadline(base::After(2s));
  uint8_t b;
  auto r = again->Read({&b, 1});
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().Is(base::ErrTimeout)) << "second pipe of one device not refused";
  first->SetReadDeadline(base::After(200ms));
  EXPECT_TRUE(first->Read({&b, 1}).error().Is(base::ErrTimeout));  // the first still waits
}

// A host that gives a request up closes its waiting relay side; that side stops
// counting against the device's pipes at once, not when the wait would have ended.
TEST_F(ServerSessionTest, AWaitingRelaySideThatClosesFreesItsPlace) {
  options_.relays_per_device = 1;
  options_.relay_wait = 30s;
  Start();
  Pair p = Open();
  Msg connect = Make("connect");
  connect.Target = p.host.id;
  const Msg second = Send(p.viewer, connect);
  Bytes token2;
  ASSERT_TRUE(base::HexDecode(second.Token, token2));
  Join(p.token, 'H')->Close();  // given up
  std::this_thread::sleep_for(200ms);
  auto host = Join(token2, 'H');
  auto viewer = Join(token2, 'T');
  ASSERT_TRUE(base::WriteAll(*viewer, base::AsBytes("hello")));
  char buf[5];
  host->SetReadDeadline(base::After(5s));
  ASSERT_TRUE(base::ReadFull(*host, {reinterpret_cast<uint8_t*>(buf), 5}))
      << "the closed side still held the device's only pipe";
  EXPECT_EQ(std::string(buf, 5), "hello");
}

TEST_F(ServerSessionTest, RelayRefusesUnknownTokenAndDropsLonelySide) {
  Start();
  Pair p = Open();
  uint8_t b;
  auto stranger = Join(Bytes(16, 0x42), 'T');
  stranger->SetReadDeadline(base::After(5s));
  EXPECT_TRUE(stranger->Read({&b, 1}).error().Is(base::ErrEOF));

  auto lonely = Join(p.token, 'H');  // relay_wait is 400 ms here
  lonely->SetReadDeadline(base::After(5s));
  const auto start = base::Now();
  EXPECT_TRUE(lonely->Read({&b, 1}).error().Is(base::ErrEOF));
  EXPECT_GE(base::Now() - start, 300ms);
}

TEST_F(ServerTest, OffersAndServesUpdate) {
  const fs::path file = fs::temp_directory_path() / "qm-server-update.exe";
  std::string content(200'000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  std::ofstream(file, std::ios::binary) << content;
  auto update = LoadUpdateFile(file.string());
  ASSERT_TRUE(update);
  options_.update = *update;
  Start();

  Device d;
  const Msg welcome = Register(d, "PC", "oldhash");
  EXPECT_EQ(welcome.Hash, update->hash);
  EXPECT_EQ(welcome.Size, 200'000);
  Device current;
  EXPECT_EQ(Register(current, "PC", update->hash).Hash, "");

  auto conn = Secure('U', secure::kLabelUpdate, options_.identity);
  ASSERT_TRUE(conn);
  Msg ask = Make("update");
  ask.Hash = update->hash;
  ASSERT_TRUE(proto::WriteMsg(**conn, ask));
  Msg reply;
  (*conn)->SetReadDeadline(base::After(5s));
  ASSERT_TRUE(proto::ReadMsg(**conn, reply));
  EXPECT_EQ(reply.T, "update");
  ASSERT_EQ(reply.Size, 200'000);
  Bytes body(static_cast<size_t>(reply.Size));
  ASSERT_TRUE(base::ReadFull(**conn, body));
  EXPECT_EQ(base::HexEncode(crypto::Sha256(body)), update->hash);

  auto wrong = Secure('U', secure::kLabelUpdate, options_.identity);
  ASSERT_TRUE(wrong);
  ask.Hash = std::string(64, '0');
  ASSERT_TRUE(proto::WriteMsg(**wrong, ask));
  (*wrong)->SetReadDeadline(base::After(5s));
  ASSERT_TRUE(proto::ReadMsg(**wrong, reply));
  EXPECT_EQ(reply.T, "error");
  fs::remove(file);
}

TEST_F(ServerTest, DropsOversizedMalformedAndSilentPeers) {
  options_.silence_limit = 500ms;
  options_.keepalive = 10s;
  Start();

  Device big;
  Register(big);
  Bytes header(4);
  base::StoreBE32(header.data(), proto::kMaxFrameLength + 1);
  ASSERT_TRUE(base::WriteAll(*big.conn, header));
  EXPECT_TRUE(SeesEnd(big));

  Device garbled;
  Register(garbled);
  ASSERT_TRUE(proto::WriteFrame(*garbled.conn, "{not json"));
  EXPECT_TRUE(SeesEnd(garbled));

  Device quiet;
  Register(quiet);
  const auto start = base::Now();
  EXPECT_TRUE(SeesEnd(quiet));
  EXPECT_GE(base::Now() - start, 400ms);

  Device chatty;  // pinging well within the limit, for three times its length
  Register(chatty);
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(proto::WriteMsg(*chatty.conn, Make("ping")));
    std::this_thread::sleep_for(150ms);
  }
  EXPECT_EQ(Send(chatty, Make("query")).T, "status");

  auto mute = Dial('C');  // no handshake at all: closed after first_byte_timeout
  mute->SetReadDeadline(base::After(5s));
  uint8_t b;
  EXPECT_TRUE(mute->Read({&b, 1}).error().Is(base::ErrEOF));

  auto other = Dial('Z');  // unknown kind
  other->SetReadDeadline(base::After(5s));
  EXPECT_TRUE(other->Read({&b, 1}).error().Is(base::ErrEOF));
}

TEST_F(ServerTest, CapsConnectionsPerAddress) {
  options_.max_conns_per_ip = 2;
  options_.first_byte_timeout = 20s;  // only the cap can close the third within 5 s
  Start();
  auto a = Dial('C');
  auto b = Dial('C');
  auto c = Dial('C');
  ExpectClosedUnread(*c);
}

TEST_F(ServerTest, CapsConnectionsStillInTheirHandshake) {
  options_.max_unauthenticated = 2;
  options_.first_byte_timeout = 20s;  // only the cap can close the third within 5 s
  options_.relay_join_timeout = 20s;
  Start();
  Device before;
  Register(before);  // a registered device holds no slot
  auto a = Dial('C');
  auto b = Dial('R');
  std::this_thread::sleep_for(100ms);  // both are counted before the third arrives
  auto c = Dial('C');
  ExpectClosedUnread(*c);

  a->Close();
  b->Close();
  base::Result<std::unique_ptr<secure::Conn>> later = base::Fail("not tried");
  for (int i = 0; i < 50 && !later; ++i) {  // the server sees the two ends soon after
    later = Secure('C', secure::kLabelControl, options_.identity);
    if (!later) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(later) << later.error().Text();
}

// Idle connections from a few addresses never take every handshake slot: each
// address has its share, and when all are taken a newcomer from elsewhere takes
// the oldest slot of the heaviest address.
TEST_F(ServerTest, FewAddressesCannotTakeEveryHandshakeSlot) {
  options_.max_unauthenticated = 6;
  options_.max_unauthenticated_per_ip = 3;
  options_.first_byte_timeout = 20s;  // only the caps can close a connection within the test
  Start();
  std::vector<asio::ip::tcp::socket> idle;
  for (int i = 0; i < 3; ++i) idle.push_back(From("127.0.0.2", 'C'));
  auto over = From("127.0.0.2", 'C');
  EXPECT_TRUE(ClosedWithin(over, 3s)) << "a fourth from one address is refused";
  for (int i = 0; i < 3; ++i) idle.push_back(From("127.0.0.3", 'C'));
  std::this_thread::sleep_for(100ms);  // all six counted
  for (auto& s : idle) ASSERT_FALSE(ClosedWithin(s, 0ms));

  const std::string id = RegisterFrom("127.0.0.4");
  EXPECT_EQ(id.size(), 9u) << id;
  int closed = 0;
  for (auto& s : idle) closed += ClosedWithin(s, 500ms);
  EXPECT_EQ(closed, 1);
}

// While many handshakes are pending, a new connection gets the short deadline.
TEST_F(ServerTest, HandshakeDeadlineShortensUnderPressure) {
  options_.max_unauthenticated = 4;
  options_.max_unauthenticated_per_ip = 4;
  options_.first_byte_timeout = 20s;
  options_.handshake_timeout_under_pressure = 300ms;
  Start();
  auto first = From("127.0.0.2", 'C');
  auto second = From("127.0.0.2", 'C');
  std::this_thread::sleep_for(100ms);
  auto pressed = From("127.0.0.3", 'C');  // two of four taken: pressure
  EXPECT_TRUE(ClosedWithin(pressed, 3s));
  EXPECT_FALSE(ClosedWithin(first, 0ms));
}

// Partial frames: a frame longer than the server takes is refused at its header,
// and all partial frames together stay within their budget.
TEST_F(ServerTest, PartialFramesAreBoundedPerConnectionAndInAll) {
  options_.max_frame = 4096;
  options_.frame_memory = 10000;
  Start();
  Device big;
  Register(big);
  Bytes header(4);
  base::StoreBE32(header.data(), 4097);
  ASSERT_TRUE(base::WriteAll(*big.conn, header));
  EXPECT_TRUE(SeesEnd(big));

  // Three devices each hold 4,000 bytes of an unfinished 4,096-byte frame: the
  // third goes over the 10,000-byte budget and is dropped; the others stay.
  std::vector<Device> partial(3);
  for (Device& d : partial) {
    Register(d);
    Bytes part(4 + 4000, 'x');
    base::StoreBE32(part.data(), 4096);
    ASSERT_TRUE(base::WriteAll(*d.conn, part));
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(SeesEnd(partial[2]));
  EXPECT_FALSE(SeesEnd(partial[0], 300ms));
  EXPECT_FALSE(SeesEnd(partial[1], 300ms));
}

// A flood of requests at one device fills its queue: requests are dropped, the
// device stays connected and still gets its messages afterwards.
TEST_F(ServerTest, FullQueueDropsMessagesNotTheDevice) {
  options_.max_queued_msgs = 4;
  options_.hub.connect_burst = 1000;  // the flood is not cut by the rate limits here
  options_.hub.incoming_per_target = {1000, 0};
  Start();
  Device target, flooder;
  Register(target);
  Register(flooder);
  Msg connect = Make("connect");
  connect.Target = target.id;
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(proto::WriteMsg(*flooder.conn, connect));
  Msg q = Make("query");
  q.IDs = {target.id};
  Device asker;
  Register(asker);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(Send(asker, q).Online, std::vector<std::string>{target.id});
  EXPECT_EQ(Read(target).T, "incoming");
  ASSERT_TRUE(proto::WriteMsg(*target.conn, q));
  Msg m = Read(target);
  for (int i = 0; i < 400 && m.T == "incoming"; ++i) m = Read(target);  // those not dropped
  EXPECT_EQ(m.T, "status");
}

TEST_F(ServerTest, ListenFailsClearlyOnPortInUse) {
  Start();
  asio::io_context io;
  ServerOptions clash = options_;
  clash.listen = server_->Addr();
  auto store = OpenSqliteStore((data_ / "other").string());
  ASSERT_TRUE(store);
  Server second(io, clash, std::move(*store));
  auto st = second.Listen();
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Text().find("não foi possível escutar"), std::string::npos);
}

}  // namespace
}  // namespace quillmoor::server
