#include "ui/prompts/prompt_text.h"

#include <algorithm>
#include <cmath>

#include "base/clean_text.h"
#include "proto/device_id.h"
#include "session/viewer.h"

namespace quillmoor::ui {

std::string AskTitle() { return std::string(kProduct) + " — pedido de acesso"; }

std::string AskQuestion(std::string_view peer, std::string_view name) {
  std::string who = base::CleanText(name, kMaxNameBytes);
  if (who.empty()) who = "Um técnico";
  return who + " (ID " + proto::FormatID(peer) +
         ") quer acessar este computador.\n\nPermita apenas se você pediu este atendimento.";
}

int RemainingSeconds(base::Duration left) {
  const double seconds = std::chrono::duration<double>(left).count();
  return seconds <= 0 ? 0 : static_cast<int>(std::lround(seconds));
}

std::string CountdownText(int seconds) {
  return "Recusa automática em " + std::to_string(seconds) + " s";
}

std::string BannerTitle() { return std::string(kProduct) + " - sessão ativa"; }

std::string BannerText(std::string_view who, std::string_view path) {
  return "Acesso remoto ativo: " + base::CleanText(who, kMaxNameBytes) + "  ·  " +
         base::CleanText(path, kMaxPathBytes);
}

int TransferPercent(int64_t done, int64_t total) {
  if (total <= 0) return 0;
  return static_cast<int>(std::max<int64_t>(0, done) * 100 / total);
}

std::string TransferText(std::string_view name, int64_t done, int64_t total) {
  return base::CleanText(name, kMaxPathBytes) + " — " +
         std::to_string(TransferPercent(done, total)) + "% (" + session::FormatSize(done) +
         " de " + session::FormatSize(total) + ")";
}

std::string ReceivedText(std::string_view name) {
  return base::CleanText(name, kMaxPathBytes) + " recebido.";
}

}  // namespace quillmoor::ui
