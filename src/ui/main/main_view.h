#pragma once
// What the main window shows, apart from Win32: the rectangles of both layouts,
// the shown password, the title, the status line and the texts built from the
// application's events. Pure, built and tested everywhere.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "win/box.h"
#include "win/theme_colors.h"

namespace quillmoor::ui {

// left, top, right, bottom in client pixels at 96 DPI.
using win::Box;

// Every rectangle the main window places; absent items are empty boxes.
struct MainLayout {
  int client_w = 0, client_h = 0;
  int content_left = 0;  // L: the sidebar's right edge, 0 in quick mode
  Box sidebar;
  Box id_box;
  Box copy_id, new_password, copy_password;  // the ID box's icon buttons
  Box partner, connect, easy, install;       // support page (full mode)
  Box status_band;
  // Quick mode's status line: the dot's centre x and the text's span.
  int dot_x = 0, text_left = 0, text_right = 0;
};

MainLayout LayoutFor(bool quick);

// The three icon buttons' places in an ID box.
Box CopyIDButton(const Box& id_box);
Box NewPasswordButton(const Box& id_box);
Box CopyPasswordButton(const Box& id_box);

// Quick mode's header logo: the wide brand logo (iw × ih) fitted into at most
// 412 × 52 at x 24, centred on y 22..74.
Box QuickLogoBox(int iw, int ih);

// Sidebar item under (x, y): 0..2, or −1 (always −1 in quick mode).
int NavAt(bool quick, int x, int y);
// Sidebar item i's row.
Box NavItem(int i);

// An 8-character password as "abcd-efgh"; anything else unchanged.
std::string ShowPassword(std::string_view password);

// "Quillmoor" or "Varnetis — Suporte remoto", then " [profile]" when there is one.
std::string WindowTitle(bool quick, std::string_view profile);

// The single-instance lock's name for a profile.
std::string InstanceName(std::string_view profile);

// What the copy buttons put on the clipboard.
std::string CredentialsText(bool quick, std::string_view id, std::string_view password);

// The sidebar footer: "versão x.y.z" after the agent or administrator line.
std::string SidebarFooter(bool agent, bool elevated);

struct StatusLine {
  std::string text;
  win::Color color = win::kMuted;
};

// The rendezvous client's report as the helped side shows it.
struct StatusChange {
  std::optional<std::string> id_text;   // new text of the ID box
  std::optional<StatusLine> line;       // new status line; none while busy
};
// `status` as the client reports it (0 connecting, 1 registered, 2 disconnected),
// `text` its ID or reason; `busy` while a technician is connected; `had_id` when
// the client ever received an ID.
StatusChange OnStatusChange(int status, std::string_view text, bool busy, bool had_id);

StatusLine AuthFailLine(std::string_view peer, bool locked);

// The arguments of a program entry after its name, read in order.
struct EntryArgs {
  std::string helper;         // a service-helper route ("--sas", ...): only that runs
  bool restart_wait = false;  // "--resume" or "--restart"
  bool agent = false;         // "--agent" (full edition)
  bool tray = false;          // "--tray" (full edition)
};
// The quick-support program knows "--sas", "--resume" and "--restart"; the full
// edition also "--service", "--restart-service", "--agent" and "--tray". Anything
// else is ignored. The first helper route ends the reading.
EntryArgs ReadEntryArgs(std::span<const std::string> args, bool full = false);

}  // namespace quillmoor::ui
