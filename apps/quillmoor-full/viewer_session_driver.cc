// The technician's side of Quillmoor.exe driven with real mouse and keys, against
// the host and server that viewer_session_test.sh started (QM_E2E_ID and
// QM_E2E_PASSWORD name the host). Pictures go to build/test-logs/ui.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/config_dir.h"
#include "base/utf8_path.h"
#include "base/win/wide.h"
#include "config/env.h"
#include "config/settings.h"
#include "platform/synthetic/scene.h"
#include "ui/main/main_window_win.h"
#include "ui/viewer/prompt.h"
#include "ui/viewer/viewer_view.h"
#include "win/testing/child_process.h"
#include "win/testing/ui_test.h"
#include "win/theme_colors.h"
#include "win/window.h"

namespace quillmoor::ui {
namespace {

namespace fs = std::filesystem;
namespace wt = win::testing;
using wt::ClientOrigin;
using wt::ClientPixel;
using namespace std::chrono_literals;

// The main window's status dot (full layout).
constexpr int kDotX = 220 + 36, kDotY = 620 - 20;

// A control's text in another process (GetWindowText gives only captions there).
std::string FieldText(HWND control) {
  wchar_t text[256] = {};
  SendMessageW(control, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text));
  return base::win::Narrow(text);
}

// Every text of a message box.
std::string BoxText(HWND box) {
  std::string said;
  for (const wt::ControlInfo& c : wt::Controls(box)) said += c.text + "\n";
  return said;
}

// How far the viewer's picture of the remote screen is from `want` (BGRX,
// want_w × want_h) shrunk into `image` by averaging: the mean absolute difference
// per channel, and the share of pixels with a channel off by more than 48.
struct Difference {
  double mean = 0;
  double far_share = 0;
};
Difference Compare(const wt::Picture& shot, POINT origin, const Box& image,
                   const base::Bytes& want, int want_w, int want_h) {
  double sum = 0;
  int64_t off = 0, n = 0;
  for (int y = image.top; y < image.bottom; ++y) {
    const int sy0 = (y - image.top) * want_h / image.height();
    const int sy1 = std::max(sy0 + 1, (y - image.top + 1) * want_h / image.height());
    for (int x = image.left; x < image.right; ++x) {
      const int sx0 = (x - image.left) * want_w / image.width();
      const int sx1 = std::max(sx0 + 1, (x - image.left + 1) * want_w / image.width());
      int avg[3] = {0, 0, 0};
      for (int sy = sy0; sy < sy1; ++sy) {
        for (int sx = sx0; sx < sx1; ++sx) {
          for (int c = 0; c < 3; ++c) avg[c] += want[(size_t(sy) * want_w + sx) * 4 + c];
        }
      }
      const int count = (sy1 - sy0) * (sx1 - sx0);
      const uint8_t* got = &shot.bgrx[(size_t(origin.y + y) * shot.width + origin.x + x) * 4];
      int worst = 0;
      for (int c = 0; c < 3; ++c) {
        const int d = std::abs(got[c] - avg[c] / count);
        sum += d;
        worst = std::max(worst, d);
      }
      off += worst > 48;
      ++n;
    }
  }
  return {sum / (3.0 * n), double(off) / n};
}

// The picture is shrunk smoothly by GDI, not by Compare's box average: small
// differences everywhere and larger ones along the fine glyph rows are expected
// (seen under Wine: 2.9 on average, 2.3 % of the pixels). A misplaced, unfitted,
// flipped or colour-swapped picture is far beyond these.
constexpr double kMeanLimit = 6;
constexpr double kOffLimit = 0.05;

class FullViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!wt::HaveDisplay()) GTEST_SKIP() << "no X display";
    id_ = config::GetEnv("QM_E2E_ID");
    password_ = config::GetEnv("QM_E2E_PASSWORD");
    ASSERT_FALSE(id_.empty()) << "QM_E2E_ID: run through viewer_session_test.sh";
    config::SetEnv(config::kProfileEnv, wt::UniqueName("full"));
    dir_ = app::ConfigDir();
    fs::remove_all(base::PathFromUtf8(dir_));
    auto child = wt::Child::Start("\"" QM_FULL_EXE "\"");
    ASSERT_TRUE(child);
    program_.emplace(std::move(*child));
    main_ = wt::WaitForWindow("QuillmoorMain", "Quillmoor [" + config::Profile() + "]", 30s);
    ASSERT_NE(main_, nullptr) << "no full window";
    // Registered: the status dot turns green.
    ASSERT_TRUE(wt::PumpUntil([&] { return ClientPixel(main_, kDotX, kDotY) == win::kSuccess; },
                              30s));
  }
  void TearDown() override {
    program_.reset();
    config::UnsetEnv(config::kProfileEnv);
    if (!dir_.empty()) fs::remove_all(base::PathFromUtf8(dir_));
  }

  // Types `id` into the emptied partner field and clicks "Conectar" with the mouse.
  void Connect(const std::string& id) {
    HWND field = wt::ControlById(main_, kIdPartner);
    ASSERT_NE(field, nullptr);
    SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    ASSERT_TRUE(wt::ClickWithMouse(field));  // X gives the focus to what was clicked
    wt::Pump(300ms);
    ASSERT_TRUE(wt::TypeText(field, id));
    ASSERT_TRUE(wt::PumpUntil([&] { return FieldText(field) == id; }, 5s))
        << "the field holds \"" << FieldText(field) << "\"";
    ASSERT_TRUE(wt::ClickWithMouse(wt::ControlById(main_, kIdConnect)));
  }

  // The message box the program shows next, its text, answered with OK.
  std::string Answer(const std::string& picture) {
    HWND box = wt::WaitForWindow("#32770", "Quillmoor", 30s);
    if (!box) return "(no message box)";
    const std::string said = BoxText(box);
    if (!picture.empty()) {
      EXPECT_TRUE(wt::SavePicture(wt::CaptureSettled(box), QM_UI_PICTURES, picture));
    }
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    wt::PumpUntil([&] { return !IsWindow(box); }, 10s);
    return said;
  }

  // The password prompt, answered with typed keys and Enter; `remember` ticks
  // "Lembrar a senha neste computador" with the mouse first.
  void AnswerPrompt(const std::string& password, const std::string& picture,
                    bool remember = false) {
    HWND prompt = wt::WaitForWindow("QuillmoorPrompt", "", 30s);
    ASSERT_NE(prompt, nullptr) << "no password prompt";
    EXPECT_EQ(win::GetText(prompt).rfind("Conectar a ", 0), 0u) << win::GetText(prompt);
    EXPECT_NE(win::GetText(prompt).find(id_), std::string::npos) << win::GetText(prompt);
    EXPECT_FALSE(IsWindowEnabled(main_));  // the owner waits for the prompt
    if (!picture.empty()) {
      ASSERT_TRUE(wt::SavePicture(wt::CaptureSettled(prompt), QM_UI_PICTURES, picture));
    }
    if (remember) {
      HWND box = wt::ControlById(prompt, kPromptField + 1);
      ASSERT_TRUE(wt::ClickWithMouse(box));
      ASSERT_TRUE(wt::PumpUntil([&] { return wt::Describe(box).checked; }, 5s));
    }
    HWND field = wt::ControlById(prompt, kPromptField);
    ASSERT_TRUE(wt::ClickWithMouse(field));
    wt::Pump(300ms);
    ASSERT_TRUE(wt::TypeText(field, password));
    wt::Pump(300ms);
    const WORD none[] = {0};
    ASSERT_TRUE(wt::PressKey(VK_RETURN, std::span<const WORD>(none, 0)));
    EXPECT_TRUE(wt::PumpUntil([&] { return !IsWindow(prompt); }, 10s));
    EXPECT_TRUE(IsWindowEnabled(main_));
  }

  std::string id_, password_, dir_;
  std::optional<wt::Child> program_;
  HWND main_ = nullptr;
};

