#include "codec/inflate_prefix.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <functional>
#include <random>
#include <string_view>

namespace quillmoor::codec {
namespace {

base::Bytes Compress(const base::Bytes& in, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  base::Bytes out(libdeflate_deflate_compress_bound(c, in.size()));
  out.resize(libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

// Sample inputs that give stored, fixed-code and dynamic-code blocks, long and
// overlapping matches, and an empty stream.
std::vector<base::Bytes> Samples() {
  std::mt19937 rng(7);
  base::Bytes noise(70000);
  for (auto& b : noise) b = static_cast<uint8_t>(rng());
  base::Bytes text;
  const std::string_view words[] = {"janela ", "arquivo ", "tela ", "sessão ", "\n"};
  while (text.size() < 20000) {
    const auto w = words[rng() % 5];
    text.insert(text.end(), w.begin(), w.end());
  }
  base::Bytes runs;
  for (int i = 0; runs.size() < 30000; ++i) {
    runs.insert(runs.end(), 1 + rng() % 700, static_cast<uint8_t>(i % 3));
  }
  return {{}, {42}, noise, text, runs, base::Bytes(100000, 0)};
}

TEST(InflatePrefixTest, EveryPrefixOfEveryLevel) {
  for (const base::Bytes& sample : Samples()) {
    for (int level : {0, 1, 6, 12}) {
      const base::Bytes stream = Compress(sample, level);
      std::vector<size_t> sizes = {0, 1, 2, 257, 258, 259, sample.size(), sample.size() + 100};
      for (size_t n = 3; n < sample.size(); n += 997) sizes.push_back(n);
      for (size_t n : sizes) {
        base::Bytes out(n, 0xEE);
        const Inflated got = InflatePrefix(stream, out);
        const size_t want = std::min(n, sample.size());
        ASSERT_TRUE(got.fault.has_value()) << "level " << level << " size " << n;
        ASSERT_EQ(got.size, want) << "level " << level << " size " << n;
        ASSERT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(want),
                               sample.begin()))
            << "level " << level << " size " << n;
      }
    }
  }
}

// A stream cut short gives the end-of-data error after what it held, never a
// short result without a fault (the output may fill up before the cut, when
// only the end-of-block code is missing).
TEST(InflatePrefixTest, CutStreamsEndWithUnexpectedEOF) {
  const base::Bytes sample = Samples()[3];
  for (int level : {0, 1, 12}) {
    const base::Bytes stream = Compress(sample, level);
    for (size_t cut = 0; cut < stream.size(); cut += 1 + cut / 8) {
      base::Bytes out(sample.size());
      const Inflated got = InflatePrefix(base::ByteSpan(stream).first(cut), out);
      ASSERT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(got.size),
                             sample.begin()));
      if (got.size == sample.size()) continue;
      ASSERT_FALSE(got.fault.has_value()) << "level " << level << " cut " << cut;
      EXPECT_TRUE(got.fault.error().Is(base::ErrUnexpectedEOF)) << got.fault.error().Text();
    }
  }
}

// Writes bits first-lowest, as DEFLATE packs them; Huffman codes go in first-highest.
struct BitWriter {
  base::Bytes bytes;
  int used = 8;
  void Put(uint32_t v, int n) {
    for (int i = 0; i < n; ++i, ++used) {
      if (used == 8) {
        bytes.push_back(0);
        used = 0;
      }
      bytes.back() |= static_cast<uint8_t>(((v >> i) & 1) << used);
    }
  }
  void Code(uint32_t code, int n) {
    for (int i = n - 1; i >= 0; --i) Put(code >> i, 1);
  }
};

base::Bytes FixedBlock(const std::function<void(BitWriter&)>& body) {
  BitWriter w;
  w.Put(1, 1);  // last block
  w.Put(1, 2);  // fixed codes
  body(w);
  return w.bytes;
}

