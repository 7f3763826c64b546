#include "ui/tools/chat_text.h"

#include <string>

#include <gtest/gtest.h>

namespace quillmoor::ui {
namespace {

using Rows = std::vector<std::string>;

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

int Chars(std::string_view s) {
  int n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

TEST(ChatStampTest, TwoDigitHoursAndMinutesOnA24HourClock) {
  struct Case {
    int hour, minute;
    const char* want;
  } cases[] = {{0, 0, "00:00"}, {9, 5, "09:05"}, {13, 7, "13:07"}, {23, 59, "23:59"}};
  for (const Case& c : cases) {
    std::tm t{};
    t.tm_hour = c.hour;
    t.tm_min = c.minute;
    EXPECT_EQ(ChatStamp(t), c.want);
  }
}

TEST(ChatRowsTest, ShortLinesStayOnOneRow) {
  struct Case {
    const char* text;
    Rows want;
  } cases[] = {
      {"bom dia", {"10:42  Você: bom dia "}},
      // White space of any kind separates words and collapses.
      {"  bom\t\tdia\r\nsim ", {"10:42  Você: bom dia sim "}},
      {"", {"10:42  Você: "}},
      {" \t ", {"10:42  Você: "}},
      // No-break and ideographic spaces are white space too.
      {"a\xC2\xA0" "b\xE3\x80\x80" "c", {"10:42  Você: a b c "}},
  };
  for (const Case& c : cases) EXPECT_EQ(ChatRows("10:42", "Você", c.text), c.want) << c.text;
}

TEST(ChatRowsTest, LongSingleWordIsNeverBroken) {
  const std::string word = Repeat("x", 60);
  EXPECT_EQ(ChatRows("08:00", "Cliente", word), Rows{"08:00  Cliente: " + word + " "});
  // A long word after a short one moves to a continuation row, whole.
  EXPECT_EQ(ChatRows("08:00", "Cliente", "ok " + word),
            (Rows{"08:00  Cliente: ok ", "      " + word + " "}));
  // Two long words: each joins its own row, none is split.
  EXPECT_EQ(ChatRows("08:00", "Cliente", word + " " + word),
            (Rows{"08:00  Cliente: " + word + " ", "      " + word + " "}));
}

TEST(ChatRowsTest, LongMessageWrapsBeforeTheWordThatWouldPassTheLimit) {
  // 120 characters of short words.
  std::string text;
  for (int i = 0; text.size() + 5 <= 120; ++i) text += "w" + std::to_string(100 + i) + " ";
  text.pop_back();
  const Rows rows = ChatRows("12:00", "Técnico", text);
  ASSERT_GE(rows.size(), 3u);
  EXPECT_TRUE(rows[0].starts_with("12:00  Técnico: w100 "));
  std::string words_back;
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i]);
    // Every row, with its trailing space, fits in 48 characters...
    EXPECT_LE(Chars(rows[i]), kChatRowChars + 1);
    if (i > 0) {
      EXPECT_TRUE(rows[i].starts_with("      w")) << "continuation rows start with six spaces";
      words_back += ' ';
    }
    // ... and the next word would not have (the row was broken before it).
    if (i + 1 < rows.size()) {
      const size_t next_len = rows[i + 1].find(' ', 6) - 6;
      EXPECT_GT(Chars(rows[i]) + static_cast<int>(next_len), kChatRowChars);
    }
    words_back += TrimSpace(i == 0 ? rows[i].substr(std::string("12:00  Técnico: ").size())
                                   : rows[i]);
  }
  EXPECT_EQ(words_back, text) << "no word lost, none split";
}

TEST(ChatRowsTest, LengthsCountCharactersNotBytes) {
  // "ação " is 5 characters and 7 bytes: eight of them after a 15-character start
  // make 55 characters, so the row breaks once, after six words (45 characters).
  const Rows rows = ChatRows("07:30", "Você", Repeat("ação ", 8));
  EXPECT_EQ(rows, (Rows{"07:30  Você: " + Repeat("ação ", 7), "      ação "}));
}

TEST(ChatRowsTest, TextFromTheOtherSideIsCleaned) {
  struct Case {
    const char* sender;
    std::string text;
    Rows want;
  } cases[] = {
      // Control characters inside a word go; line breaks still separate words.
      {"Cliente", "o\x07i\ntchau", {"01:02  Cliente: oi tchau "}},
      // Bidirectional overrides go, in the name as in the text.
      {"Cli\xE2\x80\xAE" "ente", "abc\xE2\x80\xAE" "def", {"01:02  Cliente: abcdef "}},
      // Invalid UTF-8 shows as the replacement character.
      {"Cliente", "a\xFF" "b", {"01:02  Cliente: a\xEF\xBF\xBD" "b "}},
  };
  for (const Case& c : cases) EXPECT_EQ(ChatRows("01:02", c.sender, c.text), c.want);
}

TEST(ChatRowsTest, OversizedTextAndNameAreCut) {
  const Rows rows = ChatRows("01:02", Repeat("n", 500), Repeat("abc ", 5000));
  ASSERT_FALSE(rows.empty());
  size_t bytes = 0;
  for (const std::string& row : rows) bytes += row.size();
  EXPECT_LT(bytes, kChatMaxTextBytes + 1000);
  EXPECT_LT(rows[0].find(": "), kChatMaxNameBytes + 8);
  EXPECT_TRUE(rows.back().ends_with("\xE2\x80\xA6 ")) << rows.back();
}

TEST(TrimSpaceTest, RemovesWhiteSpaceAtBothEnds) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {{"  oi  ", "oi"}, {"\t\r\n", ""}, {"", ""}, {"a b", "a b"},
               {"\xC2\xA0olá\xE3\x80\x80", "olá"}, {"ã", "ã"}};
  for (const Case& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << c.in;
}

TEST(ChatLayoutTest, ControlsAtTheirPlacesAndScaled) {
  struct Case {
    int width, height;
    double scale;
    ChatLayout want;
  } cases[] = {
      {364, 401, 1.0, {{8, 8, 348, 345}, {8, 361, 260, 30}, {276, 361, 80, 30}}},
      {546, 602, 1.5, {{12, 12, 522, 518}, {12, 542, 390, 45}, {414, 542, 120, 45}}},
  };
  for (const Case& c : cases) {
    const ChatLayout got = LayOutChat(c.width, c.height, c.scale);
    EXPECT_EQ(got.list, c.want.list) << c.scale;
    EXPECT_EQ(got.input, c.want.input) << c.scale;
    EXPECT_EQ(got.send, c.want.send) << c.scale;
  }
  EXPECT_EQ(ChatFrame(1280, 1.0), (Placement{860, 120, 380, 440}));
  EXPECT_EQ(ChatFrame(2560, 2.0), (Placement{1720, 240, 760, 880}));
}

}  // namespace
}  // namespace quillmoor::ui
