/*
 * Takes a cartwall page item through one round trip: a filename is set, the item is written as
 * XML, and a second item loaded from that XML must answer the same filename and kind. The item
 * must also refuse to count as playable, both when asked directly and in its capabilities.
 */
#include <gtest/gtest.h>

#include "ItemServiceDoubles.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Playlist/CartwallPagePlaylistItem.h"

namespace skarvel::test {
namespace {

class CartwallPageItem : public PlaylistTestBase {};

TEST_F(CartwallPageItem, IsNotPlayableAndKeepsOnlyThePageNameWhenStored) {
  auto page = CreateInstanceObject<TCartwallPagePlaylistItem>(fInstance);
  EXPECT_EQ(page->GetItemType(), pitCartwallPage);
  EXPECT_FALSE(page->IsPlayable());
  EXPECT_FALSE(page->GetCapabilities().Contains(picPlayable));

  int changes = 0;
  page->SetOnSyncChange([&](TUpdateObject*, TObjectID, TMessageType, uint32_t) { ++changes; });
  page->SetFilename("/pages/Morning.scp");
  // An equal filename must not reach the handler, so two calls leave the count at 1.
  page->SetFilename("/pages/Morning.scp");
  EXPECT_EQ(changes, 1);

  const std::string xml = page->GetFilteredXML(0);
  EXPECT_NE(xml.find("<Filename>/pages/Morning.scp</Filename>"), std::string::npos) << xml;
  auto loaded = CreateInstanceObject<TCartwallPagePlaylistItem>(fInstance);
  loaded->LoadFromXML(CreateXMLDocFromXML(xml)->GetDocumentElement());
  EXPECT_EQ(loaded->GetFilename(), "/pages/Morning.scp");
  EXPECT_EQ(loaded->GetItemType(), pitCartwallPage);
}

}  // namespace
}  // namespace skarvel::test
