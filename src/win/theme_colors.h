#pragma once
// The program's colours and fonts. Colours are COLORREF values (0x00BBGGRR), the
// form every GDI call takes. Pure data, built everywhere.

#include <array>
#include <cstdint>
#include <string_view>

namespace quillmoor::win {

using Color = std::uint32_t;

// COLORREF of #RRGGBB.
constexpr Color Hex(std::uint32_t rrggbb) {
  return (rrggbb >> 16 & 0xFF) | (rrggbb & 0xFF00) | (rrggbb & 0xFF) << 16;
}
constexpr std::uint8_t Red(Color c) { return c & 0xFF; }
constexpr std::uint8_t Green(Color c) { return c >> 8 & 0xFF; }
constexpr std::uint8_t Blue(Color c) { return c >> 16 & 0xFF; }

// Accent: primary buttons, links, active status, focused input border, progress fill.
inline constexpr Color kAccent = Hex(0x0B7A75);
inline constexpr Color kAccentPressed = Hex(0x085C58);
inline constexpr Color kFocusRing = Hex(0x19C3B3);  // focus ring of primary buttons
inline constexpr Color kText = Hex(0x1F2933);
inline constexpr Color kMuted = Hex(0x6B7785);  // muted and disabled text, offline
inline constexpr Color kSurface = Hex(0xFFFFFF);  // window background, text on accent
inline constexpr Color kControlBg = Hex(0xFFFFFF);  // answered to WM_CTLCOLOR messages
inline constexpr Color kLightPanel = Hex(0xF3F6F7);  // viewer toolbar, active tab
inline constexpr Color kSuccess = Hex(0x1E9E5A);
inline constexpr Color kWarning = Hex(0xD98E04);
inline constexpr Color kError = Hex(0xC62828);
inline constexpr Color kDarkBackdrop = Hex(0x1B1F24);  // around the remote image
inline constexpr Color kSidebar = Hex(0x0A4A47);  // sidebar and tab strip
inline constexpr Color kSidebarSelected = Hex(0x136E69);  // also tab hover
inline constexpr Color kSidebarHover = Hex(0x0F5A56);  // also inactive tab
inline constexpr Color kSidebarText = Hex(0xCFE8E5);
inline constexpr Color kSidebarDivider = Hex(0x23635F);
inline constexpr Color kBorder = Hex(0xDDE5E6);  // border and divider lines
inline constexpr Color kIdBox = Hex(0xF3F6F6);  // ID box, progress track
inline constexpr Color kSecondaryPressed = Hex(0xE2F3F1);  // list selection, icon hover
inline constexpr Color kOnlinePill = Hex(0xDFF5E8);
inline constexpr Color kOfflinePill = Hex(0xEEF1F2);
inline constexpr Color kPrimaryDisabled = Hex(0xB8CBCA);
inline constexpr Color kInputBorder = Hex(0xB9C3C9);
inline constexpr Color kInputBorderFocused = kAccent;

// The theme's fonts by use.
enum class FontRole {
  kDefault,      // Segoe UI 10: controls, secondary and link buttons, lists
  kSemibold,     // Segoe UI Semibold 10: primary buttons, toast titles, banner
  kSmall,        // Segoe UI 9: status lines, notes, tab labels, field labels
  kTitle,        // Segoe UI Semibold 17: product name, page titles
  kSidebarLabel, // Segoe UI 11: sidebar labels
  kGlyph,        // Segoe MDL2 Assets 11: icons, icon buttons, close glyphs
  kDeviceGlyph,  // Segoe MDL2 Assets 14: device glyph in the device list
  kField,        // Segoe UI Semibold 12: partner-ID field, card titles, tab "+"
  kSection,      // Segoe UI Semibold 14: section titles
  kIdNumber,     // Segoe UI Semibold 22: the device ID in the ID box
  kPassword,     // Segoe UI 19: the password in the ID box
};
inline constexpr int kFontRoles = 11;

struct FontSpec {
  std::string_view face;
  int points;
  bool semibold;
};

inline constexpr std::array<FontSpec, kFontRoles> kFonts = {{
    {"Segoe UI", 10, false},
    {"Segoe UI Semibold", 10, true},
    {"Segoe UI", 9, false},
    {"Segoe UI Semibold", 17, true},
    {"Segoe UI", 11, false},
    {"Segoe MDL2 Assets", 11, false},
    {"Segoe MDL2 Assets", 14, false},
    {"Segoe UI Semibold", 12, true},
    {"Segoe UI Semibold", 14, true},
    {"Segoe UI Semibold", 22, true},
    {"Segoe UI", 19, false},
}};

constexpr const FontSpec& FontOf(FontRole role) { return kFonts[static_cast<int>(role)]; }

}  // namespace quillmoor::win
