// Session establishment on loopback: the time from Dial to an established Session
// between two registered clients of the real rendezvous server (in this process on
// 127.0.0.1), over the direct path and over the relay, split into phases, with and
// without the two session-key derivations (the viewer's in Dial, the host's when
// the request comes in, as the application does it without a cached key).
//
//   dial_bench [--sessions 20]
//
// Phases, as the viewer sees them (EstablishOptions::on_step):
//   request    Dial called -> the server's "session" reply
//   derive     the viewer's DerivePSK
//   host lag   how long the viewer's next step waited for the host, whose own
//              DerivePSK ran alongside: max(0, host key ready - viewer key ready)
//   rendezvous UDP rendezvous until the "peer" message (includes the host lag)
//   punching   probes until the peer is reached, listener stopped
//   relay join dialling the relay and writing the join
//   handshake  the secure handshake over KCP or the relay (includes the host lag
//              on the relay)
//   no keys    total - derive - host lag: the session without key derivation
// The first session of each kind is a warm-up and is not counted.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/chan.h"
#include "bench/load_average.h"
#include "bench/server_process.h"
#include "client/establish.h"
#include "secure/derive.h"
#include "server/testing/running_server.h"

namespace {

using namespace quillmoor;
using namespace std::chrono_literals;
using base::TimePoint;
using bench::LoadAverage;

constexpr const char* kPassword = "AB3D-EF7H";

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "dial_bench: %s\n", why.c_str());
  std::exit(1);
}

