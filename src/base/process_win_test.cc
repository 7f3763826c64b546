// What a child started by base::Process receives from this process on Windows.
#include <windows.h>

#include <gtest/gtest.h>

#include "base/process.h"
#include "base/win/handle.h"

namespace quillmoor::base {
namespace {

// An inheritable handle this process holds for its own use (another component's
// pipe, say) must not reach the child: the child would keep that pipe open.
TEST(ProcessWinTest, ChildInheritsOnlyItsStandardHandles) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  ASSERT_TRUE(CreatePipe(&r, &w, &sa, 0));
  const win::UniqueHandle read_end(r);
  win::UniqueHandle write_end(w);

  auto child = Process::Start({.program = "cmd", .args = {}});  // waits on its input
  ASSERT_TRUE(child) << child.error().Text();
  write_end.reset();

  DWORD avail = 0;
  EXPECT_FALSE(PeekNamedPipe(read_end.get(), nullptr, 0, nullptr, &avail, nullptr))
      << "the child holds the pipe's write end";
  EXPECT_EQ(GetLastError(), DWORD{ERROR_BROKEN_PIPE});
  (*child)->Kill();
}

}  // namespace
}  // namespace quillmoor::base
