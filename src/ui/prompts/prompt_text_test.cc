#include "ui/prompts/prompt_text.h"

#include <gtest/gtest.h>

namespace quillmoor::ui {
namespace {

TEST(AskQuestionTest, NameIdAndCleaning) {
  const std::string tail =
      " quer acessar este computador.\n\nPermita apenas se você pediu este atendimento.";
  struct Case {
    std::string_view peer, name, want_head;
  } cases[] = {
      {"123456789", "Oficina", "Oficina (ID 123 456 789)"},
      {"123 456 789", "", "Um técnico (ID 123 456 789)"},
      // A name made only of control characters counts as none.
      {"123456789", "\x01\x1b", "Um técnico (ID 123 456 789)"},
      // Control characters and a right-to-left override are taken out.
      {"123456789", "Ofi\ncina\xE2\x80\xAE", "Oficina (ID 123 456 789)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AskQuestion(c.peer, c.name), std::string(c.want_head) + tail) << c.name;
  }
  EXPECT_LE(AskQuestion("1", std::string(1000, 'a')).size(), kMaxNameBytes + tail.size() + 20);
}

TEST(CountdownTest, RoundsToNearestSecondAndStopsAtZero) {
  using std::chrono::milliseconds;
  struct Case {
    base::Duration left;
    int want;
  } cases[] = {
      {kAskDialog, 30},        {milliseconds(29'501), 30}, {milliseconds(29'499), 29},
      {milliseconds(600), 1},  {milliseconds(499), 0},     {base::Duration::zero(), 0},
      {milliseconds(-3000), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RemainingSeconds(c.left), c.want)
        << std::chrono::duration_cast<milliseconds>(c.left).count();
  }
  EXPECT_EQ(CountdownText(30), "Recusa automática em 30 s");
  EXPECT_LT(kAskDialog, kAskWait);
}

TEST(TitlesTest, Texts) {
  EXPECT_EQ(AskTitle(), "Quillmoor — pedido de acesso");
  EXPECT_EQ(BannerTitle(), "Quillmoor - sessão ativa");
  EXPECT_EQ(BannerText("123 456 789 (Oficina)", "relay"),
            "Acesso remoto ativo: 123 456 789 (Oficina)  ·  relay");
  EXPECT_EQ(BannerText("a\rb", "c\x7f"), "Acesso remoto ativo: ab  ·  c");
}

TEST(TransferTextTest, PercentAndSizes) {
  struct Case {
    int64_t done, total;
    int want_pct;
  } cases[] = {
      {0, 100, 0},    {50, 100, 50},  {100, 100, 100}, {1, 3, 33},
      {10, 0, 0},     {10, -5, 0},    {-4, 10, 0},     {int64_t{1} << 40, int64_t{1} << 41, 50},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TransferPercent(c.done, c.total), c.want_pct) << c.done << "/" << c.total;
  }
  EXPECT_EQ(TransferText("foto.png", 512, 1024), "foto.png — 50% (512 B de 1 KB)");
  EXPECT_EQ(TransferText("a\tb.txt", 0, 0), "ab.txt — 0% (0 B de 0 B)");
  EXPECT_EQ(ReceivedText("rel\x1b[2Jatório.pdf"), "rel[2Jatório.pdf recebido.");
}

}  // namespace
}  // namespace quillmoor::ui
