#pragma once
// The technician's side of the main window apart from Win32: the status lines
// of connecting and dialing, the password prompt's words and the form prompt's
// geometry. Pure, any thread.

#include <span>
#include <string>
#include <string_view>

#include "win/box.h"

namespace quillmoor::ui {

// "Procurando 123 456 789…"
std::string SearchingText(std::string_view id);
// "Conectando a 123 456 789…"
std::string DialingText(std::string_view id);
// "Conectado a 123 456 789 (Relay)"
std::string ConnectedText(std::string_view id, std::string_view path);
inline constexpr std::string_view kFoundAskPassword = "Computador encontrado: informe a senha";

// The password prompt for a partner `label`: its title, the password field's label
// and the checkbox's.
std::string PasswordTitle(std::string_view label);
std::string PasswordFieldLabel(std::string_view label);
inline constexpr std::string_view kRememberPassword = "Lembrar a senha neste computador";

// One row of a form prompt.
struct formField {
  std::string Label;
  std::string Value;      // initial text, or "1" for a ticked checkbox
  bool Password = false;  // masked text field
  bool Check = false;     // the row is a checkbox
};

// The form prompt's window (400 wide) and its rows, in client pixels.
inline constexpr int kPromptWidth = 400;
int PromptHeight(std::span<const formField> fields);
// Row i's controls: a checkbox row has only `control`; a text row its label above.
struct PromptRow {
  win::Box label;    // empty for a checkbox row
  win::Box control;  // the checkbox or the edit
};
PromptRow PromptRowAt(std::span<const formField> fields, int i, int client_w);
// "OK" and "Cancelar" for a client area of `client_w` × `client_h`.
win::Box PromptOK(int client_w, int client_h);
win::Box PromptCancel(int client_w, int client_h);

}  // namespace quillmoor::ui