TEST(InflatePrefixTest, CorruptStreams) {
  auto literal = [](BitWriter& w, int c) { w.Code(0x30 + c, 8); };  // literals 0-143
  auto match_1_back = [](BitWriter& w) {
    w.Code(1, 7);  // length code 257: length 3
    w.Code(0, 5);  // distance code 0: 1 back
  };
  struct Case {
    const char* name;
    base::Bytes stream;
    size_t size;  // bytes written before the fault
  };
  const Case cases[] = {
      {"reserved block type", {0x07}, 0},
      {"stored length check", {0x01, 0x04, 0x00, 0x00, 0x00, 1, 2, 3, 4}, 0},
      {"match before any output", FixedBlock(match_1_back), 0},
      {"match reaching before the start", FixedBlock([&](BitWriter& w) {
         literal(w, 5);
         w.Code(1, 7);
         w.Code(1, 5);  // distance 2
       }),
       1},
      {"length code 286", FixedBlock([&](BitWriter& w) {
         literal(w, 5);
         w.Code(0xC6, 8);  // 286 among 280-287
       }),
       1},
      {"distance code 30", FixedBlock([&](BitWriter& w) {
         literal(w, 5);
         w.Code(1, 7);
         w.Code(30, 5);
       }),
       1},
      // A dynamic block whose code-length code has two codes of length 1 and a
      // third: over-subscribed.
      {"over-subscribed code",
       [] {
         BitWriter w;
         w.Put(1, 1);
         w.Put(2, 2);
         w.Put(0, 5);
         w.Put(0, 5);
         w.Put(0, 4);  // four code-length lengths: for 16, 17, 18, 0
         for (int i = 0; i < 4; ++i) w.Put(i < 3 ? 1 : 0, 3);
         return w.bytes;
       }(),
       0},
  };
  for (const Case& tc : cases) {
    base::Bytes out(64);
    const Inflated got = InflatePrefix(tc.stream, out);
    ASSERT_FALSE(got.fault.has_value()) << tc.name;
    EXPECT_TRUE(got.fault.error().Is(ErrDeflateCorrupt))
        << tc.name << ": " << got.fault.error().Text();
    EXPECT_EQ(got.size, tc.size) << tc.name;
  }
  // The same fixed-code writer gives a sound stream when the match is in range.
  base::Bytes out(64);
  const Inflated good = InflatePrefix(FixedBlock([&](BitWriter& w) {
                                        literal(w, 5);
                                        match_1_back(w);
                                        w.Code(0, 7);  // end of block
                                      }),
                                      out);
  ASSERT_TRUE(good.fault.has_value());
  EXPECT_EQ(base::Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(good.size)),
            (base::Bytes{5, 5, 5, 5}));
}

// Damaged streams: wherever libdeflate decodes the whole stream, the prefix
// decoder gives the same bytes; and it never writes past its output.
TEST(InflatePrefixTest, AgreesWithLibdeflateOnDamagedStreams) {
  const auto samples = Samples();
  const base::Bytes stream = Compress(samples[3], 1);
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  std::mt19937 rng(11);
  int agreed = 0;
  for (int i = 0; i < 3000; ++i) {
    base::Bytes damaged = stream;
    for (int k = 0; k < 1 + i % 3; ++k) {
      damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1 << rng() % 8);
    }
    base::Bytes want(30000), out(30000 + 16, 0xEE);
    size_t n = 0;
    const auto r = libdeflate_deflate_decompress(d, damaged.data(), damaged.size(), want.data(),
                                                 want.size(), &n);
    const Inflated got = InflatePrefix(damaged, base::MutableByteSpan(out.data(), 30000));
    ASSERT_LE(got.size, 30000u);
    ASSERT_EQ(base::Bytes(out.end() - 16, out.end()), base::Bytes(16, 0xEE));
    if (r != LIBDEFLATE_SUCCESS) continue;
    ++agreed;
    ASSERT_TRUE(got.fault.has_value()) << i << ": " << got.fault.error().Text();
    ASSERT_EQ(got.size, n) << i;
    ASSERT_TRUE(
        std::equal(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(n), out.begin()))
        << i;
  }
  libdeflate_free_decompressor(d);
  EXPECT_GT(agreed, 1000);  // most single-bit damage still decodes
}

}  // namespace
}  // namespace quillmoor::codec
