/*
 * Turns the handles of the standard system cursors into CursorShape codes, so a showing cursor's
 * shape is known from its handle alone. The table is built once from LoadCursorW for each system
 * cursor id; every later call only reads it.
 */
#include "platform/win/cursor_map.h"

#include <unordered_map>

namespace quillmoor::platform::win {
namespace {

const std::unordered_map<HCURSOR, CursorShape>& Map() {
  // A function-local static is initialised once even when first calls race, and the map is never
  // destroyed, so lookups stay valid during shutdown.
  static const auto* map = [] {
    const struct {
      LPCWSTR id;
      CursorShape shape;
    } kCursors[] = {
        {IDC_ARROW, CursorShape::kArrow},       {IDC_IBEAM, CursorShape::kIBeam},
        {IDC_HAND, CursorShape::kHand},         {IDC_WAIT, CursorShape::kWait},
        {IDC_APPSTARTING, CursorShape::kAppStarting},
        {IDC_CROSS, CursorShape::kCross},       {IDC_SIZEWE, CursorShape::kSizeWE},
        {IDC_SIZENS, CursorShape::kSizeNS},     {IDC_SIZENWSE, CursorShape::kSizeNWSE},
        {IDC_SIZENESW, CursorShape::kSizeNESW}, {IDC_SIZEALL, CursorShape::kSizeAll},
        {IDC_NO, CursorShape::kNo},
    };
    auto* m = new std::unordered_map<HCURSOR, CursorShape>;  // lives for the process
    for (const auto& c : kCursors) {
      // A cursor that fails to load gets no entry, so nothing ever maps to its shape.
      if (HCURSOR h = LoadCursorW(nullptr, c.id)) m->emplace(h, c.shape);
    }
    return m;
  }();
  return *map;
}

}  // namespace

void LoadCursorMap() { (void)Map(); }

CursorShape ShapeOfCursor(HCURSOR cursor) {
  const auto& m = Map();
  const auto it = m.find(cursor);
  // Any handle not in the table, such as a program's own cursor, is kOther.
  return it == m.end() ? CursorShape::kOther : it->second;
}

}  // namespace quillmoor::platform::win
