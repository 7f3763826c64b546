#pragma once
// The host's control stream: "info" first, then the viewer's control messages,
// one JSON line each, with the clipboard watcher running alongside.

#include "base/stream.h"
#include "session/host.h"

namespace quillmoor::session {

// Notices for absent services and failed requests.
inline constexpr const char* kNoticeNoReboot = "Reinício remoto indisponível neste computador.";
inline constexpr const char* kNoticeRebootPrep =
    "Não foi possível preparar a volta após o reinício; reinício cancelado.";
inline constexpr const char* kNoticeNoPrivacy = "Tela preta não disponível neste computador.";
inline constexpr const char* kNoticeNoSysInfo = "Info PC indisponível neste computador.";
inline constexpr const char* kNoticeNoClipboard = "Área de transferência indisponível neste computador.";
inline constexpr const char* kNoticePastePrefix = "Não foi possível preparar a colagem: ";

// Serves the control stream `s` until it fails or the viewer says "bye". Runs on
// the stream's task; `s` stays the control stream of `host` meanwhile.
void ServeControl(Host& host, base::Stream& s);

// Sends "info": version, computer, screens and the screen being shown (the first
// primary one when none is yet), rights and installation.
void SendInfo(Host& host);

// Handles one control message from the viewer. False after "bye".
bool HandleCtrl(Host& host, const Ctrl& c);

}  // namespace quillmoor::session
