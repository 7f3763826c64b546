#pragma once
// <windows.h> for the window toolkit and its users. The SDK's generic-name macros
// (RegisterClass -> RegisterClassW and so on) would rename the toolkit's own
// functions, so they are undone here; toolkit code calls the W functions by their
// full names. Include this instead of <windows.h> anywhere under src/win and in
// code that uses the toolkit.

#include <windows.h>
// The build defines WIN32_LEAN_AND_MEAN, which leaves these out of <windows.h>.
#include <commdlg.h>
#include <shellapi.h>

#undef RegisterClass
#undef CreateWindow
#undef MessageBox
#undef FindWindow
#undef ShellExecute
#undef DrawText
#undef CreateFont
#undef LoadIcon
#undef LoadImage
#undef LoadCursor
#undef GetObject
#undef TextOut
