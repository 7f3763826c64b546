#include "ui/viewer/viewer_view.h"

#include <gtest/gtest.h>

namespace quillmoor::ui {
namespace {

TEST(ViewRectTest, FitsTheImageAndNeverEnlargesIt) {
  const struct {
    int w, h, rw, rh;
    Box want;
    bool ready;
  } cases[] = {
      // 720 below the bands: 1920 × 1080 is drawn 1280 × 720 at (0, 74).
      {1280, 794, 1920, 1080, {0, 74, 1280, 794}, true},
      // Smaller than the area: unscaled and centred.
      {1280, 794, 800, 600, {240, 134, 1040, 734}, true},
      // Taller than wide: the height limits, centred across.
      {1000, 574, 1000, 2000, {375, 74, 625, 574}, true},
      // Wider than the area but shorter: the width limits, centred down.
      {800, 674, 1600, 400, {0, 274, 800, 474}, true},
      // No image yet, or no room: the whole view area, not ready.
      {1280, 794, 0, 0, {0, 74, 1280, 794}, false},
      {1280, 60, 800, 600, {0, 74, 1280, 60}, false},
  };
  for (const auto& c : cases) {
    const ViewRect v = viewRect(c.w, c.h, c.rw, c.rh);
    EXPECT_EQ(v.ready, c.ready) << c.rw << "x" << c.rh;
    EXPECT_EQ(v.image, c.want) << c.rw << "x" << c.rh << " -> " << v.image.left << ","
                               << v.image.top << "," << v.image.right << "," << v.image.bottom;
  }
}

TEST(ToRemoteTest, EdgesMapToTheEndsAndOutsidePointsAreClamped) {
  const ViewRect v = viewRect(1280, 794, 800, 600);  // image (240, 134)-(1040, 734)
  const struct {
    int x, y;
    uint16_t rx, ry;
    bool inside;
  } cases[] = {
      {240, 134, 0, 0, true},          // left-most column, top row
      {1039, 733, 65535, 65535, true},  // right-most column, bottom row
      {640, 434, 32808, 32822, true},   // (400, 300) of 800 × 600
      {1040, 134, 65535, 0, false},     // just right of the image
      {-50, 2000, 0, 65535, false},     // far outside: clamped
  };
  for (const auto& c : cases) {
    const RemotePoint p = toRemote(v, c.x, c.y);
    EXPECT_EQ(p.x, c.rx) << c.x << "," << c.y;
    EXPECT_EQ(p.y, c.ry) << c.x << "," << c.y;
    EXPECT_EQ(p.inside, c.inside) << c.x << "," << c.y;
  }
  const RemotePoint none = toRemote(viewRect(1280, 794, 0, 0), 500, 500);
  EXPECT_FALSE(none.inside);
}

TEST(RepaintTest, FrameAndCursorRectanglesAreMappedAndGrown) {
  const ViewRect half = viewRect(960, 614, 1920, 1080);  // (0, 74)-(960, 614): half size
  EXPECT_EQ(FrameRepaint(half, 1920, 1080, {100, 200, 301, 401}), (Box{49, 173, 152, 276}));
  EXPECT_EQ(FrameRepaint(viewRect(960, 614, 0, 0), 0, 0, {0, 0, 10, 10}), Box{});

  const session::Pointer mid{.X = 32768, .Y = 65535, .Visible = true};
  const ClientPoint at = PointerAt(half, mid);
  EXPECT_EQ(at.x, 480);
  EXPECT_EQ(at.y, 614);
  EXPECT_EQ(PointerRepaint(half, mid), (Box{476, 610, 516, 654}));
}

TEST(ToolbarTest, TenButtonsInARowFromTheLeft) {
  const std::vector<Box> boxes = ToolbarBoxes();
  ASSERT_EQ(boxes.size(), 10u);
  EXPECT_EQ(boxes[0], (Box{8, 40, 92, 68}));   // "Arquivos", 84 wide
  EXPECT_EQ(boxes[1], (Box{98, 40, 156, 68}));  // "Chat", 6 after it
  // 838 of widths and nine gaps of 6 after x = 8.
  EXPECT_EQ(boxes[9], (Box{818, 40, 900, 68}));
  EXPECT_EQ(kToolbar[9].id, kCmdEnd);
  EXPECT_EQ(kToolbar[9].text, "Encerrar");
}

TEST(ViewerTextTest, StatusLineTitleAndMessages) {
  const session::Stats s{.FPS = 29.6, .KBps = 1536};
  EXPECT_EQ(ViewerStatusLine("Relay", s, "", ""), "Relay  ·  30 fps  ·  1.5 MB/s");
  EXPECT_EQ(ViewerStatusLine("P2P", s, "1.4.2", "Enviando 3 de 7"),
            "Enviando 3 de 7   |   P2P  ·  30 fps  ·  1.5 MB/s  ·  remoto v1.4.2");
  EXPECT_EQ(ViewerTitle("123 456 789", ""), "Quillmoor — 123 456 789");
  EXPECT_EQ(ViewerTitle("123 456 789", "SALA-2"), "Quillmoor — 123 456 789 (SALA-2)");
  EXPECT_EQ(MonitorEntry(0, {.W = 1920, .H = 1080, .Primary = true}),
            "Monitor 1  (1920x1080)  · principal");
  EXPECT_EQ(MonitorEntry(1, {.Index = 1, .W = 1280, .H = 1024}), "Monitor 2  (1280x1024)");
  EXPECT_EQ(RebootQuestion("123 456 789", true),
            "Reiniciar o computador 123 456 789 agora?\n\nProgramas abertos serão fechados sem "
            "salvar.\n\nA sessão volta sozinha quando o Windows subir.");
  EXPECT_NE(RebootQuestion("123 456 789", false).find("quando alguém entrar no Windows"),
            std::string::npos);
  EXPECT_EQ(WaitingForImage("123 456 789"), "Aguardando a imagem de 123 456 789…");
  EXPECT_EQ(SessionEndedText("123 456 789", "sessão encerrada pelo outro lado"),
            "A sessão com 123 456 789 foi encerrada:\nSessão encerrada pelo outro lado");
}

}  // namespace
}  // namespace quillmoor::ui
