// The chat window under Wine: real windows, real keys and mouse, the program's
// message loop with dialog keyboard handling. Pictures go to
// build/test-logs/ui/chat*.png.

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/local_time.h"
#include "base/win/wide.h"
#include "ui/tools/chat.h"
#include "ui/tools/chat_text.h"
#include "win/testing/ui_test.h"
#include "win/theme.h"
#include "win/window.h"

namespace quillmoor::ui {
namespace {

using namespace std::chrono_literals;
namespace wt = win::testing;

std::string Stamp() { return ChatStamp(base::LocalCalendarTime(std::time(nullptr))); }

std::vector<std::string> Rows(HWND list) {
  std::vector<std::string> rows;
  const LRESULT n = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    std::wstring row(static_cast<size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)), L'\0');
    SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(row.data()));
    rows.push_back(base::win::Narrow(row));
  }
  return rows;
}

// The row as `add` makes it now, allowing for the minute turning meanwhile.
::testing::AssertionResult IsRow(const std::string& row, const std::string& before,
                                 const std::string& rest) {
  const std::string after = Stamp();
  if (row == before + rest || row == after + rest) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "row \"" << row << "\", want \"" << after << rest << "\"";
}

// Runs the program's message loop, with dialog keyboard handling for the chat
// windows, until `done` answers true or `limit` passes.
struct LoopState {
  std::function<bool()> done;
  std::chrono::steady_clock::time_point deadline;
  bool met = false;
} loop_state;

void CALLBACK CheckLoop(HWND, UINT, UINT_PTR timer, DWORD) {
  loop_state.met = loop_state.done();
  if (loop_state.met || std::chrono::steady_clock::now() >= loop_state.deadline) {
    KillTimer(nullptr, timer);
    PostQuitMessage(0);
  }
}

bool LoopUntil(std::function<bool()> done, std::chrono::milliseconds limit) {
  loop_state = {std::move(done), std::chrono::steady_clock::now() + limit, false};
  if (!SetTimer(nullptr, 0, 20, CheckLoop)) return false;  // nothing would end the loop
  win::RunLoop(chatWindows);
  return loop_state.met;
}

// Client point (x, y) of `window` in a capture of the whole window.
POINT InPicture(HWND window, int x, int y) {
  RECT frame;
  GetWindowRect(window, &frame);
  POINT p{x, y};
  ClientToScreen(window, &p);
  return {p.x - frame.left, p.y - frame.top};
}

void Save(HWND window, const std::string& name) {
  RedrawWindow(window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  wt::Pump(300ms);
  ASSERT_TRUE(wt::SavePicture(wt::Capture(window), QM_UI_PICTURES, name));
}

class ChatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!wt::HaveDisplay()) GTEST_SKIP() << "no display";
  }
  void TearDown() override {
    for (HWND w : chatWindows()) DestroyWindow(w);
    if (owner_) DestroyWindow(owner_);
    wt::Pump(50ms);
  }

  std::shared_ptr<chatWindow> Open(HWND owner, std::string_view title) {
    auto chat = openChat(owner, title, kChatMe, [this](const std::string& text) {
      sent_.push_back(text);
    });
    wt::Pump(100ms);
    return chat;
  }

  // A plain top-level window, as the viewer window that owns the technician's chat.
  HWND MakeOwner() {
    win::RegisterClass("QuillmoorChatTestOwner", nullptr, nullptr);
    owner_ = win::CreateWindow(0, "QuillmoorChatTestOwner", "Visualizador",
                               WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 500, 400, nullptr,
                               nullptr, nullptr);
    return owner_;
  }

  std::vector<std::string> sent_;
  HWND owner_ = nullptr;
};

