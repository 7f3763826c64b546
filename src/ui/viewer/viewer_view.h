#pragma once
// What the viewer window shows, apart from Win32: where the remote image goes in
// the client area (fitted, never enlarged), how a local point maps to the remote
// screen, which rectangles a frame update or a cursor move repaints, the toolbar
// and the texts. Pure, any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "session/records.h"
#include "win/box.h"

namespace quillmoor::ui {

using win::Box;

// The tab strip takes the top 34 pixels, the toolbar band the next 40; the remote
// image lives below.
inline constexpr int kTabStripH = 34;
inline constexpr int kViewTop = 74;

struct ViewRect {
  Box image;  // the image's rectangle, or the whole view area when not ready
  bool ready = false;
};
// For a client area of w × h and a remote image of remote_w × remote_h (0 until
// the first frame).
ViewRect viewRect(int w, int h, int remote_w, int remote_h);

struct RemotePoint {
  uint16_t x = 0, y = 0;  // 0-65535 across the image
  bool inside = false;
};
// Client point (x, y) on the remote image: clamped into the image, scaled so
// the image's last column or row is 65535.
RemotePoint toRemote(const ViewRect& view, int x, int y);

// The client rectangle to repaint for a frame update covering remote pixels
// `changed`, grown against rounding; empty when not ready.
Box FrameRepaint(const ViewRect& view, int remote_w, int remote_h, const Box& changed);

// Where the remote cursor's top-left corner is drawn, and the rectangle that
// covers a cursor drawn there.
struct ClientPoint {
  int x = 0, y = 0;
};
ClientPoint PointerAt(const ViewRect& view, const session::Pointer& p);
Box PointerRepaint(const ViewRect& view, const session::Pointer& p);

// The toolbar: ids, texts and widths in order, laid out from x = 8 with 6
// between buttons, at y = 40, 28 high.
struct ToolbarButton {
  int id;
  std::string_view text;
  int width;
};
enum : int {
  kCmdFiles = 301,
  kCmdMonitor = 302,
  kCmdQuality = 303,
  kCmdRefresh = 304,
  kCmdFullscreen = 305,
  kCmdCtrlAltDel = 306,
  kCmdEnd = 307,
  kCmdChat = 308,
  kCmdPrivacy = 309,
  kCmdTerminal = 310,
  kCmdInfo = 311,
  kCmdActions = 312,
};
inline constexpr ToolbarButton kToolbar[] = {
    {kCmdFiles, "Arquivos", 84},     {kCmdChat, "Chat", 58},
    {kCmdTerminal, "Terminal", 78},  {kCmdInfo, "Info PC", 72},
    {kCmdMonitor, "Monitor ▾", 98},  {kCmdQuality, "Qualidade ▾", 106},
    {kCmdActions, "Ações ▾", 80},    {kCmdPrivacy, "Tela preta", 90},
    {kCmdFullscreen, "Tela cheia", 90}, {kCmdEnd, "Encerrar", 82},
};
std::vector<Box> ToolbarBoxes();

// The toolbar band's status line: "path  ·  N fps  ·  size/s", then
// "  ·  remoto v" + version when known; a transfer's progress comes first.
std::string ViewerStatusLine(std::string_view path, const session::Stats& stats,
                             std::string_view version, std::string_view transfer);

// The monitor menu's entry for the screen at `position` (0-based) of the remote's
// list: "Monitor 1  (1920x1080)", then "  · principal" for the primary one.
std::string MonitorEntry(int position, const platform::Screen& screen);

// The reboot question about `peer`; `installed`: the host runs as a service.
std::string RebootQuestion(std::string_view peer, bool installed);

// "Quillmoor — 123 456 789", then " (name)" when the session has a name.
std::string ViewerTitle(std::string_view peer, std::string_view name);

// "Aguardando a imagem de 123 456 789…"
std::string WaitingForImage(std::string_view peer);

// "A sessão com <peer> foi encerrada:\n<Reason>".
std::string SessionEndedText(std::string_view peer, std::string_view reason);

// "Falha ao iniciar a sessão: <error>".
std::string StartFailedText(std::string_view error);

}  // namespace quillmoor::ui
