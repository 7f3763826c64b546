/*
 * Reads until the span is full by calling Read repeatedly. End of stream before any byte stays
 * ErrEOF, but after some bytes becomes ErrUnexpectedEOF.
 */
#include "base/stream.h"

namespace quillmoor::base {

Status ReadFull(Stream& s, MutableByteSpan p) {
  size_t got = 0;
  while (got < p.size()) {
    auto r = s.Read(p.subspan(got));
    if (!r) {
      if (got > 0 && r.error().Is(ErrEOF)) return Fail(ErrUnexpectedEOF);
      return Fail(r.error());
    }
    got += *r;
  }
  return {};
}

}  // namespace quillmoor::base
