// Page files and cart set files: what is written, what a load gives back,
// and what a broken file still yields.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "CartwallTestSupport.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "modules/Cartwall/CartwallItems.h"
#include "modules/Cartwall/CartwallPageControl.h"

namespace skarvel::test {
namespace {

// Streams the whole file into a string in one go. A file that cannot be opened gives an empty
// string rather than an error, so a caller sees a missing file as failed content checks.
std::string CartwallFilesRead(const std::filesystem::path& iPath) {
  std::ifstream in(iPath);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class CartwallPageFileTest : public CartwallFixture {
 protected:
  // Builds a trigger through the factory, as the page's own code gets its objects, and hands it to
  // the cart. iOther is the ID of the cart the action aims at, or empty when the action needs
  // none.
  ICartwallTriggerPtr AddTrigger(const ICartwallItemPtr& iCart, TCartwallTriggerCondition iCondition,
                                 TCartwallTriggerAction iAction, const std::string& iOther) {
    auto trigger = std::dynamic_pointer_cast<ICartwallTrigger>(
        Instance().GetFactory().CreateObject(ICartwallTrigger::IID, 0));
    trigger->SetCondition(iCondition);
    trigger->SetAction(iAction);
    trigger->SetOtherItem(iOther);
    // The cart's own list decides where the trigger is saved: the test below finds it under that
    // cart's Triggers node.
    iCart->GetTriggers()->Add(trigger);
    return trigger;
  }
};

TEST_F(CartwallPageFileTest, SaveWritesOnlyWhatDiffersFromTheDefaults) {
  Page()->SetCaption("Jingles");
  auto first = AddCart(400, 1.0, {0, 0});
  auto second = AddCart(500, 1.0, {2, 1}, {cioLoop});
  // The rectangle reads left, top, right, bottom, with the far edges outside the cart: 3 - 1 = 2
  // columns wide and 2 - 1 = 1 row high. So Width 2 is written while Height 1 is the default and
  // left out.
  second->SetRect({1, 1, 3, 2});
  // The start condition is the default and stays out of the file, whereas the action is written
  // for both triggers, even when it is taNothing.
  AddTrigger(first, tcOnStart, taStartItem, second->GetID());
  AddTrigger(second, tcOnStop, taNothing, "");
  IStringsPtr sequence = Instance().GetFactory().CreateStrings();
  // The sequence runs against the order in which the carts were added, so a save that wrote the
  // carts' order instead would show in the first Sequence item.
  sequence->Add(second->GetID());
  sequence->Add(first->GetID());
  Page()->SetSequence(sequence);
  Settle();
  ASSERT_TRUE(Page()->GetModified());

  const auto file = fRoot / "page.scp";
  Page()->SaveToFile(file.string());
  EXPECT_FALSE(Page()->GetModified());
  EXPECT_EQ(file.string(), Page()->GetFilename());

  auto document = CreateXMLDocFromFile(file.string());
  auto root = document->GetDocumentElement();
  EXPECT_EQ("CartwallPage", root->GetNodeName());
  EXPECT_EQ("Jingles", root->GetChildNodeText("Caption", ""));
  auto carts = root->SelectNodes("CartwallItems/CartwallItem");
  ASSERT_EQ(2, carts->GetCount());
  auto cart1 = carts->GetItem(0), cart2 = carts->GetItem(1);
  EXPECT_EQ("Audio", cart1->GetAttribute("Class"));
  EXPECT_EQ(first->GetID(), cart1->GetAttribute("ID"));
  for (const char* key : {"Left", "Top", "Width", "Height"}) EXPECT_FALSE(cart1->HasAttribute(key)) << key;
  EXPECT_EQ("1", cart2->GetAttribute("Left"));
  EXPECT_EQ("2", cart2->GetAttribute("Width"));
  EXPECT_FALSE(cart2->HasAttribute("Height"));
  auto trigger1 = cart1->SelectNode("Triggers/CartwallTrigger");
  EXPECT_FALSE(trigger1->HasAttribute("Condition"));
  EXPECT_EQ("StartItem", trigger1->GetAttribute("Action"));
  EXPECT_EQ(second->GetID(), trigger1->GetAttribute("OtherItem"));
  auto trigger2 = cart2->SelectNode("Triggers/CartwallTrigger");
  EXPECT_EQ("OnStop", trigger2->GetAttribute("Condition"));
  EXPECT_EQ("Nothing", trigger2->GetAttribute("Action"));
  auto option = cart2->SelectNode("Options/Option");
  EXPECT_EQ("Loop", option->GetAttribute("Name"));
  // The audio cart carries its playlist item as a direct child, which is what lets the page be
  // loaded without any other source.
  EXPECT_EQ(1, cart1->SelectNodes("PlaylistItem")->GetCount());
  auto items = root->SelectNodes("Sequence/Item");
  ASSERT_EQ(2, items->GetCount());
  EXPECT_EQ(second->GetID(), items->GetItem(0)->GetNodeText());

  // Read back into another page: the same carts, triggers and sequence.
  auto page = fCartwall->AddPage(false);
  page->LoadFromFile(file.string());
  Settle();
  // Loading fills the caption, carts and sequence, yet must not count as a change by the user.
  EXPECT_FALSE(page->GetModified());
  EXPECT_EQ("Jingles", page->GetCaption());
  ASSERT_EQ(2, page->GetItems()->GetCount());
  // The cart is found by the ID it was saved with. IDs have to survive the round trip, because
  // trigger targets and sequence entries refer to carts by them.
  auto loaded = std::dynamic_pointer_cast<IAudioCartwallItem>(page->GetItems()->FindByUniqueID(second->GetID()));
  ASSERT_TRUE(loaded);
  EXPECT_EQ((TGridRect{1, 1, 3, 2}), loaded->GetRect());
  EXPECT_TRUE(loaded->GetOptions().Contains(cioLoop));
  EXPECT_EQ("500 Hz", loaded->GetCaption());
  ASSERT_EQ(1, loaded->GetTriggers()->GetCount());
  EXPECT_EQ(tcOnStop, loaded->GetTriggers()->GetItem(0)->GetCondition());
  EXPECT_EQ(taNothing, loaded->GetTriggers()->GetItem(0)->GetAction());
  EXPECT_EQ(2, page->GetSequence()->GetCount());
  EXPECT_EQ(psStopped, page->GetPlayerControlOfItem(loaded)->GetState());
}

TEST_F(CartwallPageFileTest, EmptyPageIsAnEmptyElementButItsCaption) {
  Page()->SetCaption("Empty");
  const auto file = fRoot / "empty.scp";
  Page()->SaveToFile(file.string());
  auto root = CreateXMLDocFromFile(file.string())->GetDocumentElement();
  int elements = 0;
  // The children may include text nodes, whose DOM names start with '#'. Leaving those out makes
  // the count independent of line breaks and indentation, so 1 means the caption alone.
  for (const auto& child : root->GetChildNodes())
    if (!child->GetNodeName().empty() && child->GetNodeName()[0] != '#') ++elements;
  EXPECT_EQ(1, elements);
  EXPECT_EQ("Empty", root->GetChildNodeText("Caption", ""));
}

TEST_F(CartwallPageFileTest, BrokenPageLoadsWhatItCanAndNamesTheRest) {
  const std::string playlistItem = SineItem(400, 1.0)->GetXML(false);
  // Four carts with a different fate each: "a" has an unknown class, "b" has no playlist item, the
  // first "c" loads as it is, and the second "c" loads under a new ID. That makes two carts and
  // two problems.
  const std::string text =
      "<CartwallPage><Caption>Broken</Caption><CartwallItems>"
      "<CartwallItem Class=\"Nonsense\" ID=\"a\"/>"
      "<CartwallItem Class=\"Audio\" ID=\"b\" Left=\"1\"/>"
      "<CartwallItem Class=\"Audio\" ID=\"c\" Left=\"2\">" + playlistItem + "</CartwallItem>"
      "<CartwallItem Class=\"Audio\" ID=\"c\" Top=\"1\">" + playlistItem + "</CartwallItem>"
      "</CartwallItems></CartwallPage>";
  const auto file = fRoot / "broken.scp";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the load opens it.
  std::ofstream(file) << text;
  Page()->LoadFromFile(file.string());
  Settle();
  EXPECT_EQ("Broken", Page()->GetCaption());
  ASSERT_EQ(2, Page()->GetItems()->GetCount());
  // The second cart with a taken ID got an ID of its own.
  EXPECT_EQ("c", Page()->GetItems()->GetItem(0)->GetID());
  EXPECT_NE("c", Page()->GetItems()->GetItem(1)->GetID());
  // The new ID is generated and cannot be known here, so its length is checked in place of its
  // text.
  EXPECT_EQ(38u, Page()->GetItems()->GetItem(1)->GetID().size());
  auto page = std::dynamic_pointer_cast<TCartwallPageControl>(Page());
  ASSERT_TRUE(page);
  const auto problems = page->GetLoadProblems();
  // Problems come in the order of the file. The repeated ID is not among them, since that cart was
  // loaded after all.
  ASSERT_EQ(2u, problems.size());
  EXPECT_NE(std::string::npos, problems[0].find("Unknown class"));
  EXPECT_NE(std::string::npos, problems[1].find("no playlist item"));
  ASSERT_FALSE(LogLines(lcWarning).empty());
  EXPECT_NE(std::string::npos, LogLines(lcWarning).back().find("broken.scp"));

  // A file that is no XML leaves the page as it was.
  const auto garbage = fRoot / "garbage.scp";
  std::ofstream(garbage) << "<CartwallPage><CartwallItems>";
  // The elements are never closed, so parsing fails. The two carts and the file name checked next
  // are still those of the load before.
  EXPECT_ANY_THROW(Page()->LoadFromFile(garbage.string()));
  EXPECT_EQ(2, Page()->GetItems()->GetCount());
  EXPECT_EQ(file.string(), Page()->GetFilename());
}

TEST_F(CartwallPageFileTest, SavingReplacesTheFileWhole) {
  AddCart(400, 1.0, {0, 0});
  const auto file = fRoot / "page.scp";
  std::ofstream(file) << "old content that is much longer than nothing at all, and more";
  Page()->SaveToFile(file.string());
  const std::string saved = CartwallFilesRead(file);
  EXPECT_EQ(0u, saved.find("<?xml"));
  EXPECT_EQ(std::string::npos, saved.find("old content"));
  int files = 0;
  // A bool adds 0 or 1 here, so this counts the regular files directly in the folder, where the
  // page itself should be the single one.
  for (const auto& entry : std::filesystem::directory_iterator(fRoot)) files += entry.is_regular_file();
  EXPECT_EQ(1, files) << "no temporary file stays behind";
  // A folder that does not exist fails the save and leaves the page's name.
  EXPECT_ANY_THROW(Page()->SaveToFile((fRoot / "missing" / "page.scp").string()));
  EXPECT_EQ(file.string(), Page()->GetFilename());
}

TEST_F(CartwallPageFileTest, CartSetImportPlacesSlotsAndAimsTheirTriggers) {
  auto document = Instance().GetFactory().CreateXMLDocument();
  auto root = document->CreateElement("Settings");
  document->SetDocumentElement(root);
  auto set = document->CreateElement("CartWall");
  root->AppendChild(set);
  // Appends a slot with a playlist of one sine item, or with an empty playlist when the frequency
  // is 0. The position among the set's children is the number by which triggers address the slot,
  // counted from 0.
  auto slot = [&](int iFrequency) {
    auto node = document->CreateElement("CartSlot");
    IPlaylistPtr playlist = Instance().GetFactory().CreatePlaylist();
    if (iFrequency > 0) playlist->Add(SineItem(iFrequency, 1.0));
    node->AppendChild(playlist->SaveAsXMLRenamed(document, "Content"));
    set->AppendChild(node);
    return node;
  };
  auto slot0 = slot(400);
  set->AppendChild(document->CreateElement("Other"));   // node 1: takes a number, makes no cart
  auto slot2 = slot(500);
  slot(0);                                               // node 3: empty stack
  // Nodes 0, 2, 4, 5, 6 and 7 take the six cells with 400, 500, 600, 700, 800 and 900 Hz. Nodes 8
  // and 9 find no free cell, so the last cart is the one of 900 Hz.
  for (int f : {600, 700, 800, 900, 1000, 1100}) slot(f);  // nodes 4 to 9: the grid (3 x 2) fills at 1000 Hz
  auto triggers = document->CreateElement("Triggers");
  auto addTrigger = [&](const char* iType, const char* iPlayer) {
    auto trigger = document->CreateElement("Trigger");
    trigger->SetAttribute("type", iType);
    trigger->SetAttribute("player", iPlayer);
    triggers->AppendChild(trigger);
  };
  // Four triggers go in and three come out: the first two differ in letter case alone and count as
  // one. Player 2 means node 2, which became the second cart, because node 1 made none.
  addTrigger("START", "2");
  addTrigger("start", "2");
  addTrigger("FADE", "1");
  // A player that is not a number cannot be turned into a cart's ID and is kept as it stands.
  addTrigger("STOP", "x");
  slot0->AppendChild(triggers);
  // This slot has a Triggers element but no playlist at all, unlike node 3 with its empty one.
  auto early = document->CreateElement("CartSlot");
  auto earlyTriggers = document->CreateElement("Triggers");
  early->AppendChild(earlyTriggers);
  set->AppendChild(early);
  (void)slot2;

  // The extension in capitals must still be taken as a cart set. The caption comes from the name
  // without its extension, and the page gets no file name from the import.
  const auto file = fRoot / "Old Set.SKC";
  document->SaveToFile(file.string(), true);
  Page()->LoadFromFile(file.string());
  Settle();
  EXPECT_EQ("Old Set", Page()->GetCaption());
  EXPECT_EQ("", Page()->GetFilename());
  EXPECT_FALSE(Page()->GetModified());
  auto items = Page()->GetItems();
  ASSERT_EQ(6, items->GetCount());
  EXPECT_EQ((TGridRect{0, 0, 1, 1}), items->GetItem(0)->GetRect());
  // The sixth cart sits in column 2, row 1, the last cell of the 3 x 2 grid, so its far edges are
  // 3 and 2.
  EXPECT_EQ((TGridRect{2, 1, 3, 2}), items->GetItem(5)->GetRect());
  EXPECT_EQ("900 Hz", items->GetItem(5)->GetCaption());
  auto imported = items->GetItem(0)->GetTriggers();
  ASSERT_EQ(3, imported->GetCount());
  EXPECT_EQ(taStartItem, imported->GetItem(0)->GetAction());
  EXPECT_EQ(items->GetItem(1)->GetID(), imported->GetItem(0)->GetOtherItem());
  EXPECT_EQ(taFadeOutItem, imported->GetItem(1)->GetAction());
  EXPECT_EQ("", imported->GetItem(1)->GetOtherItem());  // node 1 made no cart
  EXPECT_EQ(taStopItem, imported->GetItem(2)->GetAction());
  EXPECT_EQ("x", imported->GetItem(2)->GetOtherItem());
}

}  // namespace
}  // namespace skarvel::test
