// The current user, for files only that user may open.
#pragma once

#include <string>

namespace zenth::plataforma::win32 {

// The current user's SID as text ("S-1-5-21-..."), or empty.
std::wstring sid_del_usuario();

// A security descriptor in SDDL: owned by the current user, with one entry (full control for that
// user) and nothing inherited from the folder. Empty when the user cannot be told.
std::wstring sddl_solo_del_usuario();

}  // namespace zenth::plataforma::win32
