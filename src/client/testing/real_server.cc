/*
 * Starts a test server in this process, or has a broker run it when QM_TEST_SERVER_BROKER is set
 * and non-empty. Each broker request opens its own TCP connection, writes one line and an optional
 * payload, and reads one reply line. BrokerServer keeps the slot number from the "new" reply and
 * names it in every later request. Its destructor asks the broker to drop that slot, and any error
 * from that request is discarded.
 */
#include "client/testing/real_server.h"

#include <cstdlib>
#include <sstream>

#include "base/bytes.h"
#include "base/net.h"

namespace quillmoor::client::testing {
namespace {

using namespace std::chrono_literals;

// kDialLimit bounds the connect; kReplyLimit bounds both writing the request and waiting for the
// whole reply.
constexpr auto kDialLimit = 10s;
constexpr auto kReplyLimit = 60s;
// A reply line that reaches this many bytes without a newline is cut there and judged as it
// stands.
constexpr size_t kMaxReply = 4096;

// One request to the broker (see server/testing/server_broker.cc for the lines):
// `line`, then `payload`; the reply line without "ok " on success, its text as
// the error otherwise.
base::Result<std::string> Ask(const std::string& broker, const std::string& line,
                              const std::string& payload = {}) {
  auto conn = base::DialTcp(broker, base::After(kDialLimit));
  if (!conn) return base::Fail("server broker at " + broker + ": " + conn.error().Text());
  (*conn)->SetWriteDeadline(base::After(kReplyLimit));
  (*conn)->SetReadDeadline(base::After(kReplyLimit));
  if (auto st = base::WriteAll(**conn, base::AsBytes(line + "\n" + payload)); !st) {
    return base::Fail("server broker: " + st.error().Text());
  }
  std::string reply;
  uint8_t c;
  while (reply.size() < kMaxReply) {
    if (auto st = base::ReadFull(**conn, {&c, 1}); !st) {
      return base::Fail("server broker: no reply to \"" + line + "\": " + st.error().Text());
    }
    if (c == '\n') break;
    reply.push_back(static_cast<char>(c));
  }
  // "ok" alone gives an empty string and "ok 3 x" gives "3 x". Any other text, "okay" included,
  // becomes the error.
  if (reply == "ok") return std::string();
  if (reply.rfind("ok ", 0) == 0) return reply.substr(3);
  return base::Fail("server broker: \"" + line + "\": " + reply);
}

class BrokerServer final : public RealServer {
 public:
  BrokerServer(std::string broker, int slot, std::string addr, crypto::Ed25519PublicKey key,
               OfferedUpdate update)
      : broker_(std::move(broker)),
        slot_(std::to_string(slot)),
        addr_(std::move(addr)),
        key_(key),
        update_(std::move(update)) {}
  // A destructor cannot report failure, so the drop request's result is ignored.
  ~BrokerServer() override { (void)Ask(broker_, "drop " + slot_); }

  std::string Addr() const override { return addr_; }
  crypto::Ed25519PublicKey PublicKey() const override { return key_; }
  const OfferedUpdate& Update() const override { return update_; }
  base::Status Stop() override { return Done(Ask(broker_, "stop " + slot_)); }
  base::Status Restart() override { return Done(Ask(broker_, "start " + slot_)); }
  base::Status RewriteUpdate(const std::string& content) override {
    // The line carries the content's byte count, and the content itself follows right after the
    // newline.
    return Done(Ask(broker_, "rewrite " + slot_ + " " + std::to_string(content.size()), content));
  }
  base::Status RewriteUpdateSource(const std::string& content) override {
    return Done(
        Ask(broker_, "rewrite-source " + slot_ + " " + std::to_string(content.size()), content));
  }
  base::Status RemoveUpdateSource() override { return Done(Ask(broker_, "remove-source " + slot_)); }

 private:
  // The reply text is dropped; these requests only need success or the error.
  static base::Status Done(const base::Result<std::string>& r) {
    if (!r) return base::Fail(r.error());
    return {};
  }

  std::string broker_, slot_, addr_;
  crypto::Ed25519PublicKey key_;
  OfferedUpdate update_;
};

}  // namespace

// Gives 0 when Addr does not parse as an address.
uint16_t RealServer::Port() const {
  auto a = base::NetAddr::Parse(Addr());
  return a ? a->port : 0;
}

base::Result<std::unique_ptr<RealServer>> StartBrokerServer(const std::string& broker,
                                                            const RealServerOptions& o) {
  std::ostringstream line;
  // For example, no burst and no update give "new 0 0". With an identity, its hex follows as a
  // third field, and the update bytes go as the payload.
  line << "new " << o.connect_burst << " " << o.update.size();
  if (o.identity) line << " " << base::HexEncode(*o.identity);
  auto reply = Ask(broker, line.str(), o.update);
  if (!reply) return base::Fail(reply.error());
  // "SLOT ADDR KEY_HEX HASH|- SIZE"
  std::istringstream in(*reply);
  int slot = 0;
  std::string addr, key_hex, hash;
  OfferedUpdate update;
  base::Bytes key;
  // All five fields must be read and the key must decode to exactly 32 bytes. Otherwise the whole
  // reply is quoted in the error.
  if (!(in >> slot >> addr >> key_hex >> hash >> update.size) || !base::HexDecode(key_hex, key) ||
      key.size() != 32) {
    return base::Fail("server broker: unexpected reply \"" + *reply + "\"");
  }
  // "-" means no update is offered, which leaves hash empty.
  if (hash != "-") update.hash = hash;
  crypto::Ed25519PublicKey pub;
  std::copy(key.begin(), key.end(), pub.begin());
  return std::make_unique<BrokerServer>(broker, slot, addr, pub, std::move(update));
}

base::Result<std::unique_ptr<RealServer>> RealServer::Start(const RealServerOptions& o) {
  // The broker is used whenever the variable is set, on Linux as well.
  if (const char* broker = std::getenv("QM_TEST_SERVER_BROKER"); broker && *broker) {
    return StartBrokerServer(broker, o);
  }
  return StartLocalServer(o);
}

}  // namespace quillmoor::client::testing
