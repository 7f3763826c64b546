#include "ui/tools/chat_text.h"

#include <cstdio>

#include "base/clean_text.h"
#include "base/utf8.h"
#include "win/metrics.h"

namespace quillmoor::ui {
namespace {

// Unicode White_Space.
bool IsSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Length in bytes of the white-space character at the start of `s`; 0 when it
// starts with anything else (invalid UTF-8 counts as not white space).
size_t SpaceAt(std::string_view s) {
  const auto cp = base::DecodeUtf8(s);
  return cp && IsSpace(cp->value) ? cp->len : 0;
}

// The words of `text`: the runs between white space.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0, begin = 0;
  while (i < text.size()) {
    if (const size_t n = SpaceAt(text.substr(i))) {
      if (i > begin) words.push_back(text.substr(begin, i - begin));
      i += n;
      begin = i;
    } else {
      ++i;
    }
  }
  if (text.size() > begin) words.push_back(text.substr(begin));
  return words;
}

// Characters (code points) of valid UTF-8 text.
int Chars(std::string_view s) {
  int n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The text's words joined by single spaces and cleaned. Splitting comes first so
// that line breaks and tabs, which cleaning removes, still separate words.
std::string CleanWords(std::string_view text) {
  std::string joined;
  for (const std::string_view word : Words(text)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  return base::CleanText(joined, kChatMaxTextBytes);
}

}  // namespace

std::string TechnicianChatTitle(std::string_view peer_id) {
  return "Chat — " + std::string(peer_id);
}

std::string HostUserChatTitle(std::string_view technician_id) {
  return "Chat com o técnico — " + std::string(technician_id);
}

std::string ChatStamp(const std::tm& local) {
  char out[16];
  std::snprintf(out, sizeof out, "%02d:%02d", local.tm_hour, local.tm_min);
  return out;
}

std::vector<std::string> ChatRows(std::string_view stamp, std::string_view sender,
                                  std::string_view text) {
  const std::string start =
      std::string(stamp) + "  " + base::CleanText(sender, kChatMaxNameBytes) + ": ";
  const std::string words = CleanWords(text);
  std::vector<std::string> rows;
  std::string row = start;
  int chars = Chars(row);
  bool only_spaces = false;  // the row is a continuation row with no word yet
  for (const std::string_view word : Words(words)) {
    const int word_chars = Chars(word);
    if (chars + word_chars > kChatRowChars && row != start && !only_spaces) {
      rows.push_back(std::move(row));
      row = kChatIndent;
      chars = Chars(row);
      only_spaces = true;
    }
    row += word;
    row += ' ';
    chars += word_chars + 1;
    only_spaces = false;
  }
  rows.push_back(std::move(row));
  return rows;
}

std::string_view TrimSpace(std::string_view text) {
  while (const size_t n = SpaceAt(text)) text.remove_prefix(n);
  // Step back over trailing white space: find the last character's start.
  while (!text.empty()) {
    size_t last = text.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80) --last;
    if (SpaceAt(text.substr(last)) != text.size() - last) break;
    text.remove_suffix(text.size() - last);
  }
  return text;
}

ChatLayout LayOutChat(int width, int height, double scale) {
  const auto s = [scale](int dips) { return win::Scaled(dips, scale); };
  const int row_y = height - s(40);
  return {
      .list = {s(8), s(8), width - s(16), height - s(56)},
      .input = {s(8), row_y, width - s(24) - s(80), s(30)},
      .send = {width - s(8) - s(80), row_y, s(80), s(30)},
  };
}

Placement ChatFrame(int screen_width, double scale) {
  const auto s = [scale](int dips) { return win::Scaled(dips, scale); };
  return {screen_width - s(420), s(120), s(380), s(440)};
}

}  // namespace quillmoor::ui
