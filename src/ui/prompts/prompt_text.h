#pragma once
// Texts and time limits of the helped side's prompts: the consent question and
// its countdown, the banner line, the file-reception toast. Pure, any thread.
// Text that came from the technician (device names, paths, file names) is
// cleaned here before it is shown.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace quillmoor::ui {

using namespace std::chrono_literals;

inline constexpr std::string_view kProduct = "Quillmoor";

// The consent dialog refuses by itself after kAskDialog; the waiting task gives
// up after kAskWait (a little longer, so the dialog's own refusal normally wins).
inline constexpr base::Duration kAskDialog = 30s;
inline constexpr base::Duration kAskWait = 35s;

// Byte budgets for text the technician supplies.
inline constexpr size_t kMaxNameBytes = 128;
inline constexpr size_t kMaxPathBytes = 512;

// "Quillmoor — pedido de acesso".
std::string AskTitle();

// The consent question for the technician's device `peer` (an ID in any
// spacing) and its reported `name` ("Um técnico" when it has none).
std::string AskQuestion(std::string_view peer, std::string_view name);

// Whole seconds left of `left`, rounded to the nearest; 0 once nothing is left.
int RemainingSeconds(base::Duration left);

// "Recusa automática em %d s".
std::string CountdownText(int seconds);

// "Quillmoor - sessão ativa".
std::string BannerTitle();

// "Acesso remoto ativo: " + who + "  ·  " + path.
std::string BannerText(std::string_view who, std::string_view path);

// done × 100 / total, 0 when total ≤ 0, never below 0.
int TransferPercent(int64_t done, int64_t total);

// "%s — %d%% (%s de %s)": the file name, the percent, done and total as sizes.
std::string TransferText(std::string_view name, int64_t done, int64_t total);

// The toast that follows files the technician sends to this computer: its title,
// and its last text once a file has arrived (name + " recebido.").
inline constexpr std::string_view kReceivingTitle = "Recebendo arquivos do técnico";
std::string ReceivedText(std::string_view name);

}  // namespace quillmoor::ui
