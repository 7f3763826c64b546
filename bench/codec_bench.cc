// Screen codec figures on the synthetic corpus (desktop, photo, mixed at
// 1920 × 1080): full-frame encode and decode at each quality, a fully changed
// incremental frame (also against one TurboJPEG compression of the picture),
// change detection of an unchanged frame against one memcmp, the incremental
// cases (typing, scrolling, video), refinement, and the lossless desktop against
// whole-frame DEFLATE. Packet sizes are reported as counters; the CPU column is
// the whole process (all encoder and decoder threads).

#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <time.h>

#include <cstring>
#include <map>
#include <memory>

#include "codec/decoder.h"
#include "codec/encoder.h"
#include "codec/jpeg.h"
#include "codec/test_screens.h"

namespace {

using namespace quillmoor;
using namespace quillmoor::codec;
using namespace std::chrono_literals;

constexpr int kW = 1920, kH = 1080;
constexpr ScreenKind kKinds[] = {ScreenKind::kDesktop, ScreenKind::kPhoto, ScreenKind::kMixed};

const Canvas& Screen(ScreenKind kind) {
  static std::map<ScreenKind, std::unique_ptr<Canvas>> cache;
  auto& c = cache[kind];
  if (!c) c = std::make_unique<Canvas>(MakeScreen(kind, kW, kH, 2024));
  return *c;
}

base::Bytes MustEncode(Encoder& enc, const Frame& f) {
  auto r = enc.Encode(f);
  if (!r || !*r) return {};
  return std::move(**r);
}

void FullEncode(benchmark::State& state) {
  const auto kind = static_cast<ScreenKind>(state.range(0));
  const auto q = static_cast<Quality>(state.range(1));
  const Frame f = Screen(kind).AsFrame();
  Encoder enc(q);
  size_t bytes = 0;
  for (auto _ : state) {
    enc.Reset();
    bytes = MustEncode(enc, f).size();
  }
  state.counters["packet_bytes"] = static_cast<double>(bytes);
  state.SetLabel(std::string(ScreenKindName(kind)) + "/" + std::string(QualityName(q)));
}

void FullDecode(benchmark::State& state) {
  const auto kind = static_cast<ScreenKind>(state.range(0));
  const auto q = static_cast<Quality>(state.range(1));
  Encoder enc(q);
  const base::Bytes packet = MustEncode(enc, Screen(kind).AsFrame());
  Decoder dec;
  for (auto _ : state) {
    auto r = dec.Decode(packet);
    if (!r) state.SkipWithError(r.error().Text().c_str());
  }
  state.counters["packet_bytes"] = static_cast<double>(packet.size());
  state.SetLabel(std::string(ScreenKindName(kind)) + "/" + std::string(QualityName(q)));
}

void AllFrames(benchmark::internal::Benchmark* b) {
  for (ScreenKind k : kKinds) {
    for (int q = 0; q < 4; ++q) b->Args({static_cast<int>(k), q});
  }
}
BENCHMARK(FullEncode)->Apply(AllFrames)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(FullDecode)->Apply(AllFrames)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()->UseRealTime();

// A fully changed frame that is not complete: the mixed screen and a copy with
// the lowest blue bit of every pixel flipped (same colour counts, so the same
// tile encodings) alternate without a dirty list, so that every tile is compared,
// found changed and encoded; the target figure is "balanced".
// The mixed screen with the lowest blue bit of every pixel flipped.
const Canvas& FlippedMixed() {
  static const Canvas flipped = [] {
    Canvas b = Screen(ScreenKind::kMixed);
    for (size_t i = 0; i < b.pix.size(); i += 4) b.pix[i] ^= 1;
    return b;
  }();
  return flipped;
}

void FullChange(benchmark::State& state) {
  const auto q = static_cast<Quality>(state.range(0));
  const Canvas& a = Screen(ScreenKind::kMixed);
  const Canvas& b = FlippedMixed();
  Encoder enc(q);
  MustEncode(enc, a.AsFrame());
  int i = 0;
  double bytes = 0;
  for (auto _ : state) {
    const base::Bytes packet = MustEncode(enc, (++i % 2 ? b : a).AsFrame());
    if (packet.empty() || packet[1] != 0) state.SkipWithError("expected an incremental packet");
    bytes += static_cast<double>(packet.size());
  }
  state.counters["packet_bytes"] = bytes / static_cast<double>(state.iterations());
  state.SetLabel(std::string(QualityName(q)));
}
BENCHMARK(FullChange)->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()->UseRealTime();

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The fully changed frame at "balanced" against one single-thread TurboJPEG
// compression of the same whole picture at quality 72 (the codec's own JPEG
// writer), timed in turn within each iteration so that both meet the same load:
// the CPU time of each (the encoder's counting all its threads) and their ratio.
// Each frame is first copied into a capture buffer, untimed, as a screen grab
// would leave it: with argument 0 the encoder borrows that buffer (and copies
// the changed tiles out of it), with 1 it is given the buffer and hands its
// previous one back for the next grab.
void FullChangeVsJpeg(benchmark::State& state) {
  const bool owned = state.range(0) == 1;
  const Canvas& a = Screen(ScreenKind::kMixed);
  const Canvas& b = FlippedMixed();
  Encoder enc(Quality::kBalanced);
  MustEncode(enc, a.AsFrame());
  JpegWriter jpeg;
  base::Bytes grab;
  double encode_cpu = 0, jpeg_cpu = 0;
  int i = 0;
  for (auto _ : state) {
    const Canvas& c = ++i % 2 ? b : a;
    grab.assign(c.pix.begin(), c.pix.end());
    const Frame f{c.w, c.h, c.Stride(), grab, std::nullopt};
    const double t0 = ProcessCpuSeconds();
    auto packet = owned ? enc.Encode(f, grab) : enc.Encode(f);
    const double t1 = ProcessCpuSeconds();
    const auto whole = jpeg.Encode(c.pix.data(), c.Stride(), c.w, c.h, 72);
    const double t2 = ProcessCpuSeconds();
    if (!packet || !*packet || (**packet)[1] != 0 || !whole) {
      state.SkipWithError("encoding failed");
    }
    encode_cpu += t1 - t0;
    jpeg_cpu += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["encode_cpu_ms"] = encode_cpu / n * 1e3;
  state.counters["jpeg_cpu_ms"] = jpeg_cpu / n * 1e3;
  state.counters["ratio"] = encode_cpu / jpeg_cpu;
  state.SetLabel(owned ? "frame given" : "frame borrowed");
}
BENCHMARK(FullChangeVsJpeg)->Arg(0)->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()->UseRealTime();

// Change detection: an unchanged frame without a dirty list, against one memcmp
// of the whole frame with the previous copy.
void UnchangedFrame(benchmark::State& state) {
  const Canvas& c = Screen(ScreenKind::kMixed);
  Encoder enc(Quality::kBalanced);
  MustEncode(enc, c.AsFrame());
  for (auto _ : state) {
    auto r = enc.Encode(c.AsFrame());
    if (!r || *r) state.SkipWithError("unexpected packet");
  }
}
BENCHMARK(UnchangedFrame)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()->UseRealTime();

void MemcmpFrame(benchmark::State& state) {
  const Canvas& c = Screen(ScreenKind::kMixed);
  const base::Bytes copy = c.pix;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::memcmp(c.pix.data(), copy.data(), copy.size()));
  }
}
BENCHMARK(MemcmpFrame)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()->UseRealTime();

