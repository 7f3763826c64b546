/*
 * Pins the pure view functions to exact values with table-driven gtest cases. The expected layout
 * boxes are the worked results of LayoutFor's offsets, so changing a constant there means updating
 * them here. The argument and status tables check the order rules: a helper route ends the
 * reading, and busy suppresses the status line.
 */
#include "ui/main/main_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmoor::ui {
namespace {

// Lengths 7, 8 and 9, plus empty and four characters, prove that only exactly eight characters get
// the dash.
TEST(ShowPasswordTest, OnlyEightCharactersAreSplit) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"abcd2345", "abcd-2345"}, {"abc2345", "abc2345"}, {"abcd23456", "abcd23456"},
      {"", ""},                  {"fixa", "fixa"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShowPassword(c.in), c.out) << c.in;
}

TEST(WindowTitleTest, ModeAndProfile) {
  EXPECT_EQ(WindowTitle(false, ""), "Quillmoor");
  EXPECT_EQ(WindowTitle(true, ""), "Varnetis — Suporte remoto");
  EXPECT_EQ(WindowTitle(true, "lab"), "Varnetis — Suporte remoto [lab]");
  EXPECT_EQ(WindowTitle(false, "b"), "Quillmoor [b]");
  // Each profile has its own lock.
  EXPECT_EQ(InstanceName(""), "Local\\QuillmoorInstance");
  EXPECT_EQ(InstanceName("lab"), "Local\\QuillmoorInstancelab");
}

TEST(LayoutTest, QuickModeIsCompactWithTheIdBoxButtonsInside) {
  const MainLayout m = LayoutFor(true);
  EXPECT_EQ(m.client_w, 460);
  EXPECT_EQ(m.client_h, 500);
  EXPECT_EQ(m.id_box, (Box{24, 150, 436, 340}));
  // copy_id is 436 − 48 by 150 + 34 as a 34-pixel square. The password buttons are 90 lower, at y
  // 274.
  EXPECT_EQ(m.copy_id, (Box{388, 184, 422, 218}));
  EXPECT_EQ(m.new_password, (Box{348, 274, 382, 308}));
  EXPECT_EQ(m.copy_password, (Box{388, 274, 422, 308}));
  EXPECT_EQ(m.status_band, (Box{0, 460, 460, 500}));
  EXPECT_EQ(m.sidebar, Box{});
  EXPECT_EQ(m.partner, Box{});
  EXPECT_EQ(m.dot_x, 28);
  EXPECT_EQ(m.text_left, 42);
  // 460 − 110, which leaves the band's right end to the version text.
  EXPECT_EQ(m.text_right, 350);
}

TEST(LayoutTest, FullModeContentStartsRightOfTheSidebar) {
  const MainLayout m = LayoutFor(false);
  EXPECT_EQ(m.client_w, 960);
  EXPECT_EQ(m.client_h, 620);
  EXPECT_EQ(m.sidebar, (Box{0, 0, 220, 620}));
  // The full box {l + 56, 108, l + 366, 288} with l = 220.
  EXPECT_EQ(m.id_box, (Box{276, 108, 586, 288}));
  EXPECT_EQ(m.copy_id, (Box{538, 142, 572, 176}));
  EXPECT_EQ(m.partner, (Box{634, 138, 904, 174}));
  EXPECT_EQ(m.connect, (Box{634, 190, 784, 228}));
  EXPECT_EQ(m.easy, (Box{252, 342, 812, 368}));
  EXPECT_EQ(m.install, (Box{252, 416, 852, 440}));
  EXPECT_EQ(m.status_band, (Box{220, 580, 960, 620}));
  EXPECT_EQ(m.dot_x, 256);
}

TEST(LayoutTest, WideLogoIsFittedAndCentredInTheHeader) {
  // 892 × 194 at most 412 × 52: full height, width by the aspect.
  const Box b = QuickLogoBox(892, 194);
  EXPECT_EQ(b.left, 24);
  EXPECT_EQ(b.height(), 52);
  EXPECT_EQ(b.top, 22);
  // 892 × 52 / 194 is 239 by integer division.
  EXPECT_EQ(b.width(), 892 * 52 / 194);
  // A very wide one is limited by the width and centred vertically.
  const Box w = QuickLogoBox(2000, 100);
  EXPECT_EQ(w.width(), 412);
  // Width-limited, 412 / 2000 × 100 is 20.6, and the expected 20 shows the result rounds down. (52
  // − 20) / 2 = 16 centres it.
  EXPECT_EQ(w.height(), 20);
  EXPECT_EQ(w.top, 22 + 16);
}

TEST(NavAtTest, ItemsAndGaps) {
  const struct {
    bool quick;
    int x, y, want;
  } cases[] = {
      {false, 12, 96, 0},  {false, 207, 137, 0}, {false, 100, 138, -1}, {false, 100, 144, 1},
      {false, 100, 233, 2}, {false, 11, 100, -1}, {false, 208, 100, -1}, {false, 230, 100, -1},
      {true, 100, 100, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NavAt(c.quick, c.x, c.y), c.want) << c.x << "," << c.y;
  }
}

