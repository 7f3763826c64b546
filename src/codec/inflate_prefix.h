#pragma once
// A plain DEFLATE decoder that stops as soon as its output is full. libdeflate
// decodes whole streams only: it refuses a stream that holds more than the
// output can take, and tells nothing of a stream that breaks down after the
// bytes wanted. This decoder yields the beginning of any stream and leaves the
// rest unread. It is several times slower than libdeflate, so the Inflater
// calls it only when libdeflate fails.

#include "base/bytes.h"
#include "codec/deflate.h"

namespace quillmoor::codec {

// Decodes the raw DEFLATE stream `in` from its start into `out`, until `out` is
// full or the stream ends; whatever the stream holds after the first out.size()
// bytes is neither decoded nor checked. Faults: ErrDeflateCorrupt for a corrupt
// stream, base::ErrUnexpectedEOF when `in` ends before the stream does. Time and
// memory: linear in in.size() and out.size(), nothing allocated.
Inflated InflatePrefix(base::ByteSpan in, base::MutableByteSpan out);

}  // namespace quillmoor::codec