// Typing: one 64 × 64 tile changes per frame (a character drawn in a text line;
// the glyphs stay inside the grid tile at x 128-191, y 192-255).
void Typing(benchmark::State& state) {
  Canvas c = Screen(ScreenKind::kDesktop);
  Encoder enc(Quality::kBalanced);
  Decoder dec;
  (void)dec.Decode(MustEncode(enc, c.AsFrame()));
  const bool decode = state.range(0) == 1;
  int i = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const int x = 128 + (i % 8) * 7;
    c.DrawText(x, 200, i % 2 ? "a" : "b", static_cast<uint32_t>(0x101010 * (i % 7)));
    Frame f = c.AsFrame();
    f.Dirty = std::vector<Rect>{{x, 200, x + 7, 207}};
    ++i;
    if (decode) {
      const base::Bytes packet = MustEncode(enc, f);
      bytes = packet.size();
      state.ResumeTiming();
      benchmark::DoNotOptimize(dec.Decode(packet));
    } else {
      state.ResumeTiming();
      bytes = MustEncode(enc, f).size();
    }
  }
  state.counters["bytes_per_frame"] = static_cast<double>(bytes);
  state.SetLabel(decode ? "decode" : "encode");
}
BENCHMARK(Typing)->Arg(0)->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()->UseRealTime();

