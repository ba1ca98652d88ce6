#pragma once
// What a playlist's window is asked to do with the playlist's file: from the
// view's menu and commands, and from the main window's menus.
#include "Classes/core/Enums.h"

namespace skarvel {

enum TPlaylistContentCommand { pccNew, pccOpen, pccOpenDefault, pccSave, pccSaveAs, pccSaveDefault, pccInsert, pccAppend };
SKARVEL_DESCRIBE_ENUM(TPlaylistContentCommand, "pcc", (pccNew, "New"), (pccOpen, "Open..."),
                      (pccOpenDefault, "Open Default"), (pccSave, "Save"), (pccSaveAs, "Save As..."),
                      (pccSaveDefault, "Save Default"), (pccInsert, "Insert..."), (pccAppend, "Append..."))

}  // namespace skarvel
