#pragma once
// Popup menus. UI thread only.

#include <string>
#include <vector>

#include "win/win32.h"

namespace quillmoor::win {

struct MenuItem {
  int ID = 0;
  std::string Text;
  bool Checked = false;
  bool Disabled = false;
  bool Separator = false;  // a separator line; the other fields are ignored
};

// Shows `items` as a popup menu at screen point (x, y) owned by `owner` and waits
// (a modal loop on the UI thread) until the user chooses or dismisses it. Returns
// the chosen ID, 0 when dismissed (Escape, a click elsewhere). Where the menu opens
// from the tray, bring the owner to the foreground first.
int PopupMenu(HWND owner, int x, int y, const std::vector<MenuItem>& items);

}  // namespace quillmoor::win
