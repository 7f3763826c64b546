/*
 * Computes the viewer's geometry and texts without touching any window. viewRect fits the remote
 * image into the area below the bands, and toRemote, FrameRepaint, PointerAt and PointerRepaint
 * all map through the ViewRect it returns. The remaining functions build the toolbar layout and
 * the strings the window shows.
 */
#include "ui/viewer/viewer_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/text_fold.h"
#include "session/viewer.h"

namespace quillmoor::ui {

ViewRect viewRect(int w, int h, int remote_w, int remote_h) {
  const int area = h - kViewTop;
  if (remote_w <= 0 || remote_h <= 0 || w <= 0 || area <= 0) {
    return {.image = {0, kViewTop, w, h}, .ready = false};
  }
  // 64-bit products keep remote size times client size from overflowing int. The image is fitted
  // to the width first, then to the height if it is too tall. For example, 800 × 600 in a 1280 ×
  // 720 area first gives 960 high, which is refitted to 960 × 720; the unscaled 800 × 600 then
  // wins and is centred at (240, 134).
  int64_t iw = w, ih = int64_t{remote_h} * w / remote_w;
  if (ih > area) {
    iw = int64_t{remote_w} * area / remote_h;
    ih = area;
  }
  // The remote size is kept only when both fitted sides came out larger than it.
  if (remote_w < iw && remote_h < ih) {  // never enlarged
    iw = remote_w;
    ih = remote_h;
  }
  const int left = static_cast<int>((w - iw) / 2);
  const int top = kViewTop + static_cast<int>((area - ih) / 2);
  return {.image = {left, top, left + static_cast<int>(iw), top + static_cast<int>(ih)},
          .ready = true};
}

RemotePoint toRemote(const ViewRect& view, int x, int y) {
  if (!view.ready) return {};
  const Box& r = view.image;
  const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
  const auto scale = [](int v, int lo, int hi) {
    v = std::clamp(v, lo, hi - 1);
    // Clamping to hi − 1 sends outside points to the nearest edge, while the inside flag still
    // reports them as outside. Dividing by span − 1 maps the last pixel to 65535; for example, x
    // 640 in 240..1040 gives 400 · 65535 / 799 = 32808. The max(…, 1) covers a one-pixel image.
    return static_cast<uint16_t>(int64_t{v - lo} * 65535 / std::max(hi - lo - 1, 1));
  };
  return {scale(x, r.left, r.right), scale(y, r.top, r.bottom), inside};
}

Box FrameRepaint(const ViewRect& view, int remote_w, int remote_h, const Box& changed) {
  if (!view.ready || remote_w <= 0 || remote_h <= 0) return {};
  const Box& r = view.image;
  const double sx = double(r.width()) / remote_w, sy = double(r.height()) / remote_h;
  const auto at = [](int origin, int v, double s) {
    // Each edge is scaled and floored, then grown by 1 before and by 2 after. At half scale,
    // remote x 100..301 becomes 50 − 1 = 49 and 150 + 2 = 152.
    return origin + static_cast<int>(std::floor(v * s));
  };
  return {at(r.left, changed.left, sx) - 1, at(r.top, changed.top, sy) - 1,
          at(r.left, changed.right, sx) + 2, at(r.top, changed.bottom, sy) + 2};
}

ClientPoint PointerAt(const ViewRect& view, const session::Pointer& p) {
  const Box& r = view.image;
  // There is no ready check here; 65535 maps to the image's right or bottom edge. For example, X
  // 32768 across a width of 960 gives 480.
  return {r.left + static_cast<int>(int64_t{p.X} * r.width() / 65535),
          r.top + static_cast<int>(int64_t{p.Y} * r.height() / 65535)};
}

Box PointerRepaint(const ViewRect& view, const session::Pointer& p) {
  if (!view.ready) return {};
  const ClientPoint c = PointerAt(view, p);
  // A 40 × 44 box that starts 4 pixels above and to the left of the drawn corner.
  return {c.x - 4, c.y - 4, c.x + 36, c.y + 40};
}

std::vector<Box> ToolbarBoxes() {
  std::vector<Box> boxes;
  int x = 8;
  for (const ToolbarButton& b : kToolbar) {
    // Rows 40 to 68 sit inside the band between the tab strip's bottom (34) and kViewTop (74).
    boxes.push_back({x, 40, x + b.width, 68});
    x += b.width + 6;
  }
  return boxes;
}

std::string ViewerStatusLine(std::string_view path, const session::Stats& stats,
                             std::string_view version, std::string_view transfer) {
  char fps[32];
  // %.0f rounds, so 29.6 shows as 30. KBps × 1024 gives bytes per second for FormatSize, so 1536
  // becomes 1.5 MB/s.
  std::snprintf(fps, sizeof fps, "%.0f fps", stats.FPS);
  std::string line = std::string(path) + "  ·  " + fps + "  ·  " +
                     session::FormatSize(static_cast<int64_t>(stats.KBps * 1024)) + "/s";
  if (!version.empty()) line += "  ·  remoto v" + std::string(version);
  // Transfer progress, when present, is placed in front of the whole line.
  if (!transfer.empty()) line = std::string(transfer) + "   |   " + line;
  return line;
}

std::string MonitorEntry(int position, const platform::Screen& screen) {
  char text[64];
  std::snprintf(text, sizeof text, "Monitor %d  (%dx%d)", position + 1, screen.W, screen.H);
  return std::string(text) + (screen.Primary ? "  · principal" : "");
}

std::string RebootQuestion(std::string_view peer, bool installed) {
  return "Reiniciar o computador " + std::string(peer) +
         " agora?\n\nProgramas abertos serão fechados sem salvar." +
         (installed ? "\n\nA sessão volta sozinha quando o Windows subir."
                    : "\n\nO Quillmoor abre sozinho quando alguém entrar no Windows, com o mesmo "
                      "ID e senha, e a sessão volta automaticamente.");
}

std::string ViewerTitle(std::string_view peer, std::string_view name) {
  std::string title = "Quillmoor — " + std::string(peer);
  if (!name.empty()) title += " (" + std::string(name) + ")";
  return title;
}

std::string WaitingForImage(std::string_view peer) {
  return "Aguardando a imagem de " + std::string(peer) + "…";
}

std::string SessionEndedText(std::string_view peer, std::string_view reason) {
  // UpperFirst capitalises the reason's first letter, so "sessão…" becomes "Sessão…".
  return "A sessão com " + std::string(peer) + " foi encerrada:\n" + app::UpperFirst(reason);
}

std::string StartFailedText(std::string_view error) {
  return "Falha ao iniciar a sessão: " + std::string(error);
}

}  // namespace quillmoor::ui
