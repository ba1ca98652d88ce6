/*
 * Defines the login levels, the levels a task can require and the tasks themselves. Each enum is
 * followed by a description that pairs its values with display texts.
 */
#pragma once
// Who is logged in to the instance and which tasks each level may perform.
#include "Classes/core/Enums.h"

namespace skarvel {

// The numbers 0 to 2 match utlAnyone, utlManager and utlAdmin in TUserTasklevel, while utlDisabled
// is 3 and so lies above ulAdmin. A value inserted into only one of the two enums would break this
// match.
enum TUserLevel { ulNone, ulManager, ulAdmin };
SKARVEL_DESCRIBE_ENUM(TUserLevel, "ul", (ulNone, "Anyone (not logged in)"), (ulManager, "Manager"),
                      (ulAdmin, "Administrator"))

enum TUserTasklevel { utlAnyone, utlManager, utlAdmin, utlDisabled };
SKARVEL_DESCRIBE_ENUM(TUserTasklevel, "utl", (utlAnyone, "Anyone (not logged in)"), (utlManager, "Manager"),
                      (utlAdmin, "Administrator"), (utlDisabled, "Noone (disabled)"))

enum TUserTask {
  utNone,
  utConfig,
  utSkinEditor,
  utShutdown,
  utMixdown,
  utItemProperties,
  // The three save tasks are separate from utItemProperties, though their texts name the same
  // dialogs.
  utSaveToTag,
  utSaveToSMD,
  utSaveToDatabase,
  utRuntimePlaylistOptions,
  utRuntimePlayerOptions,
  utPadding,
  utDirectoryContextMenu
};
SKARVEL_DESCRIBE_ENUM(TUserTask, "ut", (utNone, "None"), (utConfig, "Configuration and Control Panel"),
                      (utSkinEditor, "Skin Editor"), (utShutdown, "Exit playout application"),
                      (utMixdown, "Mixdown"), (utItemProperties, "Item Properties and PFL dialogs"),
                      (utSaveToTag, "Save to Tag in Item Properties and PFL dialogs"),
                      (utSaveToSMD, "Save to SMD in Item Properties and PFL dialogs"),
                      (utSaveToDatabase, "Save to Database in Item Properties and PFL dialogs"),
                      (utRuntimePlaylistOptions, "Option menus in playlist context menu"),
                      (utRuntimePlayerOptions, "Option menus in player context menu"),
                      (utPadding, "Padding editing in Mix Editor"),
                      (utDirectoryContextMenu, "Popup menus in folder browsers"))

}  // namespace skarvel