TEST_F(FullViewerTest, ShortAndOfflineIDsAndAWrongPasswordAreRefusedWithTheirMessages) {
  Connect("12345");
  EXPECT_NE(Answer("viewer_short_id").find("Digite o ID de 9 dígitos"), std::string::npos);
  Connect("111 222 333");
  EXPECT_NE(Answer("").find("111 222 333 está offline."), std::string::npos);

  Connect(id_);
  AnswerPrompt("aaaa-bbbb", "");
  const std::string said = Answer("viewer_wrong_password");
  EXPECT_NE(said.find("Não foi possível conectar a " + id_ + ":\nSenha incorreta."),
            std::string::npos)
      << said;
  EXPECT_TRUE(wt::PumpUntil([&] { return ClientPixel(main_, kDotX, kDotY) == win::kSuccess; },
                            5s));
  PostMessageW(main_, WM_CLOSE, 0, 0);
  EXPECT_EQ(program_->Wait(30s), std::optional<DWORD>(0));
}

TEST_F(FullViewerTest, ConnectsShowsTheRemoteScreenAndEndsWithEncerrar) {
  Connect(id_);  // typed in groups of three, as the host shows it
  AnswerPrompt(password_, "viewer_password_prompt", /*remember=*/true);
  HWND viewer = wt::WaitForWindow("QuillmoorViewer", "", 60s);
  ASSERT_NE(viewer, nullptr) << "no viewer window";
  EXPECT_EQ(win::GetText(viewer).rfind("Quillmoor — " + id_, 0), 0u) << win::GetText(viewer);

  // The still synthetic screen arrives and is drawn fitted into the view.
  RECT client;
  GetClientRect(viewer, &client);
  const ViewRect view = viewRect(client.right, client.bottom, 1920, 1080);
  ASSERT_TRUE(view.ready);
  const platform::synthetic::Scene scene(1920, 1080, {.animate = false, .caret = false});
  const base::Bytes want = scene.Picture(0);
  const POINT o = ClientOrigin(viewer);
  Difference d{255, 1};
  wt::PumpUntil([&] {
    d = Compare(wt::Capture(viewer), o, view.image, want, 1920, 1080);
    return d.mean < kMeanLimit && d.far_share < kOffLimit;
  }, 30s);
  const wt::Picture shot = wt::CaptureSettled(viewer);
  ASSERT_TRUE(wt::SavePicture(shot, QM_UI_PICTURES, "viewer"));
  d = Compare(shot, o, view.image, want, 1920, 1080);
  std::printf("imagem %dx%d em (%d,%d): diferença média %.2f por canal, %.3f%% dos pixels "
              "com mais de 48\n",
              view.image.width(), view.image.height(), view.image.left, view.image.top, d.mean,
              100 * d.far_share);
  EXPECT_LT(d.mean, kMeanLimit);
  EXPECT_LT(d.far_share, kOffLimit);
  // The bands around the image, the toolbar band and the tab strip.
  const auto at = [&](int x, int y) { return shot.At(o.x + x, o.y + y); };
  if (view.image.top > kViewTop) {
    EXPECT_EQ(at(client.right / 2, kViewTop + 1), win::kDarkBackdrop);
  }
  EXPECT_EQ(at(client.right - 3, kTabStripH + 3), win::kLightPanel);
  EXPECT_EQ(at(client.right - 3, 3), win::kSidebar);

  // "Encerrar", clicked with the mouse, ends the session and the window, silently.
  ASSERT_TRUE(wt::ClickWithMouse(wt::ControlById(viewer, kCmdEnd)));
  EXPECT_TRUE(wt::PumpUntil([&] { return !IsWindow(viewer); }, 10s));
  EXPECT_EQ(wt::WaitForWindow("#32770", "Quillmoor", 1s), nullptr);
  EXPECT_TRUE(wt::PumpUntil([&] { return ClientPixel(main_, kDotX, kDotY) == win::kSuccess; },
                            5s));

  // The password was remembered: the next "Conectar" dials with it, unasked.
  Connect(id_);
  HWND again = wt::WaitForWindow("QuillmoorViewer", "", 60s);
  ASSERT_NE(again, nullptr) << "no viewer window with the remembered password";
  EXPECT_EQ(wt::WaitForWindow("QuillmoorPrompt", "", 100ms), nullptr);
  PostMessageW(again, WM_CLOSE, 0, 0);  // closing the window ends its session too
  EXPECT_TRUE(wt::PumpUntil([&] { return !IsWindow(again); }, 10s));

  PostMessageW(main_, WM_CLOSE, 0, 0);
  EXPECT_EQ(program_->Wait(30s), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace quillmoor::ui
