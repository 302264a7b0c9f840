// The native folder-picker dialog.
#pragma once

#include <optional>
#include <string>

namespace zenth::plataforma {

// Shows the dialog with the given title, kept above every other window (the launcher's included)
// through a hidden topmost owner that is destroyed afterwards, and waits for the player. Returns
// the chosen folder, or nullopt when cancelled. Callable from any thread: the dialog itself runs on
// the UI thread while the caller waits. Throws std::runtime_error with a readable text when no
// dialog can be shown (no UI running, a dialog already open, ...).
std::optional<std::string> seleccionar_carpeta(const std::string& titulo);

}  // namespace zenth::plataforma
