#pragma once
// The form prompt: a small owned window with text fields and checkboxes, "OK" and
// "Cancelar". At most one is open in the process. UI thread.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/viewer/connect_text.h"
#include "win/win32.h"

namespace quillmoor::ui {

// Control ids: the buttons, and field i is kPromptField + i.
inline constexpr int kPromptOK = IDOK;
inline constexpr int kPromptCancel = IDCANCEL;
inline constexpr int kPromptField = 100;

// The values in field order: a checkbox "1" when ticked, else empty; a text
// field its text.
using FieldsDone = std::function<void(const std::vector<std::string>& values)>;

// Opens the prompt over `owner` (disabled while it is open) and returns it; when a
// prompt is open already, brings that one forward and drops this request (null).
// `on_ok` runs after the prompt is gone, only for "OK" (or Enter).
HWND askFields(HWND owner, std::string_view title, std::vector<formField> fields,
               FieldsDone on_ok);

// "Conectar a " + label: the password and "Lembrar a senha neste computador".
// "OK" with an empty password does nothing further.
void askPassword(HWND owner, std::string_view label,
                 std::function<void(const std::string& password, bool remember)> done);

// The open prompt, or null.
HWND promptWindow();

}  // namespace quillmoor::ui
