#include "win/open_files_parse.h"

#include <gtest/gtest.h>

namespace quillmoor::win {
namespace {

using namespace std::string_literals;

TEST(SplitOpenFilesTest, Table) {
  struct Case {
    std::u16string buffer;
    std::vector<std::string> want;
  } cases[] = {
      // one file: the part is the path
      {u"C:\\docs\\a.txt\0\0"s, {"C:\\docs\\a.txt"}},
      // three files in one folder
      {u"C:\\docs\0a.txt\0b b.txt\0ação.pdf\0\0"s,
       {"C:\\docs\\a.txt", "C:\\docs\\b b.txt", "C:\\docs\\ação.pdf"}},
      // the rest of the buffer after the empty part is ignored
      {u"C:\\d\0x\0\0junk\0more\0"s, {"C:\\d\\x"}},
      // a drive root keeps one backslash
      {u"C:\\\0a\0b\0\0"s, {"C:\\a", "C:\\b"}},
      // nothing chosen, empty buffer
      {u"\0\0"s, {}},
      {u""s, {}},
      // cut off: the buffer ends inside a part or before the empty part
      {u"C:\\docs\0a.txt\0b.t"s, {}},
      {u"C:\\docs\0a.txt\0"s, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitOpenFiles(c.buffer), c.want);
  }
}

}  // namespace
}  // namespace quillmoor::win
