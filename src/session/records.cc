/*
 * Encodes and decodes the records a session carries: control messages as one JSON object per line,
 * the 8-byte input event, the 8-byte pointer record, and video packets framed by a 4-byte length.
 * Outgoing control messages pass through CtrlToJson and then EncodeCtrl; incoming lines pass
 * through DecodeCtrl and then CtrlFromJson, where GetScreens and GetRecord read the nested values.
 * Every multibyte number is stored big-endian. ReadPacket pairs with WritePacket and reuses a
 * caller-owned buffer from one packet to the next.
 */
#include "session/records.h"

#include <algorithm>

#include "platform/records_json.h"
#include "proto/json_text.h"

namespace quillmoor::session {
namespace {

using base::Fail;
using nlohmann::json;
using nlohmann::ordered_json;

// The one error for every malformed control line, whether the JSON fails to parse or a field has
// the wrong type.
const base::Error kInvalidCtrl("mensagem de controle inválida");

// A false result fails the whole message in CtrlFromJson; which values count as absent or wrong is
// left to proto::GetOptional.
template <typename T>
bool Get(const json& j, const char* key, T& out) {
  return proto::GetOptional(j, key, out);
}

// A missing or null "screens" key succeeds and leaves `out` alone; a non-array, or any element
// ScreenFromJson rejects, fails the message.
bool GetScreens(const json& j, std::vector<platform::Screen>& out) {
  auto it = j.find("screens");
  if (it == j.end() || it->is_null()) return true;
  if (!it->is_array()) return false;
  for (const json& s : *it) {
    auto screen = platform::ScreenFromJson(s);
    if (!screen) return false;
    out.push_back(*screen);
  }
  return true;
}

// `parse` must return something that tests false on failure and can be dereferenced; `out` is set
// only when parsing succeeds.
template <typename Record, typename Parse>
bool GetRecord(const json& j, const char* key, std::optional<Record>& out, Parse parse) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  auto r = parse(*it);
  if (!r) return false;
  out = std::move(*r);
  return true;
}

}  // namespace

const base::Error ErrPacketTooLarge = base::Error::Fixed("pacote grande demais");

// The enum's values are the bytes themselves, so the cast is exact; for example 'V' gives kVideo,
// while 'Z' or 0 gives nullopt.
std::optional<StreamKind> StreamKindFromByte(uint8_t b) {
  switch (b) {
    case 'C': case 'I': case 'V': case 'F': case 'X':
      return static_cast<StreamKind>(b);
    default:
      return std::nullopt;
  }
}

// ordered_json keeps insertion order, so "t" is always first. Empty, zero or false fields are left
// out, and they still decode back equal because missing keys leave the defaults.
ordered_json CtrlToJson(const Ctrl& c) {
  ordered_json j{{"t", c.T}};
  if (!c.Version.empty()) j["version"] = c.Version;
  if (c.Info) j["info"] = platform::ToJson(*c.Info);
  if (!c.Screens.empty()) {
    ordered_json screens = ordered_json::array();
    for (const auto& s : c.Screens) screens.push_back(platform::ToJson(s));
    j["screens"] = std::move(screens);
  }
  // Written even when 0, so the smallest message is {"t":…,"screen":0}.
  j["screen"] = c.Screen;
  if (!c.Quality.empty()) j["quality"] = c.Quality;
  if (c.FPS != 0) j["fps"] = c.FPS;
  if (!c.Text.empty()) j["text"] = c.Text;
  if (!c.Reason.empty()) j["reason"] = c.Reason;
  if (c.Elevated) j["elevated"] = true;
  if (c.Installed) j["installed"] = true;
  if (c.Sys) j["sys"] = platform::ToJson(*c.Sys);
  if (!c.Paths.empty()) j["paths"] = c.Paths;
  if (c.Size != 0) j["size"] = c.Size;
  return j;
}

// The checks short-circuit in key order and the first failure returns kInvalidCtrl; a non-object
// such as "[]" fails before any key is read.
base::Result<Ctrl> CtrlFromJson(const json& j) {
  Ctrl c;
  if (!j.is_object() || !Get(j, "t", c.T) || !Get(j, "version", c.Version) ||
      !GetRecord(j, "info", c.Info, platform::InfoFromJson) || !GetScreens(j, c.Screens) ||
      !Get(j, "screen", c.Screen) || !Get(j, "quality", c.Quality) || !Get(j, "fps", c.FPS) ||
      !Get(j, "text", c.Text) || !Get(j, "reason", c.Reason) || !Get(j, "elevated", c.Elevated) ||
      !Get(j, "installed", c.Installed) || !GetRecord(j, "sys", c.Sys, platform::SysInfoFromJson) ||
      !Get(j, "paths", c.Paths) || !Get(j, "size", c.Size)) {
    return Fail(kInvalidCtrl);
  }
  return c;
}

