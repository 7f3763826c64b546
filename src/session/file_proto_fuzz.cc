// Arbitrary bytes as the request line of a file stream, as the host reads it:
// one JSON line, then the request record. Parsing must fail cleanly or give a
// request that encodes and decodes to itself; the same for a response as the
// viewer reads it. The request's names and paths go through the host's checks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "proto/json_text.h"
#include "proto/line_conn.h"
#include "proto/mem_stream_testing.h"
#include "session/file_names.h"
#include "session/file_proto.h"

namespace {

using namespace quillmoor;

template <typename T, typename ToJson, typename FromJson>
void CheckRoundTrip(const T& v, ToJson to_json, FromJson from_json) {
  // Through the JSON text, as it crosses the stream.
  auto j = proto::ParseJson(proto::DumpJson(to_json(v)));
  if (!j) __builtin_trap();
  auto again = from_json(*j);
  if (!again || !(*again == v)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  proto::testing::MemStream in(base::ByteSpan(data, size));
  proto::LineConn lc = proto::NewLineConn(in);
  nlohmann::json j;
  if (!lc.Recv(j)) return 0;
  if (auto req = session::FileReqFromJson(j)) {
    CheckRoundTrip(*req, session::FileReqToJson, session::FileReqFromJson);
    (void)session::SafeName(req->Name);
    (void)session::RemoteBase(req->Path);
    (void)session::CleanHostPath(req->Path);
    (void)session::CleanHostPath(req->Dir);
    if (std::string_view(req->Dir).starts_with(session::kClipPrefix)) {
      (void)session::SafeName(std::string_view(req->Dir).substr(7));
    }
  }
  if (auto resp = session::FileRespFromJson(j)) {
    CheckRoundTrip(*resp, session::FileRespToJson, session::FileRespFromJson);
  }
  return 0;
}