double Ms(base::Duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// What the host did for one request.
struct HostSide {
  TimePoint key_ready;
  base::Result<client::Session> session = base::Fail("sem resultado");
};

// A registered client whose Run loop has a thread of its own. A host answers every
// request: it derives its key, then runs Accept, and queues what came of it.
class Device {
 public:
  Device(const server::RunningServer& s, std::string name, bool host) {
    client.ServerAddr = s.Addr();
    client.ServerKey = s.PublicKey();
    client.DeviceKey = *crypto::Ed25519Generate();
    client.Name = std::move(name);
    client.OnStatus = [this](client::Status st, const std::string&) {
      if (st == client::Status::kOnline) (void)online.TrySend(true);
    };
    if (host) client.OnIncoming = [this](const client::Incoming& in) { Answer(in); };
    thread_ = std::jthread([this] { client.Run(ctx); });
    if (!online.Recv(base::After(10s))) Die(client.Name + " did not register");
  }
  ~Device() {
    ctx->Cancel();
    thread_.join();
  }

  client::Client client;
  base::ContextPtr ctx = base::Context::New();
  base::Chan<bool> online{1};
  base::Chan<HostSide> accepted{4};

 private:
  void Answer(const client::Incoming& in) {
    secure::Config cfg;
    cfg.PSKs.push_back(secure::DerivePSK(kPassword, client.ID()));
    HostSide h;
    h.key_ready = base::Now();
    h.session = client::Accept(client, ctx, in, cfg);
    (void)accepted.TrySend(std::move(h));
  }

  std::jthread thread_;
};

// One session as the viewer saw it.
struct Trace {
  TimePoint start, end;
  std::optional<TimePoint> steps[5];
  TimePoint host_key_ready;

  TimePoint At(client::SetupStep s) const {
    const auto& t = steps[static_cast<int>(s)];
    if (!t) Die("a step was not reported");
    return *t;
  }
};

Trace OneSession(Device& viewer, Device& host, const std::string& expected_path) {
  Trace t;
  client::EstablishOptions o;
  o.on_step = [&t](client::SetupStep s) { t.steps[static_cast<int>(s)] = base::Now(); };
  t.start = base::Now();
  auto dialed = client::Dial(viewer.client, viewer.ctx, host.client.ID(), kPassword, o);
  t.end = base::Now();
  if (!dialed) Die("Dial: " + dialed.error().Text());
  auto hosted = host.accepted.Recv(base::After(20s));
  if (!hosted) Die("no Accept result");
  if (!hosted->session) Die("Accept: " + hosted->session.error().Text());
  if (dialed->Path != expected_path || hosted->session->Path != expected_path) {
    Die("path " + dialed->Path + " / " + hosted->session->Path + ", expected " + expected_path);
  }
  t.host_key_ready = hosted->key_ready;
  dialed->Conn->Close();
  hosted->session->Conn->Close();
  return t;
}

struct Column {
  const char* name;
  std::vector<double> ms;
};

void PrintColumns(const char* title, int n, std::vector<Column>& cols) {
  std::printf("\n%s: %d sessions (ms)\n  %-8s", title, n, "");
  for (const auto& c : cols) std::printf(" %11s", c.name);
  for (const char* row : {"median", "max"}) {
    std::printf("\n  %-8s", row);
    for (auto& c : cols) {
      std::sort(c.ms.begin(), c.ms.end());
      const double v = row[1] == 'e' ? c.ms[c.ms.size() / 2] : c.ms.back();
      std::printf(" %11.1f", v);
    }
  }
  std::printf("\n");
}

// One session's figures, in the order of the columns of Run.
std::vector<double> Phases(const Trace& t, bool relay) {
  using client::SetupStep;
  const auto offered = t.At(SetupStep::kOffered);
  const auto derived = t.At(SetupStep::kKeyDerived);
  const auto path_ready = relay ? t.At(SetupStep::kRelayJoined) : t.At(SetupStep::kPunched);
  const double derive = Ms(derived - offered);
  const double lag = std::max(0.0, Ms(t.host_key_ready - derived));
  std::vector<double> v = {Ms(offered - t.start), derive, lag};
  if (relay) {
    v.push_back(Ms(path_ready - derived));
  } else {
    v.push_back(Ms(t.At(SetupStep::kPeerFound) - derived));
    v.push_back(Ms(path_ready - t.At(SetupStep::kPeerFound)));
  }
  v.push_back(Ms(t.end - path_ready));
  v.push_back(Ms(t.end - t.start));
  v.push_back(Ms(t.end - t.start) - derive - lag);
  return v;
}

void Run(Device& viewer, Device& host, bool relay, int sessions) {
  viewer.client.ForceRelay = relay;
  const std::string path = relay ? client::kPathRelay : client::kPathP2P;
  (void)OneSession(viewer, host, path);  // warm-up
  std::vector<Column> cols;
  for (const char* name : {"request", "derive", "host lag", relay ? "relay join" : "rendezvous",
                           relay ? "" : "punching", "handshake", "total", "no keys"}) {
    if (*name) cols.push_back({name, {}});
  }
  for (int i = 0; i < sessions; ++i) {
    const std::vector<double> v = Phases(OneSession(viewer, host, path), relay);
    for (size_t c = 0; c < cols.size(); ++c) cols[c].ms.push_back(v[c]);
  }
  PrintColumns(relay ? "Relay (ForceRelay)" : "Direct path (P2P)", sessions, cols);
}

void DeriveAlone() {
  std::vector<double> ms;
  for (int i = 0; i < 5; ++i) {
    const auto start = base::Now();
    (void)secure::DerivePSK(kPassword, "123456789");
    ms.push_back(Ms(base::Now() - start));
  }
  std::sort(ms.begin(), ms.end());
  std::printf("DerivePSK alone: median %.1f ms, max %.1f ms (5 runs)\n", ms[2], ms[4]);
}

}  // namespace

int main(int argc, char** argv) {
  const int sessions = static_cast<int>(bench::FlagNumber(argc, argv, "--sessions", 20));
  if (sessions < 1) Die("--sessions must be at least 1");
  std::printf("load average before: %s (%u hardware threads)\n", LoadAverage().c_str(),
              std::thread::hardware_concurrency());
  DeriveAlone();

  const auto dir = std::filesystem::temp_directory_path() / "qm-dial-bench";
  std::filesystem::remove_all(dir);
  {
    server::ServerOptions options;
    options.hub.connect_burst = 1000;  // the bench asks far more often than a person
    server::RunningServer server(options, dir);
    if (!server.ok()) Die("the server did not start");
    Device host(server, "Balcão", /*host=*/true);
    Device viewer(server, "Técnico", /*host=*/false);
    Run(viewer, host, /*relay=*/false, sessions);
    Run(viewer, host, /*relay=*/true, sessions);
  }
  std::filesystem::remove_all(dir);
  std::printf("\nload average after: %s\n", LoadAverage().c_str());
  return 0;
}
