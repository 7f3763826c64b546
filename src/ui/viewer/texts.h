#pragma once
// The viewer window's own words that its window code shows, in one place (texts
// built from values are in viewer_view.h and connect_text.h).

#include <string_view>

namespace quillmoor::ui::text {

inline constexpr std::string_view kReadyForConnections = "Pronto para conexões";
inline constexpr std::string_view kRebooting = "Reiniciando o computador…";
inline constexpr std::string_view kRebootingService =
    "Reiniciando o computador… a sessão volta sozinha quando o Windows subir.";

inline constexpr std::string_view kPrivacyOn = "Tirar tela preta";
inline constexpr std::string_view kPrivacyOff = "Tela preta";
inline constexpr std::string_view kWindowed = "Janela";
inline constexpr std::string_view kFullscreen = "Tela cheia";

inline constexpr std::string_view kNoMonitor = "Nenhum monitor informado";
inline constexpr std::string_view kCtrlAltDel = "Ctrl+Alt+Del";
inline constexpr std::string_view kRebootEntry = "Reiniciar o computador…";
inline constexpr std::string_view kRefreshEntry = "Atualizar a imagem";
inline constexpr std::string_view kFps30 = "30 quadros/s";
inline constexpr std::string_view kFps60 = "60 quadros/s (rede local)";

inline constexpr std::string_view kChatTitle = "Chat — ";  // + the peer
inline constexpr std::string_view kChatMe = "Você";
inline constexpr std::string_view kChatRemote = "Cliente";

// The quality menu: entries and the names sent for them.
struct QualityEntry {
  std::string_view label, name;
};
inline constexpr QualityEntry kQualities[] = {
    {"Velocidade (internet lenta)", "speed"},
    {"Equilibrado (recomendado)", "balanced"},
    {"Alta qualidade", "high"},
    {"Sem perdas (textos nítidos, mais banda)", "lossless"},
};

}  // namespace quillmoor::ui::text
