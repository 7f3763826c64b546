/*
 * Runs the single form prompt. askFields creates a popup owned by the owner and centred over it,
 * prompt::build lays out one control per field plus OK and Cancelar, and handle routes the
 * window's messages. The open prompt is kept in a function-local shared_ptr slot, so askFields can
 * refuse a second one and promptWindow can report it. Closing goes through close, which reads the
 * controls, re-enables the owner, destroys the window, empties the slot and only then runs the
 * callback. A destroy from outside takes the shorter WM_DESTROY path and skips the callback.
 */
#include <memory>
#include <optional>
#include <utility>

#include "ui/viewer/prompt.h"
#include "win/draw.h"
#include "win/theme.h"
#include "win/window.h"

namespace quillmoor::ui {
namespace {

constexpr char kClass[] = "QuillmoorPrompt";
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;

struct prompt;
// close and WM_DESTROY empty this slot; while it is set, askFields only brings the existing window
// forward.
std::shared_ptr<prompt>& openPrompt() {
  static std::shared_ptr<prompt> open;
  return open;
}

struct prompt {
  HWND hwnd = nullptr;
  HWND owner = nullptr;
  std::vector<formField> fields;
  std::vector<HWND> ctrls;
  FieldsDone onOK;

  void build() {
    RECT client;
    GetClientRect(hwnd, &client);
    const HFONT font = win::ThemeFont(win::FontRole::kDefault);
    // ctrls gets exactly one entry per field, in field order, so values() and askFields can index
    // it by the field's position.
    for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
      const formField& f = fields[i];
      const PromptRow row = PromptRowAt(fields, i, client.right);
      // A checkbox carries its label as its own text, so only a text field gets a separate static
      // label, which has no control id.
      if (!f.Check) {
        HWND label = win::Control(hwnd, "STATIC", f.Label, SS_NOPREFIX | SS_ENDELLIPSIS, 0,
                                  row.label.left,
                                  row.label.top, row.label.width(), row.label.height(), -1);
        SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
      }
      const win::Box& c = row.control;
      HWND ctrl = f.Check ? win::Control(hwnd, "BUTTON", f.Label, BS_AUTOCHECKBOX | WS_TABSTOP, 0,
                                         c.left, c.top, c.width(), c.height(), kPromptField + i)
                          : win::Control(hwnd, "EDIT", f.Value,
                                         WS_TABSTOP | ES_AUTOHSCROLL | (f.Password ? ES_PASSWORD : 0),
                                         0, c.left, c.top, c.width(), c.height(), kPromptField + i);
      SendMessageW(ctrl, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
      // A checkbox starts ticked only when its Value is exactly "1", which matches what values()
      // reports.
      if (f.Check) win::SetChecked(ctrl, f.Value == "1");
      ctrls.push_back(ctrl);
    }
    const win::Box ok = PromptOK(client.right, client.bottom);
    const win::Box cancel = PromptCancel(client.right, client.bottom);
    MoveWindow(win::makeButton(hwnd, "OK", kPromptOK, win::btnStyle::kPrimary, win::kSurface),
               ok.left, ok.top, ok.width(), ok.height(), FALSE);
    MoveWindow(win::makeButton(hwnd, "Cancelar", kPromptCancel, win::btnStyle::kSecondary,
                               win::kSurface),
               cancel.left, cancel.top, cancel.width(), cancel.height(), FALSE);
  }

  std::vector<std::string> values() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < fields.size(); ++i) {
      // This must run while the controls still exist, which is why close calls it before
      // DestroyWindow.
      out.push_back(fields[i].Check ? (win::Checked(ctrls[i]) ? "1" : "") : win::GetText(ctrls[i]));
    }
    return out;
  }

  // Reads the values, gives the owner back and goes; only "OK" calls onOK, after.
  void close(bool ok);

