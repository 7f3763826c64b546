// png_snapshot_check FILE.png [X,Y,RRGGBB ...]: reads a snapshot written by
// `quillmoor view` (8-bit RGB, filter 0 rows). Without points, compares it pixel
// for pixel with the still synthetic screen 0; with points, checks the colour at
// each. Exit 0 when all match; 1 with the first difference otherwise.

#include <libdeflate.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "base/bytes.h"
#include "platform/synthetic/scene.h"

namespace {

// PNG integers are big-endian. For example, the bytes 00 00 07 80 give 1920.
uint32_t U32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

struct Png {
  uint32_t w = 0, h = 0;
  quillmoor::base::Bytes rows;  // filter byte + RGB per row
};

// Walks the chunks after the 8-byte signature. Each chunk is a 4-byte length, a 4-byte type, the
// data and a 4-byte CRC over type and data, which is where the 12 bytes of overhead per chunk come
// from. All IDAT data are concatenated and inflated as one zlib stream.
bool Parse(const quillmoor::base::Bytes& f, Png& out, std::string& err) {
  static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (f.size() < 8 || !std::equal(sig, sig + 8, f.begin())) return err = "assinatura", false;
  quillmoor::base::Bytes idat;
  for (size_t pos = 8; pos + 12 <= f.size();) {
    const uint32_t len = U32(&f[pos]);
    // Written as len > size - pos - 12 so no sum can overflow. The loop condition already
    // guarantees pos + 12 <= size.
    if (len > f.size() - pos - 12) return err = "pedaço truncado", false;
    const std::string type(f.begin() + pos + 4, f.begin() + pos + 8);
    const uint8_t* data = &f[pos + 8];
    if (libdeflate_crc32(0, &f[pos + 4], len + 4) != U32(data + len)) return err = "crc", false;
    if (type == "IHDR" && len == 13) {
      out.w = U32(data);
      out.h = U32(data + 4);
      // Byte 8 is the bit depth, byte 9 the colour type (2 is RGB) and byte 12 the interlace
      // method. Any other format is rejected because the row layout used below would not fit it.
      if (data[8] != 8 || data[9] != 2 || data[12] != 0) return err = "formato", false;
    } else if (type == "IDAT") {
      idat.insert(idat.end(), data, data + len);
    }
    pos += 12 + len;
  }
  // This also catches a missing IHDR, which leaves w and h at 0. The cap bounds the buffer: for
  // example, 1920x1080 needs 1080 * (1 + 3 * 1920) = 6,221,880 bytes.
  if (out.w == 0 || out.h == 0 || out.w > 16384 || out.h > 16384) return err = "tamanho", false;
  out.rows.resize(static_cast<size_t>(out.h) * (1 + 3 * out.w));
  std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> d(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  // Passing nullptr for the actual size makes libdeflate succeed only when the output fills the
  // buffer exactly, so image data that is too short or too long fails here.
  if (libdeflate_zlib_decompress(d.get(), idat.data(), idat.size(), out.rows.data(),
                                 out.rows.size(), nullptr) != LIBDEFLATE_SUCCESS) {
    return err = "zlib", false;
  }
  return true;
}

}  // namespace

// Checks "X,Y,RRGGBB" points; 0 when every one has its colour.
int CheckPoints(const Png& png, int argc, char** argv) {
  // Points start at argv[2], because argv[1] is the file name.
  for (int i = 2; i < argc; ++i) {
    unsigned x = 0, y = 0, rgb = 0;
    if (std::sscanf(argv[i], "%u,%u,%x", &x, &y, &rgb) != 3 || x >= png.w || y >= png.h) {
      std::fprintf(stderr, "ponto inválido: %s\n", argv[i]);
      return 2;
    }
    // The offset skips y whole rows of 1 + 3w bytes, then the row's filter byte, then 3 bytes per
    // pixel. For example, (2,1) in a 4-wide image is 13 + 1 + 6 = 20.
    const uint8_t* px = &png.rows[y * (1 + 3 * png.w) + 1 + 3 * x];
    const unsigned got = unsigned{px[0]} << 16 | unsigned{px[1]} << 8 | px[2];
    if (got != rgb) {
      std::fprintf(stderr, "pixel (%u,%u) é %06X, esperado %06X\n", x, y, got, rgb);
      return 1;
    }
  }
  std::printf("%d ponto(s) com a cor esperada\n", argc - 2);
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "uso: png_snapshot_check ARQUIVO.png [X,Y,RRGGBB ...]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  // The whole file is read into memory. If it cannot be opened, the buffer is empty and Parse
  // reports a bad signature.
  const quillmoor::base::Bytes file((std::istreambuf_iterator<char>(in)), {});
  Png png;
  std::string err;
  if (!Parse(file, png, err)) {
    std::fprintf(stderr, "png inválido: %s\n", err.c_str());
    return 1;
  }
  if (argc > 2) return CheckPoints(png, argc, argv);
  // The reference is the still scene at 1920x1080, so a pixel-for-pixel match is only possible
  // with snapshots taken with animation and caret off.
  const quillmoor::platform::synthetic::Scene scene(1920, 1080, {.animate = false, .caret = false});
  if (png.w != 1920 || png.h != 1080) {
    std::fprintf(stderr, "tamanho %ux%u, esperado 1920x1080\n", png.w, png.h);
    return 1;
  }
  const quillmoor::base::Bytes want = scene.Picture(0);
  for (uint32_t y = 0; y < png.h; ++y) {
    const uint8_t* row = &png.rows[y * (1 + 3 * png.w)];
    // Only filter 0 is accepted because the bytes are compared raw, with no unfiltering.
    if (row[0] != 0) return std::fprintf(stderr, "filtro %d na linha %u\n", row[0], y), 1;
    for (uint32_t x = 0; x < png.w; ++x) {
      const uint8_t* px = row + 1 + 3 * x;
      // The scene's picture has 4 bytes per pixel with red at index 2 and blue at index 0, hence
      // the crosswise comparison with the PNG's RGB.
      const uint8_t* w = &want[(y * png.w + x) * 4];
      if (px[0] != w[2] || px[1] != w[1] || px[2] != w[0]) {
        std::fprintf(stderr, "pixel (%u,%u) difere\n", x, y);
        return 1;
      }
    }
  }
  std::printf("imagem idêntica à tela sintética\n");
  return 0;
}
