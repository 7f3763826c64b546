#include "win/menu.h"

#include <memory>

#include "win/window.h"

namespace quillmoor::win {
namespace {

struct MenuDestroyer {
  void operator()(HMENU menu) const { DestroyMenu(menu); }
};
using UniqueMenu = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDestroyer>;

void Append(HMENU menu, const MenuItem& item) {
  if (item.Separator) {
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    return;
  }
  UINT flags = MF_STRING;
  if (item.Checked) flags |= MF_CHECKED;
  if (item.Disabled) flags |= MF_GRAYED;
  AppendMenuW(menu, flags, static_cast<UINT_PTR>(item.ID), Str(item.Text).c_str());
}

}  // namespace

int PopupMenu(HWND owner, int x, int y, const std::vector<MenuItem>& items) {
  UniqueMenu menu(CreatePopupMenu());
  if (!menu) return 0;
  for (const MenuItem& item : items) Append(menu.get(), item);
  return static_cast<int>(TrackPopupMenu(menu.get(), TPM_RETURNCMD, x, y, 0, owner, nullptr));
}

}  // namespace quillmoor::win
