#include "Playlist/EOFWarningCueDataItem.h"

namespace skarvel {
IEOFWarningCueDataItem::~IEOFWarningCueDataItem() = default;
}  // namespace skarvel