TEST_F(ChatTest, OpensWithItsControlsTextsAndPlace) {
  const auto chat = Open(nullptr, HostUserChatTitle("123 456 789"));
  ASSERT_NE(chat, nullptr);
  const HWND w = chat->hwnd();
  EXPECT_EQ(wt::WaitForWindow("QuillmoorChat", "Chat com o técnico — 123 456 789", 2s), w);
  EXPECT_EQ(GetFocus(), chat->edit()) << "the input box has the focus";
  EXPECT_TRUE(GetWindowLongW(w, GWL_STYLE) & WS_CLIPCHILDREN);

  const std::vector<wt::ControlInfo> controls = wt::Controls(w);
  ASSERT_EQ(controls.size(), 3u);
  const wt::ControlInfo list = wt::Describe(chat->list()), edit = wt::Describe(chat->edit()),
                        send = wt::Describe(chat->btn());
  EXPECT_EQ(list.class_name, "ListBox");
  EXPECT_EQ(list.id, 0);
  EXPECT_TRUE(GetWindowLongW(chat->list(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
  EXPECT_TRUE(GetWindowLongW(chat->list(), GWL_STYLE) & LBS_NOINTEGRALHEIGHT);
  EXPECT_EQ(edit.class_name, "Edit");
  EXPECT_EQ(edit.text, "");
  EXPECT_EQ(send.id, 1);
  EXPECT_EQ(send.text, "Enviar");
  EXPECT_EQ(GetWindowLongW(chat->btn(), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
  const auto font = reinterpret_cast<HFONT>(SendMessageW(chat->btn(), WM_GETFONT, 0, 0));
  EXPECT_EQ(font, win::ThemeFont(win::FontRole::kDefault));

  // Frame near the primary screen's top-right corner; controls where the layout says.
  const double scale = win::ScaleFactor();
  const Placement frame = ChatFrame(GetSystemMetrics(SM_CXSCREEN), scale);
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ((Placement{r.left, r.top, r.right - r.left, r.bottom - r.top}), frame);
  RECT client;
  GetClientRect(w, &client);
  const ChatLayout want = LayOutChat(client.right, client.bottom, scale);
  for (const auto& [control, box] : {std::pair{chat->list(), want.list},
                                     std::pair{chat->edit(), want.input},
                                     std::pair{chat->btn(), want.send}}) {
    RECT c;
    GetWindowRect(control, &c);
    MapWindowPoints(nullptr, w, reinterpret_cast<POINT*>(&c), 2);
    EXPECT_EQ((Placement{c.left, c.top, c.right - c.left, c.bottom - c.top}), box);
  }

  // The light panel colour between the list and the input row.
  RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  wt::Pump(200ms);
  const wt::Picture p = wt::Capture(w);
  const POINT gap = InPicture(w, client.right / 2, want.list.y + want.list.height + 4);
  EXPECT_EQ(p.At(gap.x, gap.y), win::kLightPanel);
  const POINT corner = InPicture(w, 2, 2);
  EXPECT_EQ(p.At(corner.x, corner.y), win::kLightPanel);
}

TEST_F(ChatTest, TypedLineSentWithEnterAndShown) {
  const auto chat = Open(nullptr, HostUserChatTitle("123 456 789"));
  ASSERT_NE(chat, nullptr);
  const std::string stamp = Stamp();
  ASSERT_TRUE(wt::TypeText(chat->edit(), "  olá, tudo bem?  "));
  ASSERT_TRUE(LoopUntil([&] { return win::GetText(chat->edit()) == "  olá, tudo bem?  "; }, 3s));
  ASSERT_TRUE(wt::PressKey(VK_RETURN));
  ASSERT_TRUE(LoopUntil([&] { return !sent_.empty(); }, 3s)) << "Enter sent nothing";
  EXPECT_EQ(sent_, std::vector<std::string>{"olá, tudo bem?"}) << "spaces around trimmed";
  const std::vector<std::string> rows = Rows(chat->list());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(IsRow(rows[0], stamp, "  Você: olá, tudo bem? "));
  EXPECT_EQ(win::GetText(chat->edit()), "") << "the input box is emptied";
  EXPECT_EQ(GetFocus(), chat->edit()) << "and keeps the focus";

  // Only spaces: Enter and "Enviar" send nothing and add no row.
  ASSERT_TRUE(wt::TypeText(chat->edit(), "   "));
  ASSERT_TRUE(LoopUntil([&] { return win::GetText(chat->edit()) == "   "; }, 3s));
  ASSERT_TRUE(wt::PressKey(VK_RETURN));
  ASSERT_TRUE(wt::ClickWithMouse(chat->btn()));
  LoopUntil([] { return false; }, 500ms);
  EXPECT_EQ(sent_.size(), 1u);
  EXPECT_EQ(Rows(chat->list()).size(), 1u);
  EXPECT_EQ(GetFocus(), chat->edit()) << "a click on Enviar gives the focus back";

  // A real click on "Enviar" sends.
  ASSERT_TRUE(wt::TypeText(chat->edit(), "ok"));
  ASSERT_TRUE(LoopUntil([&] { return win::GetText(chat->edit()) == "   ok"; }, 3s));
  ASSERT_TRUE(wt::ClickWithMouse(chat->btn()));
  ASSERT_TRUE(LoopUntil([&] { return sent_.size() == 2; }, 3s));
  EXPECT_EQ(sent_[1], "ok");
  Save(chat->hwnd(), "chat-typed");
}

TEST_F(ChatTest, LinesFromTheOtherSideWrapAndScroll) {
  const auto chat = Open(nullptr, HostUserChatTitle("123 456 789"));
  ASSERT_NE(chat, nullptr);
  const std::string stamp = Stamp();
  const std::string word(60, 'x');
  chat->add("Técnico", word);
  std::vector<std::string> rows = Rows(chat->list());
  ASSERT_EQ(rows.size(), 1u) << "a single long word is never broken";
  EXPECT_TRUE(IsRow(rows[0], stamp, "  Técnico: " + word + " "));

  // 120 characters of short words: several rows, continuation rows indented.
  chat->add("Técnico",
            "vou abrir o gerenciador de tarefas agora para ver qual programa esta usando "
            "tanta memoria no seu computador hoje ok");
  rows = Rows(chat->list());
  ASSERT_GE(rows.size(), 4u);
  EXPECT_TRUE(IsRow(rows[1], stamp, "  Técnico: vou abrir o gerenciador de "));
  for (size_t i = 2; i < rows.size(); ++i) {
    EXPECT_TRUE(rows[i].starts_with("      ") && rows[i][6] != ' ') << rows[i];
  }
  // Peer text is cleaned: the control character and the override are gone.
  chat->add("Técnico", "fim\x1B[2J da\xE2\x80\xAE linha");
  rows = Rows(chat->list());
  EXPECT_TRUE(IsRow(rows.back(), stamp, "  Técnico: fim[2J da linha "));

  // Enough lines to scroll: the last one is in view.
  for (int i = 0; i < 30; ++i) chat->add("Técnico", "linha " + std::to_string(i));
  chat->add("Quillmoor", "Sessão encerrada.");
  wt::Pump(100ms);
  const LRESULT count = SendMessageW(chat->list(), LB_GETCOUNT, 0, 0);
  RECT last, view;
  SendMessageW(chat->list(), LB_GETITEMRECT, count - 1, reinterpret_cast<LPARAM>(&last));
  GetClientRect(chat->list(), &view);
  EXPECT_GT(SendMessageW(chat->list(), LB_GETTOPINDEX, 0, 0), 0);
  EXPECT_GE(last.top, 0);
  EXPECT_LE(last.bottom, view.bottom) << "the last line is visible";
  EXPECT_TRUE(IsRow(Rows(chat->list()).back(), stamp, "  Quillmoor: Sessão encerrada. "));
  Save(chat->hwnd(), "chat-scrolled");

  // The picture for the Part's look: a short conversation.
  SendMessageW(chat->list(), LB_RESETCONTENT, 0, 0);
  chat->add("Técnico", "Olá! Vou verificar a impressora agora.");
  chat->add("Você", "Obrigado, ela parou de imprimir desde ontem à tarde e não sei por quê");
  chat->add("Técnico", word);
  win::SetText(chat->edit(), "Pode reiniciar?");
  Save(chat->hwnd(), "chat");
}

TEST_F(ChatTest, HostUsersChatStaysOnTopTechniciansDoesNot) {
  const HWND owner = MakeOwner();
  ASSERT_NE(owner, nullptr);
  const auto host = Open(nullptr, HostUserChatTitle("123 456 789"));
  const auto tech = Open(owner, TechnicianChatTitle("987 654 321"));
  ASSERT_NE(host, nullptr);
  ASSERT_NE(tech, nullptr);
  EXPECT_TRUE(GetWindowLongW(host->hwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(GetWindow(host->hwnd(), GW_OWNER), nullptr);
  EXPECT_FALSE(GetWindowLongW(tech->hwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(GetWindow(tech->hwnd(), GW_OWNER), owner);
  EXPECT_EQ(win::GetText(tech->hwnd()), "Chat — 987 654 321");
  tech->add("Cliente", "Oi, estou vendo a tela.");
  Save(tech->hwnd(), "chat-technician");

  // Another program's window brought forward over both: the host user's chat
  // stays in view, the technician's is covered.
  win::RegisterClass("QuillmoorChatTestCover", nullptr, nullptr);
  // Not the whole screen: a window over the whole screen may be raised as full screen.
  const HWND cover = win::CreateWindow(0, "QuillmoorChatTestCover", "Outro programa",
                                       WS_POPUP | WS_VISIBLE, 50, 50, 1200, 700, nullptr, nullptr,
                                       nullptr);
  ASSERT_NE(cover, nullptr);
  SetForegroundWindow(cover);
  wt::Pump(300ms);
  const auto top_at = [](HWND w) {
    RECT r;
    GetWindowRect(w, &r);
    return GetAncestor(WindowFromPoint({(r.left + r.right) / 2, (r.top + r.bottom) / 2}),
                       GA_ROOT);
  };
  EXPECT_EQ(top_at(host->hwnd()), host->hwnd());
  // The technician's chat sits at the same place: move it aside to look under it.
  SetWindowPos(tech->hwnd(), nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  wt::Pump(100ms);
  EXPECT_EQ(top_at(tech->hwnd()), cover);
  DestroyWindow(cover);

  // Destroying the owner takes the technician's chat with it; the host user's stays.
  DestroyWindow(owner);
  owner_ = nullptr;
  wt::Pump(100ms);
  EXPECT_FALSE(tech->alive());
  EXPECT_TRUE(host->alive());
}

TEST_F(ChatTest, TableListsOpenWindowsOnly) {
  const auto a = Open(nullptr, "Chat — 111 111 111");
  const auto b = Open(nullptr, "Chat — 222 222 222");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  std::vector<HWND> open = chatWindows();
  EXPECT_EQ(open.size(), 2u);
  EXPECT_NE(std::find(open.begin(), open.end(), a->hwnd()), open.end());
  EXPECT_NE(std::find(open.begin(), open.end(), b->hwnd()), open.end());
  EXPECT_TRUE(a->alive());

  // The user closes one: it leaves the table; the caller's pointer stays usable.
  SendMessageW(a->hwnd(), WM_CLOSE, 0, 0);
  wt::Pump(100ms);
  EXPECT_FALSE(IsWindow(a->hwnd()));
  EXPECT_FALSE(a->alive());
  EXPECT_TRUE(b->alive());
  EXPECT_EQ(chatWindows(), std::vector<HWND>{b->hwnd()});
  a->add("Técnico", "ninguém vê");  // nothing happens, nothing breaks
  b->add("Técnico", "ainda aqui");
  EXPECT_EQ(Rows(b->list()).size(), 1u);
}

}  // namespace
}  // namespace quillmoor::ui
