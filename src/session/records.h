#pragma once
// What travels inside a session besides the multiplexer's own frames: the stream
// kind bytes, control messages (Ctrl, one JSON object per line), input events
// (8 bytes), video packets (4-byte length + payload) with pointer records, and
// the figures the viewer reports.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/stream.h"
#include "codec/frame.h"
#include "platform/platform.h"

namespace quillmoor::session {

// The first byte the viewer writes on each stream it opens.
enum class StreamKind : uint8_t {
  kControl = 'C',
  kInput = 'I',
  kVideo = 'V',
  kFile = 'F',
  kShell = 'X',
};
std::optional<StreamKind> StreamKindFromByte(uint8_t b);

// A control message. Keys in this order; all but "t" and "screen" are left out
// when empty.
struct Ctrl {
  std::string T;
  std::string Version;
  std::optional<platform::Info> Info;
  std::vector<platform::Screen> Screens;
  // 64-bit like every number a peer may send, so that the rules for "fps",
  // "screen" and "privacy" apply to each value as sent, never to a wrapped one.
  int64_t Screen = 0;
  std::string Quality;
  int64_t FPS = 0;
  std::string Text;
  std::string Reason;
  bool Elevated = false;
  bool Installed = false;
  std::optional<platform::SysInfo> Sys;
  std::vector<std::string> Paths;
  int64_t Size = 0;
  friend bool operator==(const Ctrl&, const Ctrl&) = default;
};

nlohmann::ordered_json CtrlToJson(const Ctrl& c);
// Unknown keys are ignored, missing keys leave fields empty; wrong types, and
// numbers that do not fit their field (fractions, integers beyond 64 bits, a
// screen's "w" beyond 32), are an error ("mensagem de controle inválida").
base::Result<Ctrl> CtrlFromJson(const nlohmann::json& j);
// One JSON line without the line feed.
std::string EncodeCtrl(const Ctrl& c);
base::Result<Ctrl> DecodeCtrl(std::string_view line);

// "fps": 1 to 60 as given, anything else 30.
int EffectiveFps(int64_t requested);
// "quality": exactly one of the four names, anything else "balanced".
codec::Quality QualityFromRequest(std::string_view name);

// The input record.
struct Event {
  enum Type : uint8_t { kMouseMove = 1, kMouseButton = 2, kWheel = 3, kKey = 4, kHWheel = 5 };
  static constexpr uint8_t kFlagExtended = 0x01;
  static constexpr uint8_t kFlagReleased = 0x02;

  uint8_t Type = 0;
  uint8_t Flags = 0;
  uint16_t X = 0;
  uint16_t Y = 0;
  uint16_t V = 0;
  friend bool operator==(const Event&, const Event&) = default;
};
inline constexpr size_t kEventSize = 8;
void EncodeEvent(const Event& e, uint8_t out[kEventSize]);
Event DecodeEvent(const uint8_t in[kEventSize]);

// Video payload kinds (first byte).
inline constexpr uint8_t kFramePacket = 'T';
inline constexpr uint8_t kPointerPacket = 'P';
inline constexpr size_t kPointerSize = 8;

// What the viewer hands to its user interface for each pointer record.
struct Pointer {
  uint16_t X = 0;
  uint16_t Y = 0;
  bool Visible = false;
  int Shape = 0;
  friend bool operator==(const Pointer&, const Pointer&) = default;
};

// v clamped to [0, extent-1] and scaled to 0..65535 (0 when extent <= 1).
uint16_t ScaleToWire(int v, int extent);
void EncodePointer(const platform::CursorState& c, const platform::Screen& s,
                   uint8_t out[kPointerSize]);
// nullopt when the payload is shorter than a pointer record or not one.
std::optional<Pointer> DecodePointer(base::ByteSpan payload);

// Packet framing on the video stream.
inline constexpr uint32_t kMaxPacket = 64u << 20;
extern const base::Error ErrPacketTooLarge;  // "pacote grande demais"
// Length, then payload: two writes.
base::Status WritePacket(base::Stream& w, base::ByteSpan payload);
// First growth step of a packet buffer.
inline constexpr size_t kPacketStep = 1u << 20;
// Reads one packet into `buf` (grown when too small; never shrunk) and returns
// the payload as a view of it. Lengths above kMaxPacket are refused before any
// payload is read; below it, `buf` grows only as far as the payload has arrived
// (in steps from kPacketStep, doubling).
base::Result<base::ByteSpan> ReadPacket(base::Stream& r, base::Bytes& buf);

// Video figures over a window of at least one second.
struct Stats {
  double FPS = 0;
  double KBps = 0;
};

}  // namespace quillmoor::session
