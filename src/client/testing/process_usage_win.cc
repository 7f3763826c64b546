// File handles (sockets are file handles too) and threads of this process. The
// port filter has nothing to do here: the rendezvous server never runs in a
// Windows process.
//
// Only file handles are counted: the threads library makes event and semaphore
// handles for a lock or condition on its first contention and keeps them as long
// as the lock lives, so their number moves without anything being left behind.
// The handles come from the system's handle table (NtQuerySystemInformation,
// class SystemExtendedHandleInformation), their kind from NtQueryObject; the
// threads from a Toolhelp snapshot.
#include <windows.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/win/error_text.h"
#include "base/win/handle.h"
#include "client/testing/process_usage.h"

namespace quillmoor::client::testing {
namespace {

// The records NtQuerySystemInformation fills for class 64
// (SystemExtendedHandleInformation); declared here because MinGW's headers do
// not have them.
constexpr auto kSystemExtendedHandleInformation = static_cast<SYSTEM_INFORMATION_CLASS>(64);
constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004);

struct HandleEntry {
  void* object;
  ULONG_PTR process_id;
  ULONG_PTR handle;
  ULONG granted_access;
  USHORT creator_back_trace_index;
  USHORT object_type_index;
  ULONG attributes;
  ULONG reserved;
};
struct HandleTable {
  ULONG_PTR count;
  ULONG_PTR reserved;
  HandleEntry entries[1];
};

bool IsFile(HANDLE h) {
  alignas(8) unsigned char buf[512];
  ULONG len = 0;
  if (NtQueryObject(h, ObjectTypeInformation, buf, sizeof buf, &len) != 0) return false;
  const UNICODE_STRING& name = reinterpret_cast<PUBLIC_OBJECT_TYPE_INFORMATION*>(buf)->TypeName;
  return std::wstring_view(name.Buffer, name.Length / sizeof(wchar_t)) == L"File";
}

// The file handles of this process into `count`; an error text when the handle
// table cannot be read.
std::string CountFileHandles(size_t& count) {
  std::vector<unsigned char> buf(1 << 16);
  for (int attempt = 0; attempt < 8; ++attempt) {
    ULONG needed = 0;
    const NTSTATUS status = NtQuerySystemInformation(kSystemExtendedHandleInformation, buf.data(),
                                                     static_cast<ULONG>(buf.size()), &needed);
    if (status == kInfoLengthMismatch) {
      buf.resize(std::max<size_t>(needed + 4096, buf.size() * 2));
      continue;
    }
    if (status != 0) return "NtQuerySystemInformation failed: " + std::to_string(status);
    const auto* table = reinterpret_cast<const HandleTable*>(buf.data());
    const ULONG_PTR self = GetCurrentProcessId();
    count = 0;
    for (ULONG_PTR i = 0; i < table->count; ++i) {
      const HandleEntry& e = table->entries[i];
      if (e.process_id == self && IsFile(reinterpret_cast<HANDLE>(e.handle))) ++count;
    }
    return {};
  }
  return "the handle table keeps growing";
}

// The threads of this process; 0 when the snapshot cannot be taken.
size_t CountThreads() {
  const base::win::UniqueHandle snap =
      base::win::OwnHandle(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snap) return 0;
  const DWORD self = GetCurrentProcessId();
  size_t n = 0;
  THREADENTRY32 e{};
  e.dwSize = sizeof e;
  for (BOOL more = Thread32First(snap.get(), &e); more; more = Thread32Next(snap.get(), &e)) {
    if (e.th32OwnerProcessID == self) ++n;
    e.dwSize = sizeof e;
  }
  return n;
}

}  // namespace

ProcessUsage MeasureProcessUsage(uint16_t) {
  ProcessUsage u;
  u.error = CountFileHandles(u.handles);
  u.threads = CountThreads();
  if (u.threads == 0 && u.error.empty()) {
    u.error = "no thread snapshot: " + base::win::ErrorText(GetLastError());
  }
  u.detail = " " + std::to_string(u.handles) + " file handles";
  return u;
}

}  // namespace quillmoor::client::testing
