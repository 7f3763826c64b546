/*
 * Checks ErrorText and LastError against the real system message table.
 */
#include "base/win/error_text.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace quillmoor::base::win {
namespace {

TEST(ErrorTextTest, SystemMessageWithoutLineEnd) {
  // Common codes the system has text for.
  for (const DWORD code : {DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_ACCESS_DENIED},
                           DWORD{ERROR_BROKEN_PIPE}}) {
    const std::string text = ErrorText(code);
    ASSERT_FALSE(text.empty()) << code;
    // Getting the fallback text here would mean the system lookup failed.
    EXPECT_NE(text, "erro " + std::to_string(code)) << "the system has a message for " << code;
    EXPECT_NE(text.back(), '\n') << text;
    EXPECT_NE(text.back(), '\r') << text;
  }
}

TEST(ErrorTextTest, CodeWithoutMessageIsNamedByNumber) {
  // Bit 29 marks codes an application defines; the system has no text for them.
  EXPECT_EQ(ErrorText(0x2000BEEF), "erro 536919791");
}

TEST(ErrorTextTest, LastErrorNamesTheStepAndTheThreadsLastError) {
  // Sets the thread's last error directly so that LastError must read that value.
  SetLastError(ERROR_ACCESS_DENIED);
  const Error e = LastError("CreatePipe");
  EXPECT_EQ(e.Text(), "CreatePipe: " + ErrorText(ERROR_ACCESS_DENIED));
}

}  // namespace
}  // namespace quillmoor::base::win
