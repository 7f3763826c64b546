/*
 * Checks the status and prompt strings against exact Portuguese text, and checks the prompt
 * geometry for a text, checkbox, text form laid out 384 pixels wide.
 */
#include "ui/viewer/connect_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillmoor::ui {
namespace {

TEST(ConnectTextTest, StatusLinesNameTheGroupedID) {
  EXPECT_EQ(SearchingText("123456789"), "Procurando 123 456 789…");
  EXPECT_EQ(DialingText("123456789"), "Conectando a 123 456 789…");
  EXPECT_EQ(ConnectedText("123456789", "P2P (rede local)"),
            "Conectado a 123 456 789 (P2P (rede local))");
  EXPECT_EQ(PasswordTitle("SALA (123 456 789)"), "Conectar a SALA (123 456 789)");
  EXPECT_EQ(PasswordFieldLabel("123 456 789"), "Senha exibida no computador 123 456 789");
}

TEST(PromptGeometryTest, RowsStackFromTheTopAndButtonsSitAtTheBottom) {
  const std::vector<formField> fields = {
      {.Label = "Senha", .Password = true},
      {.Label = "Lembrar", .Check = true},
      {.Label = "Nome"},
  };
  // This is 268 in total.
  EXPECT_EQ(PromptHeight(fields), 70 + 62 + 34 + 62 + 40);
  const PromptRow first = PromptRowAt(fields, 0, 384);
  // The right edge is 384−18 = 366; the first row starts at kFirstRow, 14.
  EXPECT_EQ(first.label, (win::Box{18, 14, 366, 36}));
  EXPECT_EQ(first.control, (win::Box{18, 38, 366, 68}));
  const PromptRow check = PromptRowAt(fields, 1, 384);
  EXPECT_EQ(check.label, win::Box{});
  // The checkbox row starts at 14+62 = 76 and is 24 high.
  EXPECT_EQ(check.control, (win::Box{18, 76, 366, 100}));
  // The third row starts at 76+34 = 110.
  EXPECT_EQ(PromptRowAt(fields, 2, 384).label, (win::Box{18, 110, 366, 132}));
  // The top is 200−50 = 150 and the bottom 150+32.
  EXPECT_EQ(PromptOK(384, 200), (win::Box{146, 150, 252, 182}));
  EXPECT_EQ(PromptCancel(384, 200), (win::Box{260, 150, 366, 182}));
}

}  // namespace
}  // namespace quillmoor::ui
