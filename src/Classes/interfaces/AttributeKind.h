#pragma once
// The kinds of user attributes: how a value is edited and displayed.
#include "Classes/core/Enums.h"

namespace skarvel {

enum TAttributeKind {
  akSingleLine,
  akDropDown,
  akDropDownList,
  akMultiLine,
  akCheck,
  akMultiCheck,
  akDate,
  akTime,
  akDateTime,
  akITunesTrackID,
  akDatabaseItem,
  akSeason
};
SKARVEL_DESCRIBE_ENUM(TAttributeKind, "ak", (akSingleLine, "Single-line text field"),
                      (akDropDown, "Text field with drop-down option list"), (akDropDownList, "Option list"),
                      (akMultiLine, "Multi-line text field"), (akCheck, "Checkbox"),
                      (akMultiCheck, "Multi-checkboxes"), (akDate, "Date"), (akTime, "Time"),
                      (akDateTime, "Date and time"), (akITunesTrackID, "iTunes Track ID"),
                      (akDatabaseItem, "Database Item (Internal ID)"), (akSeason, "Season"))

}  // namespace skarvel
