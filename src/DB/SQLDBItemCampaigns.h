#pragma once
// The advertising campaigns of library items as answer objects.
#include "DB/SQLDBRoutes.h"

namespace skarvel {

enum TDBCampaignQuery { cqAllItems, cqOneItem, cqStationAtDate };

// Every campaign, those of one item (without their "Item" member), or those
// of a station that run at a date.
IPersistentArrayPtr QueryItemCampaigns(TDBRequestContext& iContext, TDBCampaignQuery iMode, int iItem, int iStation,
                                       TDateTime iDate);
// Replaces the campaigns of an item by those of the upload array, numbered
// by their position from 1; without an array the item has none afterwards.
void WriteItemCampaigns(TDBRequestContext& iContext, int iItem, const IPersistentStoragePtr& iUpload);

}  // namespace skarvel
