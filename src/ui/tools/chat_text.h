#pragma once
// The text side of the chat window: how a chat line is stamped, cleaned and
// wrapped into list rows, and where the window's controls go. Pure functions,
// built everywhere.

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::ui {

// The chat window's texts.
inline constexpr std::string_view kChatSend = "Enviar";  // the send button
inline constexpr std::string_view kChatMe = "Você";  // own lines, at both ends
inline constexpr std::string_view kChatFromHostUser = "Cliente";  // shown to the technician
inline constexpr std::string_view kChatFromTechnician = "Técnico";  // shown to the host user
inline constexpr std::string_view kChatProduct = "Quillmoor";  // the program's own lines
inline constexpr std::string_view kChatSessionEnded = "Sessão encerrada.";

// Window titles: the technician's chat with the host `peer_id`, and the host
// user's chat with the technician `technician_id` (both IDs as shown, grouped).
std::string TechnicianChatTitle(std::string_view peer_id);
std::string HostUserChatTitle(std::string_view technician_id);

// Rows are broken before a word that would take them past this many characters.
inline constexpr int kChatRowChars = 48;
// A continuation row starts with this text.
inline constexpr std::string_view kChatIndent = "      ";
// Budgets for text that came from the other side (sender name, message).
inline constexpr size_t kChatMaxNameBytes = 64;
inline constexpr size_t kChatMaxTextBytes = 4000;

// "HH:MM" of `local` (24-hour clock, two digits each).
std::string ChatStamp(const std::tm& local);

// The list rows of one chat line: the first starts with the stamp, two spaces,
// the sender and ": "; the words of `text` (split at white space) follow, each
// with one space after it. A row is broken before a word that would take it past
// kChatRowChars characters, unless the row holds nothing but its start or
// nothing but spaces: so the first word always joins the stamp and a single
// long word is never broken. Continuation rows start with kChatIndent. Control
// characters, bidirectional overrides and invalid UTF-8 in the sender and the
// text are removed (base::CleanText), and both are cut to their budgets.
std::vector<std::string> ChatRows(std::string_view stamp, std::string_view sender,
                                  std::string_view text);

// `text` without white space at either end (the input box's text before sending).
std::string_view TrimSpace(std::string_view text);

// A child control's place in its parent's client area.
struct Placement {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Placement&) const = default;
};

struct ChatLayout {
  Placement list, input, send;
};

// Where the list, the input box and "Enviar" go in a client area of
// `width` × `height` pixels at `scale` (DPI / 96): margin 8, the input row 30
// high and 40 above the bottom, the button 80 wide at the right.
ChatLayout LayOutChat(int width, int height, double scale);

// The chat window's frame at `scale` on a primary screen `screen_width` pixels
// wide: 380 × 440, 420 in from the screen's right edge, 120 from the top.
Placement ChatFrame(int screen_width, double scale);

}  // namespace quillmoor::ui
