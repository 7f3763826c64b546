// Writes the seed corpus of the decoder fuzz target: real packets of small
// synthetic screens from the encoder, each file a sequence of packets, each
// packet preceded by its length (4 bytes, big-endian), as the target reads them.
//
//   codec_fuzz_seeds <output folder>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "codec/encoder.h"
#include "codec/test_screens.h"

namespace {

using namespace quillmoor;
using namespace quillmoor::codec;

void Append(base::Bytes& file, const base::Bytes& packet) {
  uint8_t len[4];
  base::StoreBE32(len, static_cast<uint32_t>(packet.size()));
  file.insert(file.end(), len, len + 4);
  file.insert(file.end(), packet.begin(), packet.end());
}

void Add(base::Bytes& file, base::Result<std::optional<base::Bytes>> r) {
  if (r && *r) Append(file, **r);
}

// The first frame of `kind`, then an edit and, for lossy qualities, a refinement.
base::Bytes Seed(ScreenKind kind, Quality q, int w, int h) {
  int64_t now = 1;
  Encoder enc(q, EncoderOptions{1, [&now] { return now; }});
  Canvas c = MakeScreen(kind, w, h, 11);
  base::Bytes file;
  Add(file, enc.Encode(c.AsFrame()));
  c.DrawText(10, 10, "ola", 0x00FF00);
  c.PaintPhoto({w / 2, h / 2, w, h}, 3);
  Frame f = c.AsFrame();
  f.Dirty = std::vector<Rect>{{10, 10, 40, 20}, {w / 2, h / 2, w, h}};
  Add(file, enc.Encode(f));
  now += 1'000'000'000;
  Add(file, enc.Refine(48, std::chrono::milliseconds(250)));
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: codec_fuzz_seeds <output folder>\n");
    return 2;
  }
  const struct {
    const char* name;
    ScreenKind kind;
    Quality q;
    int w, h;
  } seeds[] = {
      {"desktop-balanced", ScreenKind::kDesktop, Quality::kBalanced, 160, 100},
      {"mixed-high", ScreenKind::kMixed, Quality::kHigh, 130, 70},
      {"photo-speed", ScreenKind::kPhoto, Quality::kSpeed, 100, 64},
      {"mixed-lossless", ScreenKind::kMixed, Quality::kLossless, 96, 80},
      {"tiny", ScreenKind::kDesktop, Quality::kBalanced, 3, 2},
  };
  for (const auto& s : seeds) {
    const base::Bytes file = Seed(s.kind, s.q, s.w, s.h);
    std::ofstream out(std::string(argv[1]) + "/" + s.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", s.name);
      return 1;
    }
  }
  return 0;
}
