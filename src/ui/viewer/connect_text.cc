/*
 * Builds the Portuguese status and password-prompt strings from a formatted id, and computes the
 * form prompt's pixel geometry. Rows stack down from kFirstRow, checkbox rows taking kCheckRow and
 * text rows kTextRow, and the OK and Cancel buttons sit right-aligned 50 pixels above the client
 * bottom.
 */
#include "ui/viewer/connect_text.h"

#include "proto/device_id.h"

namespace quillmoor::ui {
namespace {

constexpr int kCheckRow = 34, kTextRow = 62;
constexpr int kRowLeft = 18, kFirstRow = 14;
constexpr int kButtonW = 106, kButtonH = 32;

}  // namespace

std::string SearchingText(std::string_view id) {
  return "Procurando " + proto::FormatID(id) + "…";
}

std::string DialingText(std::string_view id) {
  return "Conectando a " + proto::FormatID(id) + "…";
}

std::string ConnectedText(std::string_view id, std::string_view path) {
  return "Conectado a " + proto::FormatID(id) + " (" + std::string(path) + ")";
}

std::string PasswordTitle(std::string_view label) { return "Conectar a " + std::string(label); }

std::string PasswordFieldLabel(std::string_view label) {
  return "Senha exibida no computador " + std::string(label);
}

int PromptHeight(std::span<const formField> fields) {
  int rows = 0;
  for (const formField& f : fields) rows += f.Check ? kCheckRow : kTextRow;
  // 70 and 40 are fixed margins; one text row plus one checkbox gives 70+62+34+40 = 206.
  return 70 + rows + 40;
}

PromptRow PromptRowAt(std::span<const formField> fields, int i, int client_w) {
  int y = kFirstRow;
  // y is the sum of the heights of the earlier rows; i must be a valid index, since it is not
  // checked.
  for (int k = 0; k < i; ++k) y += fields[k].Check ? kCheckRow : kTextRow;
  const int right = client_w - kRowLeft;
  if (fields[i].Check) return {.label = {}, .control = {kRowLeft, y, right, y + 24}};
  // A text row has a 22-pixel label, then an edit from y+24 to y+54, inside the 62-pixel row.
  return {.label = {kRowLeft, y, right, y + 22}, .control = {kRowLeft, y + 24, right, y + 54}};
}

win::Box PromptOK(int client_w, int client_h) {
  // OK ends where Cancel's width, an 8-pixel gap and the 18-pixel margin begin; at a width of 384
  // the right edge is 252 and the left edge 146.
  const int right = client_w - (18 + kButtonW + 8);
  return {right - kButtonW, client_h - 50, right, client_h - 50 + kButtonH};
}

win::Box PromptCancel(int client_w, int client_h) {
  const int right = client_w - 18;
  return {right - kButtonW, client_h - 50, right, client_h - 50 + kButtonH};
}

}  // namespace quillmoor::ui
