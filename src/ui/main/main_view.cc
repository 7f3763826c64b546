/*
 * Computes the pixel rectangles of the quick and full layouts, hit-tests the sidebar rows, and
 * builds the strings the main window shows, copies or uses as its lock name. LayoutFor fills one
 * MainLayout per mode, and the three ID-box button helpers derive their boxes from whichever ID
 * box it chose. The text builders and OnStatusChange only combine their arguments with fixed
 * texts, so they can be called in any order.
 */
#include "ui/main/main_view.h"


#include "base/version.h"
#include "proto/device_id.h"
#include "ui/main/texts.h"
#include "win/brand.h"
#include "win/png_render.h"

namespace quillmoor::ui {
namespace {

constexpr int kSidebarW = 220;
constexpr int kBandH = 40;

// Turns an origin and size into Box's left, top, right, bottom order: At(24, 150, 10, 20) is {24,
// 150, 34, 170}.
Box At(int x, int y, int w, int h) { return {x, y, x + w, y + h}; }

}  // namespace

// Each button is a 34-pixel square offset from the ID box's right and top edges. For the quick box
// {24, 150, 436, 340}, copy-ID is {388, 184, 422, 218}, and the password pair sits 90 lower, level
// with the password line.
Box CopyIDButton(const Box& b) { return At(b.right - 48, b.top + 34, 34, 34); }
Box NewPasswordButton(const Box& b) { return At(b.right - 88, b.top + 124, 34, 34); }
Box CopyPasswordButton(const Box& b) { return At(b.right - 48, b.top + 124, 34, 34); }

MainLayout LayoutFor(bool quick) {
  MainLayout m;
  if (quick) {
    m.client_w = 460;
    m.client_h = 500;
    m.id_box = {24, 150, 436, 340};
    // Quick mode leaves sidebar, partner, connect, easy and install as empty boxes. text_right
    // stops 110 short of the edge, which leaves room for the version drawn at the band's right.
    m.status_band = {0, m.client_h - kBandH, m.client_w, m.client_h};
    m.dot_x = 28;
    m.text_left = 42;
    m.text_right = m.client_w - 110;
  } else {
    const int l = kSidebarW;
    m.client_w = 960;
    m.client_h = 620;
    m.content_left = l;
    m.sidebar = {0, 0, kSidebarW, m.client_h};
    // Every full-mode box is offset by the sidebar width. The status band also starts at x 220, so
    // the sidebar keeps its full height.
    m.id_box = {l + 56, 108, l + 366, 288};
    m.partner = At(l + 414, 138, 270, 36);
    m.connect = At(l + 414, 190, 150, 38);
    m.easy = At(l + 32, 342, 560, 26);
    m.install = At(l + 32, 416, 600, 24);
    m.status_band = {l, m.client_h - kBandH, m.client_w, m.client_h};
    m.dot_x = l + 36;
    m.text_left = l + 50;
    m.text_right = m.client_w - 16;
  }
  // Set after either branch, so both layouts place the buttons the same way inside their own ID
  // box.
  m.copy_id = CopyIDButton(m.id_box);
  m.new_password = NewPasswordButton(m.id_box);
  m.copy_password = CopyPasswordButton(m.id_box);
  return m;
}

Box QuickLogoBox(int iw, int ih) {
  const win::Fit fit = win::FitInto(iw, ih, 412, 52);
  // Centres the fitted height in the 52-pixel band starting at y 22. A 2000 × 100 logo fits as 412
  // × 20, so top is 22 + 16 = 38.
  const int top = 22 + (52 - fit.h) / 2;
  return At(24, top, fit.w, fit.h);
}

// Rows are 42 tall on a 48 pitch, with 6-pixel gaps between them: item 0 spans y 96..138, item 1
// spans 144..186 and item 2 spans 192..234.
Box NavItem(int i) { return {12, 96 + 48 * i, 208, 96 + 48 * i + 42}; }

int NavAt(bool quick, int x, int y) {
  if (quick || x >= kSidebarW) return -1;
  for (int i = 0; i < 3; ++i) {
    const Box b = NavItem(i);
    // Right and bottom edges are exclusive, so y 138 falls in the gap and gives −1.
    if (x >= b.left && x < b.right && y >= b.top && y < b.bottom) return i;
  }
  return -1;
}

std::string ShowPassword(std::string_view pw) {
  if (pw.size() != 8) return std::string(pw);
  return std::string(pw.substr(0, 4)) + "-" + std::string(pw.substr(4));
}

std::string WindowTitle(bool quick, std::string_view profile) {
  std::string title = quick ? std::string(win::brand::kName) + std::string(text::kQuickTitleTail)
                            : std::string(text::kProduct);
  if (!profile.empty()) title += " [" + std::string(profile) + "]";
  return title;
}

std::string InstanceName(std::string_view profile) {
  return std::string(text::kInstanceBase) + std::string(profile);
}

std::string CredentialsText(bool quick, std::string_view id, std::string_view password) {
  const std::string heading = quick ? std::string(win::brand::kName) + " — suporte remoto"
                                    : std::string(text::kProduct);
  return heading + "\nID: " + proto::FormatID(id) + "\nSenha: " + ShowPassword(password);
}

std::string SidebarFooter(bool agent, bool elevated) {
  std::string footer;
  if (agent) {
    // The agent line wins when both flags are set. The footer texts carry their own line break,
    // because with neither flag the result starts directly with the version word.
    footer = text::kFooterAgent;
  } else if (elevated) {
    footer = text::kFooterAdmin;
  }
  return footer + std::string(text::kVersionWord) + base::kProgramVersion;
}

StatusChange OnStatusChange(int status, std::string_view txt, bool busy, bool had_id) {
  StatusChange change;
  // The ID updates on registration even while busy. Busy then returns before any line is chosen,
  // so a busy disconnect leaves even the ID unchanged.
  if (status == 1) change.id_text = proto::FormatID(txt);
  if (busy) return change;
  if (status == 0) {
    change.line = StatusLine{std::string(text::kConnecting), win::kWarning};
  } else if (status == 1) {
    change.line = StatusLine{std::string(text::kReady), win::kSuccess};
  } else {
    // The no-ID text replaces the ID only if none was ever received, so a later loss keeps the
    // last ID shown.
    if (!had_id) change.id_text = std::string(text::kNoID);
    change.line = StatusLine{std::string(text::kNoConnection) + std::string(txt), win::kError};
  }
  return change;
}

StatusLine AuthFailLine(std::string_view peer, bool locked) {
  if (locked) return {std::string(text::kLocked), win::kError};
  return {std::string(text::kBadPassword) + proto::FormatID(peer) + ")", win::kError};
}

EntryArgs ReadEntryArgs(std::span<const std::string> args, bool full) {
  EntryArgs out;
  for (const std::string& a : args) {
    // A helper route returns at once. Flags read before it stay set, and later arguments are never
    // read. The service routes count only when full is true.
    if (a == "--sas" || (full && (a == "--service" || a == "--restart-service"))) {
      out.helper = a;
      return out;
    }
    if (a == "--resume" || a == "--restart") out.restart_wait = true;
    out.agent |= full && a == "--agent";
    out.tray |= full && a == "--tray";
  }
  return out;
}

}  // namespace quillmoor::ui
