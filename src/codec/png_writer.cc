/*
 * Turns a BGRX picture into a minimal PNG file. EncodePng reorders the pixels into unfiltered RGB
 * rows and compresses them with libdeflate into a single zlib stream. It then wraps the signature
 * and the IHDR, IDAT and IEND chunks around that stream. WritePng adds only the step of writing
 * the file.
 */
#include "codec/png_writer.h"

#include <libdeflate.h>

#include <fstream>
#include <memory>

namespace quillmoor::codec {
namespace {

void PutU32(base::Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The CRC covers the chunk type and data but not the length, so start is taken after the length is
// written.
void PutChunk(base::Bytes& out, const char type[4], base::ByteSpan data) {
  PutU32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutU32(out, libdeflate_crc32(0, out.data() + start, out.size() - start));
}

// Rows of filter byte 0 followed by R, G, B.
base::Bytes RawRows(base::ByteSpan bgrx, int w, int h) {
  base::Bytes raw;
  // Each row is one filter byte plus 3 bytes per pixel, so a 2 × 1 picture gives 1 + 6 = 7 bytes.
  raw.reserve(static_cast<size_t>(h) * (1 + 3 * static_cast<size_t>(w)));
  for (int y = 0; y < h; ++y) {
    raw.push_back(0);
    const uint8_t* row = bgrx.data() + static_cast<size_t>(y) * w * 4;
    for (int x = 0; x < w; ++x) {
      // Bytes 2, 1 and 0 of each pixel are red, green and blue, and the fourth byte is dropped.
      raw.push_back(row[4 * x + 2]);
      raw.push_back(row[4 * x + 1]);
      raw.push_back(row[4 * x]);
    }
  }
  return raw;
}

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

base::Result<base::Bytes> EncodePng(base::ByteSpan bgrx, int w, int h) {
  if (w <= 0 || h <= 0 || bgrx.size() < static_cast<size_t>(w) * h * 4) {
    return base::Fail("png: imagem inválida");
  }
  const base::Bytes raw = RawRows(bgrx, w, h);
  std::unique_ptr<libdeflate_compressor, CompressorFree> comp(libdeflate_alloc_compressor(6));
  if (!comp) return base::Fail("png: sem memória");
  // libdeflate_zlib_compress returns 0 when its output does not fit, so the buffer is first sized
  // to the library's bound for this input.
  base::Bytes z(libdeflate_zlib_compress_bound(comp.get(), raw.size()));
  const size_t n = libdeflate_zlib_compress(comp.get(), raw.data(), raw.size(), z.data(), z.size());
  if (n == 0) return base::Fail("png: falha ao comprimir");
  z.resize(n);

  base::Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  base::Bytes ihdr;
  PutU32(ihdr, static_cast<uint32_t>(w));
  PutU32(ihdr, static_cast<uint32_t>(h));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, filter 0, no interlace
  PutChunk(out, "IHDR", ihdr);
  PutChunk(out, "IDAT", z);
  PutChunk(out, "IEND", {});
  return out;
}

base::Status WritePng(const std::string& path, base::ByteSpan bgrx, int w, int h) {
  auto png = EncodePng(bgrx, w, h);
  if (!png) return base::Fail(png.error());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return base::Fail("png: não foi possível criar " + path);
  f.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  // Closing before the check makes a failed flush count as a failed write.
  f.close();
  if (!f) return base::Fail("png: falha ao gravar " + path);
  return {};
}

}  // namespace quillmoor::codec
