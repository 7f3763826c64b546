#pragma once
// The consent dialog: asks the local user whether a technician may take this
// computer, refusing by itself when nobody answers.

#include <string_view>
#include <vector>

#include "base/invoker.h"
#include "base/reply.h"
#include "ui/prompts/prompt_text.h"
#include "win/win32.h"

namespace quillmoor::ui {

// Dialog control ids.
inline constexpr int kAllowId = 1;     // "Permitir"
inline constexpr int kRefuseId = 2;    // "Recusar"
inline constexpr int kQuestionId = 10;
inline constexpr int kCountdownId = 11;

struct AskOptions {
  // Hands the dialog to the UI thread; empty: win::Invoke.
  base::Invoker invoke;
  // How long the dialog stays before refusing, and how long the caller waits.
  base::Duration dialog = kAskDialog;
  base::Duration wait = kAskWait;
};

// Shows the consent dialog for technician `peer` (device ID) whose device is
// called `name` (may be empty) on the UI thread and waits for the answer: true
// only when the user pressed "Permitir" within the dialog's time and before the
// wait ended. Blocks the calling task up to options.wait; never call it on the
// UI thread. An answer given after the wait ended is dropped.
bool askAccess(std::string_view peer, std::string_view name, std::string_view path,
               const AskOptions& options = {});

// UI thread: opens the dialog, which sends exactly one answer into `reply`
// ("Permitir" true; "Recusar", closing it or `dialog` passing false) and then
// destroys itself; sending never blocks. Returns the dialog, or null when it
// could not be made (false was answered at once).
HWND showAsk(std::string_view peer, std::string_view name, std::string_view path,
             base::Reply<bool> reply, base::Duration dialog = kAskDialog);

// The consent dialogs open now, for the dialog keyboard handling of the message
// loop. UI thread.
std::vector<HWND> askWindows();

}  // namespace quillmoor::ui
