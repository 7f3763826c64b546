/*
 * Decodes the viewer's 8-byte input records and hands each one to the platform input service,
 * together with the current screen for pointer events.
 */
#include "session/host_input.h"

#include "proto/buf_reader.h"

namespace quillmoor::session {

inline constexpr size_t kInputReadBuffer = 4096;

void InjectEvent(platform::Input& input, const platform::Screen& screen, const Event& e) {
  const bool released = (e.Flags & Event::kFlagReleased) != 0;
  switch (e.Type) {
    case Event::kMouseMove:
      input.MouseMove(screen, e.X, e.Y);
      break;
    case Event::kMouseButton:
      input.MouseButton(screen, e.X, e.Y, e.V, !released);
      break;
    case Event::kWheel:
      // The low 16 bits of V are read as signed, so 0xFF88 gives -120.
      input.Wheel(static_cast<int16_t>(e.V), false);
      break;
    case Event::kKey:
      input.Key(e.V, (e.Flags & Event::kFlagExtended) != 0, released);
      break;
    case Event::kHWheel:
      input.Wheel(static_cast<int16_t>(e.V), true);
      break;
    default:
      break;
  }
}

void ReadEvents(base::Stream& s, platform::Input& input,
                const std::function<platform::Screen()>& screen) {
  proto::BufReader reader(s, kInputReadBuffer);
  uint8_t rec[kEventSize];
  // A short final record or a failed read ends the loop. screen() is called for each event, so a
  // screen switch applies from the next event.
  while (base::ReadFull(reader, base::MutableByteSpan(rec, kEventSize))) {
    InjectEvent(input, screen(), DecodeEvent(rec));
  }
}

void ServeInput(Host& host, base::Stream& s) {
  const auto input = host.opts().Platform.Input;
  if (input == nullptr) return;
  ReadEvents(s, *input, [&host] { return host.CurrentScreen().value_or(platform::Screen{}); });
}

}  // namespace quillmoor::session