  std::optional<LRESULT> handle(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
      case WM_COMMAND:
        if (LOWORD(wp) == kPromptOK || LOWORD(wp) == kPromptCancel) {
          close(LOWORD(wp) == kPromptOK);
          return 0;
        }
        return std::nullopt;
      case WM_CLOSE:
        close(false);
        return 0;
      case DM_GETDEFID:
        // Reports kPromptOK as the default push button, with DC_HASDEFID in the high word as the
        // dialog manager expects.
        return MAKELRESULT(kPromptOK, DC_HASDEFID);
      case WM_ERASEBKGND: {
        RECT client;
        GetClientRect(w, &client);
        win::Fill(reinterpret_cast<HDC>(wp), client, win::kSurface);
        // The nonzero result tells Windows the background is already painted with kSurface.
        return 1;
      }
      case WM_CTLCOLORSTATIC:
      case WM_CTLCOLORBTN:
        SetTextColor(reinterpret_cast<HDC>(wp), win::kText);
        SetBkMode(reinterpret_cast<HDC>(wp), TRANSPARENT);
        return reinterpret_cast<LRESULT>(win::ControlBrush());
      case WM_DRAWITEM:
        if (win::drawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lp))) return TRUE;
        return std::nullopt;
      case WM_DESTROY:
        // close clears hwnd before it calls DestroyWindow, so reaching here with hwnd still set
        // means the window went without close, and onOK is not run.
        if (hwnd) {  // destroyed from outside (with its owner): a cancel
          hwnd = nullptr;
          if (owner) EnableWindow(owner, TRUE);
          openPrompt().reset();
        }
        return 0;
      default:
        return std::nullopt;
    }
  }
};

void prompt::close(bool ok) {
  if (!hwnd) return;
  const std::vector<std::string> got = values();
  // onOK is taken out before the slot is reset, because resetting the slot may release this object
  // together with onOK.
  FieldsDone done = std::move(onOK);
  // The owner is enabled before the window is destroyed so that it can take activation back.
  if (owner) EnableWindow(owner, TRUE);
  // With hwnd already null, the WM_DESTROY that DestroyWindow sends skips its own cleanup.
  HWND w = std::exchange(hwnd, nullptr);
  DestroyWindow(w);
  if (owner) SetForegroundWindow(owner);
  openPrompt().reset();  // this object may go now: nothing below touches it
  // The callback runs last, with the slot already empty, so it may open another prompt itself.
  if (ok && done) done(got);
}

}  // namespace

HWND askFields(HWND owner, std::string_view title, std::vector<formField> fields,
               FieldsDone on_ok) {
  // A second request made while a prompt is open is dropped, together with its on_ok.
  if (const auto& open = openPrompt()) {
    SetForegroundWindow(open->hwnd);
    return nullptr;
  }
  auto p = std::make_shared<prompt>();
  p->owner = owner;
  p->fields = std::move(fields);
  p->onOK = std::move(on_ok);
  win::RegisterClass(kClass, win::AppIcon(), nullptr);
  // Without an owner the box spans the screen's width at top 0, so the prompt is centred across
  // the screen, 80 px from its top. With an owner from x 100 to 900 and a 400-wide prompt, x = 100
  // + (800 − 400) / 2 = 300.
  RECT o{0, 0, GetSystemMetrics(SM_CXSCREEN), 0};
  if (owner) GetWindowRect(owner, &o);
  const int width = kPromptWidth, height = PromptHeight(p->fields);
  const int x = o.left + (o.right - o.left - width) / 2;
  HWND w = win::CreateWindow(0, kClass, title, kStyle, x, o.top + 80, width, height, owner,
                             nullptr, [p](HWND h, UINT m, WPARAM wp, LPARAM lp) {
                               return p->handle(h, m, wp, lp);
                             });
  if (!w) return nullptr;
  // hwnd must be set before build, which creates the controls as children of this window.
  p->hwnd = w;
  openPrompt() = p;
  win::initTheme(w);
  p->build();
  // The owner is disabled only after the controls exist, which makes the prompt modal to it.
  if (owner) EnableWindow(owner, FALSE);
  win::Show(w, SW_SHOW);
  SetForegroundWindow(w);
  // Focus goes to the first text field; a prompt made only of checkboxes gets no explicit focus.
  for (size_t i = 0; i < p->fields.size(); ++i) {
    if (!p->fields[i].Check) {
      SetFocus(p->ctrls[i]);
      break;
    }
  }
  return w;
}

void askPassword(HWND owner, std::string_view label,
                 std::function<void(const std::string& password, bool remember)> done) {
  std::vector<formField> fields = {
      {.Label = PasswordFieldLabel(label), .Password = true},
      {.Label = std::string(kRememberPassword), .Check = true},
  };
  // v[0] is the password edit and v[1] the checkbox, following the order of fields above.
  askFields(owner, PasswordTitle(label), std::move(fields),
            [done = std::move(done)](const std::vector<std::string>& v) {
              if (v[0].empty()) return;
              done(v[0], v[1] == "1");
            });
}

HWND promptWindow() {
  const auto& open = openPrompt();
  return open ? open->hwnd : nullptr;
}

}  // namespace quillmoor::ui
