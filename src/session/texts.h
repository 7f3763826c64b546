#pragma once
// Reasons and limits both ends of a session share.

#include <cstddef>

namespace quillmoor::session {

inline constexpr const char* kReasonLocal = "encerrada neste computador";
inline constexpr const char* kReasonTechnician = "o técnico encerrou a sessão";
inline constexpr const char* kReasonConnection = "conexão encerrada";

// Clipboard texts of this many bytes or more do not cross.
inline constexpr size_t kMaxClipText = 4u << 20;

}  // namespace quillmoor::session