// Scrolling: a 1200 × 800 text area moves up by 40 rows per frame.
void Scrolling(benchmark::State& state) {
  Canvas screen = Screen(ScreenKind::kDesktop);
  constexpr int kAw = 1200, kAh = 800, kStep = 40, kFrames = 16;
  Canvas doc(kAw, kAh + kStep * kFrames);
  doc.PaintWindow({0, 0, kAw, doc.h}, "documento longo", 7);
  const Rect area{100, 120, 100 + kAw, 120 + kAh};
  Encoder enc(Quality::kBalanced);
  MustEncode(enc, screen.AsFrame());
  int i = 0;
  double bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const int top = (i++ % kFrames) * kStep;
    for (int y = 0; y < kAh; ++y) {
      std::memcpy(screen.pix.data() + (static_cast<size_t>(area.min_y + y) * kW + area.min_x) * 4,
                  doc.pix.data() + static_cast<size_t>(top + y) * kAw * 4, kAw * 4);
    }
    Frame f = screen.AsFrame();
    f.Dirty = std::vector<Rect>{area};
    state.ResumeTiming();
    bytes += static_cast<double>(MustEncode(enc, f).size());
  }
  state.counters["bytes_per_frame"] = bytes / static_cast<double>(state.iterations());
}
BENCHMARK(Scrolling)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()->UseRealTime();

// Video: a 640 × 360 area of the mixed screen changes every frame.
void Video(benchmark::State& state) {
  Canvas screen = Screen(ScreenKind::kMixed);
  const Rect area{kW / 2 + 20, kH / 6 + 60, kW / 2 + 20 + 640, kH / 6 + 60 + 360};
  std::vector<Canvas> clips;
  for (uint32_t s = 0; s < 8; ++s) {
    clips.emplace_back(640, 360);
    clips.back().PaintPhoto({0, 0, 640, 360}, 100 + s);
  }
  const auto q = static_cast<Quality>(state.range(0));
  Encoder enc(q);
  MustEncode(enc, screen.AsFrame());
  int i = 0;
  double bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const Canvas& clip = clips[static_cast<size_t>(i++ % 8)];
    for (int y = 0; y < 360; ++y) {
      std::memcpy(screen.pix.data() + (static_cast<size_t>(area.min_y + y) * kW + area.min_x) * 4,
                  clip.pix.data() + static_cast<size_t>(y) * 640 * 4, 640 * 4);
    }
    Frame f = screen.AsFrame();
    f.Dirty = std::vector<Rect>{area};
    state.ResumeTiming();
    bytes += static_cast<double>(MustEncode(enc, f).size());
  }
  state.counters["bytes_per_frame"] = bytes / static_cast<double>(state.iterations());
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
  state.SetLabel(std::string(QualityName(q)));
}
BENCHMARK(Video)->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()->UseRealTime();

// Refinement of 48 lossy photo tiles at "balanced" (JPEG 92) and "high" (raw).
void Refine48(benchmark::State& state) {
  const Canvas& c = Screen(ScreenKind::kPhoto);
  int64_t now = 0;
  Encoder enc(static_cast<Quality>(state.range(0)), EncoderOptions{0, [&now] { return now; }});
  double bytes = 0;
  for (auto _ : state) {
    if (enc.Pending() < 48) {
      state.PauseTiming();
      enc.Reset();
      MustEncode(enc, c.AsFrame());
      state.ResumeTiming();
    }
    now += 1'000'000'000;
    auto r = enc.Refine(48, 250ms);
    if (r && *r) bytes += static_cast<double>((*r)->size());
  }
  state.counters["bytes_per_48"] = bytes / static_cast<double>(state.iterations());
  state.SetLabel(std::string(QualityName(static_cast<Quality>(state.range(0)))));
}
BENCHMARK(Refine48)->Arg(1)->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()->UseRealTime();

// The UI frame at "lossless" against libdeflate level 1 of the whole frame as
// 24-bit pixels: reports both sizes and their ratio (target ≤ 1.5).
void LosslessVsDeflate(benchmark::State& state) {
  const Canvas& c = Screen(ScreenKind::kDesktop);
  base::Bytes rgb;
  rgb.reserve(static_cast<size_t>(kW) * kH * 3);
  for (size_t i = 0; i < c.pix.size(); i += 4) rgb.insert(rgb.end(), &c.pix[i], &c.pix[i] + 3);
  libdeflate_compressor* comp = libdeflate_alloc_compressor(1);
  base::Bytes out(libdeflate_deflate_compress_bound(comp, rgb.size()));
  size_t whole = 0;
  for (auto _ : state) {
    whole = libdeflate_deflate_compress(comp, rgb.data(), rgb.size(), out.data(), out.size());
  }
  libdeflate_free_compressor(comp);
  Encoder enc(Quality::kLossless);
  const double packet = static_cast<double>(MustEncode(enc, c.AsFrame()).size());
  state.counters["deflate_bytes"] = static_cast<double>(whole);
  state.counters["lossless_packet_bytes"] = packet;
  state.counters["ratio"] = packet / static_cast<double>(whole);
}
BENCHMARK(LosslessVsDeflate)
    ->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