TEST(CredentialsTextTest, HeadingIdGroupsAndPasswordHalves) {
  EXPECT_EQ(CredentialsText(true, "123456789", "abcd2345"),
            "Varnetis — suporte remoto\nID: 123 456 789\nSenha: abcd-2345");
  EXPECT_EQ(CredentialsText(false, "123456789", "abcd2345"),
            "Quillmoor\nID: 123 456 789\nSenha: abcd-2345");
}

TEST(SidebarFooterTest, AgentBeforeAdministrator) {
  // rfind(prefix, 0) == 0 checks that the footer starts with the prefix, so the version number
  // itself is not pinned.
  EXPECT_EQ(SidebarFooter(true, true).rfind("Acesso não assistido ativo\nversão ", 0), 0u);
  EXPECT_EQ(SidebarFooter(false, true).rfind("Modo administrador\nversão ", 0), 0u);
  EXPECT_EQ(SidebarFooter(false, false).rfind("versão ", 0), 0u);
}

TEST(OnStatusChangeTest, LinesIdAndBusy) {
  const struct {
    int status;
    std::string text;
    bool busy, had_id;
    std::optional<std::string> id;
    std::optional<std::string> line;
    win::Color color;
  } cases[] = {
      {0, "", false, false, std::nullopt, "Conectando ao servidor…", win::kWarning},
      {1, "123456789", false, true, "123 456 789", "Pronto para a conexão (conexão segura)",
       win::kSuccess},
      // Registered while a technician is connected: the ID changes, the line stays.
      {1, "123456789", true, true, "123 456 789", std::nullopt, 0},
      {2, "recusado", false, false, "— — —", "Sem conexão: recusado", win::kError},
      // A loss after registration keeps the ID shown.
      {2, "recusado", false, true, std::nullopt, "Sem conexão: recusado", win::kError},
      {2, "recusado", true, false, std::nullopt, std::nullopt, 0},
  };
  // In the last case, busy with no ID yet, the busy return comes before the no-ID text is chosen,
  // so id_text stays empty as well.
  for (const auto& c : cases) {
    const StatusChange got = OnStatusChange(c.status, c.text, c.busy, c.had_id);
    EXPECT_EQ(got.id_text, c.id) << c.status << c.busy << c.had_id;
    // An ASSERT failure returns from the test before an absent line is dereferenced.
    ASSERT_EQ(got.line.has_value(), c.line.has_value()) << c.status << c.busy;
    if (c.line) {
      EXPECT_EQ(got.line->text, *c.line);
      EXPECT_EQ(got.line->color, c.color);
    }
  }
}

TEST(AuthFailLineTest, LockedOrPeer) {
  EXPECT_EQ(AuthFailLine("123456789", true).text,
            "Acesso bloqueado por 2 min após várias senhas erradas");
  const StatusLine l = AuthFailLine("123456789", false);
  EXPECT_EQ(l.text, "Tentativa de acesso com senha incorreta (123 456 789)");
  EXPECT_EQ(l.color, win::kError);
}

TEST(ReadEntryArgsTest, EachEditionReadsOnlyItsOwnArguments) {
  // In the quick cases, full-edition words and lookalikes such as "-x" and "restart" leave every
  // field unset. The order cases show that flags before a helper survive and flags after it are
  // never read.
  const struct {
    bool full;
    std::vector<std::string> args;
    std::string helper;
    bool wait, agent, tray;
  } cases[] = {
      {false, {}, "", false, false, false},
      {false, {"--restart"}, "", true, false, false},
      {false, {"--resume"}, "", true, false, false},
      {false, {"--tray", "--agent", "--service", "-x", "restart"}, "", false, false, false},
      {false, {"--restart", "--sas"}, "--sas", true, false, false},
      {false, {"--sas", "--restart"}, "--sas", false, false, false},
      {true, {}, "", false, false, false},
      {true, {"--tray"}, "", false, false, true},
      {true, {"--agent", "--resume"}, "", true, true, false},
      {true, {"--service", "--agent"}, "--service", false, false, false},
      {true, {"--tray", "--restart-service"}, "--restart-service", false, false, true},
      {true, {"--sas"}, "--sas", false, false, false},
      {true, {"--install", "-x", "agent"}, "", false, false, false},
  };
  for (const auto& c : cases) {
    const EntryArgs a = ReadEntryArgs(c.args, c.full);
    // Failures are labelled by edition and argument count, since the arguments themselves are not
    // printed.
    const std::string which = (c.full ? "full:" : "quick:") + std::to_string(c.args.size());
    EXPECT_EQ(a.helper, c.helper) << which;
    EXPECT_EQ(a.restart_wait, c.wait) << which;
    EXPECT_EQ(a.agent, c.agent) << which;
    EXPECT_EQ(a.tray, c.tray) << which;
  }
}

}  // namespace
}  // namespace quillmoor::ui
