// A stand-in for the system's console tools ("query", "shutdown") in the platform
// tests: prints what "query user" prints for a user logged on at the console,
// named "plantado", with "você é já" in the console (OEM) code page as a real
// console tool writes its text (letters every Latin OEM code page has).
#include <windows.h>

#include <cstdio>
#include <string>

int main() {
  const wchar_t* text = L"você é já";
  char oem[64] = {};
  const int n = WideCharToMultiByte(CP_OEMCP, 0, text, -1, oem, sizeof oem, nullptr, nullptr);
  std::printf(" USERNAME              SESSIONNAME        ID  STATE\n");
  std::printf(">plantado              console             1  Active %s\n", n > 0 ? oem : "?");
  return 0;
}
