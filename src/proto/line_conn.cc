#include "proto/line_conn.h"

#include <string>
#include <utility>

namespace quillmoor::proto {

LineConn NewLineConn(base::Stream& rw) {
  LineConn c;
  auto* existing = dynamic_cast<BufReader*>(&rw);
  if (existing != nullptr && existing->Capacity() >= kLineBufferSize) {
    c.r_ = existing;
  } else {
    c.own_r_ = std::make_unique<BufReader>(rw, kLineBufferSize);
    c.r_ = c.own_r_.get();
  }
  c.w_ = &rw;
  return c;
}

base::Status LineConn::SendText(std::string line) {
  line.push_back('\n');
  return base::WriteAll(*w_, base::AsBytes(line));
}

base::Status LineConn::Send(const nlohmann::json& v) { return SendText(DumpJson(v)); }
base::Status LineConn::Send(const nlohmann::ordered_json& v) { return SendText(DumpJson(v)); }

base::Status LineConn::Recv(nlohmann::json& v) {
  auto line = r_->ReadLine(kMaxLineLength);
  if (!line) return base::Fail(line.error());
  auto parsed = ParseJson(*line);
  if (!parsed) return base::Fail(parsed.error());
  v = std::move(*parsed);
  return {};
}

}  // namespace quillmoor::proto
