#pragma once
// LineConn: JSON records one per line over a byte stream.
//
// On the wire a record is its compact JSON text followed by one line feed (0x0A);
// the encoder never writes a raw line feed inside a record.
//
// Ownership: owns neither stream; closing is the caller's business. When the
// wrapped stream is already a BufReader of at least kLineBufferSize bytes it is
// reused as R, otherwise LineConn owns a new one. The stream must outlive the
// LineConn.
// Threads: one thread may Recv while another Sends. Concurrent Sends must be
// serialized by the caller (each line is handed to W in one Write, so a W that is
// itself safe for concurrent writes never interleaves two lines).

#include <cstddef>
#include <memory>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/stream.h"
#include "proto/buf_reader.h"
#include "proto/json_text.h"

namespace quillmoor::proto {

inline constexpr size_t kLineBufferSize = 65536;

// The longest line Recv accepts, line feed included. The longest records sent this
// way carry clipboard texts below 4 MiB; JSON escapes a control character as
// \u00XX (6 bytes), so such a record may take up to 24 MiB. 32 MiB covers it with
// room for the other fields while keeping one hostile line from exhausting memory.
inline constexpr size_t kMaxLineLength = 32u << 20;

class LineConn {
 public:
  BufReader& R() { return *r_; }
  base::Stream& W() { return *w_; }

  // Encodes `v`, appends '\n' and writes the line with one Write on W.
  base::Status Send(const nlohmann::json& v);
  base::Status Send(const nlohmann::ordered_json& v);

  // Any record with a nlohmann to_json overload.
  template <typename T>
  base::Status Send(const T& v) {
    nlohmann::json j;
    try {
      j = v;
    } catch (const nlohmann::json::exception&) {
      return base::Fail(ErrInvalidJSON);
    }
    return Send(j);
  }

  // Reads up to and including the next '\n' from R and decodes it into `v`.
  // Blocks until a whole line arrives (honouring the stream's read deadline).
  // Errors: those of BufReader::ReadLine with kMaxLineLength (a stream ending
  // mid-line gives ErrUnexpectedEOF and no record), or ErrInvalidJSON. On error
  // `v` is left unchanged.
  base::Status Recv(nlohmann::json& v);

  // Any record with a nlohmann from_json overload; a value of the wrong type gives
  // ErrInvalidJSON.
  template <typename T>
  base::Status Recv(T& v) {
    nlohmann::json j;
    if (auto st = Recv(j); !st) return st;
    try {
      T out = j.get<T>();
      v = std::move(out);
    } catch (const nlohmann::json::exception&) {
      return base::Fail(ErrInvalidJSON);
    }
    return {};
  }

 private:
  friend LineConn NewLineConn(base::Stream& rw);
  LineConn() = default;

  base::Status SendText(std::string line);

  std::unique_ptr<BufReader> own_r_;  // set when R is ours
  BufReader* r_ = nullptr;
  base::Stream* w_ = nullptr;
};

// Wraps `rw`: R is a buffered reader over it, W is `rw` itself.
LineConn NewLineConn(base::Stream& rw);

}  // namespace quillmoor::proto