std::string EncodeCtrl(const Ctrl& c) {
  // Indent -1 gives a compact single line, and JSON escapes newlines inside strings, so the result
  // holds no raw line feed; invalid UTF-8 is replaced instead of throwing.
  return CtrlToJson(c).dump(-1, ' ', false, json::error_handler_t::replace);
}

base::Result<Ctrl> DecodeCtrl(std::string_view line) {
  // With exceptions off, a syntax error, including an empty line, yields a discarded value.
  const json j = json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return Fail(kInvalidCtrl);
  return CtrlFromJson(j);
}

int EffectiveFps(int64_t requested) {
  // 0, 61 and -5 all give 30; 2^32 + 1 stays 64-bit here, so it also gives 30 instead of wrapping
  // to 1.
  return requested >= 1 && requested <= 60 ? static_cast<int>(requested) : 30;
}

codec::Quality QualityFromRequest(std::string_view name) {
  return codec::QualityFromName(name).value_or(codec::Quality::kBalanced);
}

void EncodeEvent(const Event& e, uint8_t out[kEventSize]) {
  // Layout: type, flags, then X, Y and V as big-endian 16-bit values, so X = 0x1234 becomes bytes
  // 0x12, 0x34.
  out[0] = e.Type;
  out[1] = e.Flags;
  base::StoreBE16(out + 2, e.X);
  base::StoreBE16(out + 4, e.Y);
  base::StoreBE16(out + 6, e.V);
}

Event DecodeEvent(const uint8_t in[kEventSize]) {
  return {in[0], in[1], base::LoadBE16(in + 2), base::LoadBE16(in + 4), base::LoadBE16(in + 6)};
}

uint16_t ScaleToWire(int v, int extent) {
  if (extent <= 1) return 0;
  // The value is held as int64 because (extent − 1) × 65535 overflows 32 bits for large extents.
  // Example: v = 959 and extent 1919 give 959·65535/1918 = 32767.5, which truncates to 32767.
  const int64_t clamped = std::clamp(v, 0, extent - 1);
  return static_cast<uint16_t>(clamped * 65535 / (extent - 1));
}

void EncodePointer(const platform::CursorState& c, const platform::Screen& s,
                   uint8_t out[kPointerSize]) {
  // Layout: 'P', visibility as 0 or 1, the shape's integer value, a zero byte, then the scaled X
  // and Y.
  out[0] = kPointerPacket;
  out[1] = c.Visible ? 1 : 0;
  out[2] = static_cast<uint8_t>(static_cast<int>(c.Shape));
  out[3] = 0;
  base::StoreBE16(out + 4, ScaleToWire(c.X, s.W));
  base::StoreBE16(out + 6, ScaleToWire(c.Y, s.H));
}

std::optional<Pointer> DecodePointer(base::ByteSpan p) {
  // Bytes after the eighth are ignored; Visible holds only when the byte is exactly 1.
  if (p.size() < kPointerSize || p[0] != kPointerPacket) return std::nullopt;
  return Pointer{base::LoadBE16(p.data() + 4), base::LoadBE16(p.data() + 6), p[1] == 1, p[2]};
}

base::Status WritePacket(base::Stream& w, base::ByteSpan payload) {
  uint8_t header[4];
  base::StoreBE32(header, static_cast<uint32_t>(payload.size()));
  // If the header write fails, no payload is written. An empty payload sends only the 4-byte
  // header.
  if (auto st = base::WriteAll(w, header); !st) return st;
  if (payload.empty()) return {};
  return base::WriteAll(w, payload);
}

// The returned view points into `buf` and stays valid only until `buf` is next resized.
base::Result<base::ByteSpan> ReadPacket(base::Stream& r, base::Bytes& buf) {
  uint8_t header[4];
  if (auto st = base::ReadFull(r, header); !st) return Fail(st.error());
  const uint32_t n = base::LoadBE32(header);
  // Checked before any payload is read, so a header that is too large consumes just 4 bytes.
  if (n > kMaxPacket) return Fail(ErrPacketTooLarge);
  // The buffer grows with the bytes that arrive, doubling from kPacketStep, not
  // with the length the peer claims: a bare header costs at most one step.
  for (size_t have = 0; have < n;) {
    // For n = 3 MiB and a 1 MiB step, `want` goes 1 MiB, then 2 MiB, then min(3, 4) = 3 MiB; the
    // buffer reaches 3 MiB only after 2 MiB have actually arrived.
    const size_t want = std::min<size_t>(n, have + std::max(have, kPacketStep));
    // Never shrinks: a buffer that is already big enough is reused as it is.
    if (buf.size() < want) buf.resize(want);
    if (auto st = base::ReadFull(r, base::MutableByteSpan(buf).subspan(have, want - have)); !st) {
      // An end of stream partway through the payload becomes ErrUnexpectedEOF, because the header
      // promised more bytes.
      return Fail(st.error().Is(base::ErrEOF) ? base::ErrUnexpectedEOF : st.error());
    }
    have = want;
  }
  // first(n) trims off the tail of a buffer left larger by an earlier packet.
  return base::ByteSpan(buf).first(n);
}

}  // namespace quillmoor::session
