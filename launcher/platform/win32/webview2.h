// WebView2's SDK header, as mingw-w64 can compile it. Every adjustment the SDK needs for this
// compiler lives here, so each source that talks to WebView2 includes this and never WebView2.h.
//
// - The SDK includes "EventToken.h"; mingw-w64 ships that header as <eventtoken.h>, and on a
//   case-sensitive build machine the name does not match. The build step that takes the SDK out
//   of its package puts a one-line EventToken.h forwarding to <eventtoken.h> beside WebView2.h.
// - The header carries MSVC-only pragmas (#pragma warning), harmless but noisy under -Wall, and
//   GCC's diagnostic pragmas do not silence unknown pragmas: the build adds the SDK's folder as a
//   system include directory instead.
// - Interface ids are defined in the header itself (__declspec(selectany)), so no GUID library is
//   linked; mingw has no __uuidof for these interfaces, so code passes the IID_* constants.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <WebView2.h>
