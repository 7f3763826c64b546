// Autostart on Windows: values under the user's Run and RunOnce keys, and
// scheduled tasks through the system's schtasks tool.
#include <windows.h>
#include <shlobj.h>

#include <string>
#include <utility>
#include <vector>

#include "app/autostart.h"
#include "base/win/handle.h"
#include "base/win/wide.h"
#include "config/env.h"
#include "platform/win/process.h"

namespace quillmoor::app::autostart {
namespace {

using base::win::UniqueRegKey;
using base::win::Wide;

// Both paths are relative to HKEY_CURRENT_USER. Windows runs the Run commands at every logon, and
// the RunOnce commands once, deleting those values.
constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kRunOnceKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
static_assert(KEY_ALL_ACCESS == 0xF003F && KEY_READ == 0x20019);

// Joins the failed call and its Win32 code. For example, "RegSetValueExW" with rc 5 gives "início
// automático: RegSetValueExW falhou (erro 5)".
base::Error RegError(const char* what, LONG rc) {
  return base::Error(std::string("início automático: ") + what + " falhou (erro " +
                     std::to_string(rc) + ")");
}

// Opens the key under HKEY_CURRENT_USER, creating it when missing.
LONG CreateKey(const wchar_t* path, REGSAM access, UniqueRegKey& key) {
  HKEY raw = nullptr;
  // Opens the key if it exists and creates it otherwise. `key` takes the handle only on success,
  // so after a failure it stays empty and the caller must check rc.
  const LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  access, nullptr, &raw, nullptr);
  if (rc == ERROR_SUCCESS) key.reset(raw);
  return rc;
}

base::Status RegSet(const wchar_t* path, std::string_view name, std::string_view value) {
  UniqueRegKey key;
  if (LONG rc = CreateKey(path, KEY_ALL_ACCESS, key); rc != ERROR_SUCCESS) {
    return base::Fail(RegError("RegCreateKeyExW", rc));
  }
  const std::wstring text = Wide(value);
  // The length counts the terminating zero. A 10-character line gives (10 + 1) * 2 = 22 bytes.
  const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));  // with the zero
  const LONG rc = RegSetValueExW(key.get(), Wide(name).c_str(), 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(text.c_str()), bytes);
  if (rc != ERROR_SUCCESS) return base::Fail(RegError("RegSetValueExW", rc));
  return {};
}

// Every failure is ignored, including a missing value. Because CreateKey creates missing keys,
// even a deletion can create the Run or RunOnce key.
void RegDel(const wchar_t* path, std::string_view name) {
  UniqueRegKey key;
  if (CreateKey(path, KEY_ALL_ACCESS, key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key.get(), Wide(name).c_str());
}

bool RegHas(const wchar_t* path, std::string_view name) {
  UniqueRegKey key;
  if (CreateKey(path, KEY_READ, key) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  // With no data buffer the query asks only for the type and size, so success means the value
  // exists, whatever its content.
  return RegQueryValueExW(key.get(), Wide(name).c_str(), nullptr, &type, nullptr, &size) ==
         ERROR_SUCCESS;
}

std::string SchtasksPath(const Options& options) {
  // An empty option selects the system's own tool. Tests set it to the fake tool.
  return options.schtasks.empty() ? platform::win::SystemTool("schtasks.exe") : options.schtasks;
}

// Runs the task tool; true when it exits with 0 within the limit. A tool still
// running then is ended and the run fails.
bool RunTool(const Options& options, const std::vector<std::string>& args) {
  auto run = platform::win::RunHidden(SchtasksPath(options), args, options.tool_limit);
  // Failing to start, being ended at the limit, or any nonzero exit code all give false. An
  // example of the last is 1 from /Query for an unknown task.
  return run && run->exit_code == 0;
}

bool Task(std::string_view name, std::string_view exe, std::string_view args,
          const Options& options) {
  return RunTool(options, CreateTaskArgs(name, exe, args, config::GetEnv("USERDOMAIN"),
                                         config::GetEnv("USERNAME")));
}

bool TaskExists(std::string_view name, const Options& options) {
  return RunTool(options, QueryTaskArgs(name));
}

bool IsAdmin(const Options& options) {
  // A set value wins over the system check, which lets tests force either branch.
  if (options.admin) return *options.admin;
  return IsUserAnAdmin() != FALSE;
}

// A task when the user is an administrator and creating it works, else the value
// under `path`.
base::Status Register(const wchar_t* path, std::string_view name, std::string_view exe,
                      std::string_view args, const Options& options) {
  // Only administrators try the task. If creation fails for any reason, the entry falls back to
  // the registry value, and then only the registry error can be reported.
  if (IsAdmin(options) && Task(name, exe, args, options)) return {};
  return RegSet(path, name, CommandLine(exe, args));
}

}  // namespace

base::Status Set(std::string_view name, std::string_view exe, std::string_view args,
                 const Options& options) {
  // Clearing everything first means switching mechanisms leaves no stale entry. For example, an
  // administrator Set after a user Set deletes the old Run value, and it also drops any RunOnce
  // value.
  Remove(name, options);
  return Register(kRunKey, name, exe, args, options);
}

base::Status SetOnce(std::string_view name, std::string_view exe, std::string_view args,
                     const Options& options) {
  // No Remove here, so a Run value or task made by Set remains.
  return Register(kRunOnceKey, name, exe, args, options);
}

void Remove(std::string_view name, const Options& options) {
  RegDel(kRunKey, name);
  RegDel(kRunOnceKey, name);
  // The delete runs only after the query finds the task. For an unknown name, the tool is
  // therefore started once, with /Query.
  if (TaskExists(name, options)) RunTool(options, DeleteTaskArgs(name));
}

bool Enabled(std::string_view name, const Options& options) {
  // The tool is not run at all when the Run value exists.
  return RegHas(kRunKey, name) || TaskExists(name, options);
}

}  // namespace quillmoor::app::autostart
