/*
 * Gives the marker interface's destructor its one out-of-line definition.
 */
#include "Playlist/NextItemPrerollCueDataItem.h"

namespace skarvel {
INextItemPrerollCueDataItem::~INextItemPrerollCueDataItem() = default;
}  // namespace skarvel
