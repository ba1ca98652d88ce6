// The template objects: hour templates with their item kinds, music and
// transition templates, loaded and saved through the stored forms; the
// positions' computed start, played time and gap following every change.
#include <gtest/gtest.h>

#include "Classes/core/TimeValues.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "DB/DBGeneratorTemplates.h"
#include "DB/DBTemplateForms.h"
#include "DB/DBTemplateItems.h"
#include "DB/DBTemplateMusic.h"
#include "DBObjectsTestSupport.h"
#include "Instance/core/Modules.h"
#include "Playlist/ImportSettings.h"
#include "Playlist/PlayableItems.h"
#include "Playlist/Playlist.h"

namespace skarvel {
namespace {

// An hour item kind of another module, with keys the stored forms do not know.
class TWeatherDBTemplateItem : public TBaseDBTemplateItem {
  SKARVEL_CLASS(TWeatherDBTemplateItem, TBaseDBTemplateItem)

 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("Weather").Description("Weather report");
    TFieldDeclarer<TWeatherDBTemplateItem> f(d);
    f.String("Region", &TWeatherDBTemplateItem::fRegion).XMLAttribute();
    f.Integer("Days", &TWeatherDBTemplateItem::fDays, 1).XMLAttribute();
  }
  using TBaseDBTemplateItem::TBaseDBTemplateItem;
  std::string fRegion;
  int32_t fDays = 1;
};

class DBTemplateObjects : public ::testing::Test {
 protected:
  DBTemplateObjects() {
    TModuleDescription d;
    DescribeDBTemplateItemClasses(d);
    for (const auto& c : d.Classes) fObjects.Instance.ItemsFactory().RegisterClass(c.GUID, c.CreateAdapter());
  }
  IInstanceData& Instance() { return fObjects.Instance; }

  std::shared_ptr<TDBTemplate> HourFromXML(const std::string& iItems, const std::string& iRootAttributes = "") {
    auto result = CreateInstanceObject<TDBTemplate>(Instance());
    result->LoadFromXML(
        CreateXMLDocFromXML("<DBTemplate Class=\"TDBTemplate\"" + iRootAttributes + ">" + iItems + "</DBTemplate>")
            ->GetDocumentElement());
    return result;
  }
  template <class T>
  std::shared_ptr<T> NewItem() {
    return CreateInstanceObject<T>(Instance());
  }
  // The element an item writes of itself.
  ISXMLNodePtr ItemXML(const std::shared_ptr<TBaseDBTemplateItem>& iItem) {
    return iItem->SaveAsXML(CreateXMLDoc());
  }

  TDBObjectsTest fObjects;
};

TEST(DBTemplateEnumFields, DatabaseEnumerationsAndSetsAreDeclaredLikeAnyOther) {
  // The database's enumerations reach the object model by key, with their captions.
  EXPECT_EQ(TEnum<TDBMusicBlockMode>::ToKey(mbmOrderRandom), "OrderRandom");
  EXPECT_EQ(TEnum<TDBMusicSource>::FromKey("hybrid", msInternal), msHybrid);
  EXPECT_EQ(TEnum<TDBTemplateOption>::ToCaption(toAutoMix), "Perform Auto Mix after scheduling");
  EXPECT_EQ(TEnum<TDBTemplateItemStatusFlag>::ToKey(tisfOverflow), "tisfOverflow");  // no prefix: the name
  EXPECT_EQ((TSetTraits<TDBTemplateOptions>::ToOrdinals(TDBTemplateOptions{toAutoMix})), (TOrdinalSet{1}));
  EXPECT_EQ(TSetTraits<TDBTemplateItemOptions>::FromOrdinals(TOrdinalSet{0, 5}),
            (TDBTemplateItemOptions{tioContainerIfMany, tioExpandLogVariables}));
}

TEST_F(DBTemplateObjects, NewItemsWriteTheirStartingValuesAndLoadTheKeyDefaults) {
  struct {
    std::shared_ptr<TBaseDBTemplateItem> Item;
    std::string Attribute, Value;
  } cases[] = {
      {NewItem<TRandomFillDBTemplateItem>(), "Infinite", "true"},
      {NewItem<TMusicFillDBTemplateItem>(), "Infinite", "true"},
      {NewItem<TRandomDBTemplateItem>(), "Folder", "unsorted"},
      {NewItem<TMostRecentDBTemplateItem>(), "Folder", "unsorted"},
      {NewItem<TMusicOneSongDBTemplateItem>(), "Duration", "210.000"},
      {NewItem<TStartOfHourDBTemplateItem>(), "Timing", "Hard"},
      {NewItem<TEndOfHourDBTemplateItem>(), "FixTime", "01:00:00"},
      {NewItem<TEndOfHourDBTemplateItem>(), "ItemTitle", "End of hour"},
  };
  for (const auto& c : cases) {
    auto node = ItemXML(c.Item);
    EXPECT_EQ(node->GetNodeName(), "DBTemplateItem");
    EXPECT_EQ(node->GetAttribute("Class"), c.Item->GetObjectClassID());
    EXPECT_EQ(node->GetAttribute(c.Attribute), c.Value) << c.Item->GetObjectClassID() << " " << c.Attribute;
  }
  // The start marker's fix time equals the default and stays out; both markers prevent floating.
  auto start = ItemXML(NewItem<TStartOfHourDBTemplateItem>());
  EXPECT_FALSE(start->HasAttribute("FixTime"));
  ISXMLNodePtr options;
  ASSERT_TRUE(start->TrySelectNode("Options", options));
  EXPECT_EQ(options->GetXML(false), R"(<Options><Option Name="PreventFloat" Value="on"/></Options>)");

  // Loaded, a missing key is the key's default, not the kind's starting value.
  auto hour = HourFromXML(R"(<DBTemplateItem Class="RandomFill"/><DBTemplateItem Class="MostRecent"/>)");
  EXPECT_FALSE(hour->GetItem(0)->GetInfinite());
  EXPECT_EQ(std::dynamic_pointer_cast<IBaseFolderDBTemplateItem>(hour->GetItem(1))->GetFolder(), "");
}

TEST_F(DBTemplateObjects, HourTemplatesLoadTheirKindsAndSaveWhatTheyRead) {
  const std::string items =
      R"(<DBTemplateItem Class="Specific" Timing="Soft" Duration="00:01:30" FixTime="00:05:00" FixTimeFrame="30")"
      R"( Item="42"><Options><Option Name="PreventFloat" Value="on"/><Option Name="IgnoreErrors" Value="on"/>)"
      R"(</Options><HourRestrictions>000000000000000000000000</HourRestrictions></DBTemplateItem>)"
      R"(<DBTemplateItem Class="CategoryContainer" SubPlaylist="3" HourOffset="-1" Title="News"/>)"
      R"(<DBTemplateItem Class="MusicBlock" Block="4"/>)"
      R"(<DBTemplateItem Class="Include" TemplateID="12"/>)"
      R"(<DBTemplateItem Folder="7" Recursive="true" ItemType="Jingle"><Attributes><Item><Name>Mood</Name>)"
      R"(<Value>Up</Value></Item></Attributes></DBTemplateItem>)";
  auto hour = HourFromXML(items, R"( Name="Morning" Options="AutoMix" PostprocessingScript="post.pas")");
  ASSERT_EQ(hour->GetCount(), 5);
  EXPECT_EQ(hour->GetName(), "Morning");
  EXPECT_EQ(hour->GetOptions(), TDBTemplateOptions{toAutoMix});
  EXPECT_EQ(hour->GetPostprocessingScript(), "post.pas");

  auto specific = std::dynamic_pointer_cast<ISpecificDBTemplateItem>(hour->GetItem(0));
  ASSERT_TRUE(specific);
  EXPECT_EQ(specific->GetItem(), "42");
  EXPECT_EQ(specific->GetTiming(), timSoft);
  EXPECT_DOUBLE_EQ(specific->GetDuration(), 90);
  EXPECT_NEAR(specific->GetFixTime() * 86400, 300, 1e-6);
  EXPECT_EQ(specific->GetFixTimeFrame(), 30);
  EXPECT_EQ(specific->GetOptions(), (TDBTemplateItemOptions{tioPreventFloat, tioIgnoreErrors}));
  EXPECT_EQ(specific->GetSummary(), "Specific item");
  auto container = std::dynamic_pointer_cast<ISubPlaylistContainerDBTemplateItem>(hour->GetItem(1));
  ASSERT_TRUE(container);
  EXPECT_EQ(container->GetObjectClassID(), "SubPlaylistContainer");
  EXPECT_EQ(container->GetSubPlaylist(), 3);
  EXPECT_EQ(container->GetHourOffset(), -1);
  EXPECT_EQ(container->GetTitle(), "News");
  EXPECT_EQ(std::dynamic_pointer_cast<IMusicBlockDBTemplateItem>(hour->GetItem(2))->GetBlock(), 4);
  EXPECT_EQ(std::dynamic_pointer_cast<IIncludeDBTemplateItem>(hour->GetItem(3))->GetTemplateID(), "12");
  auto random = std::dynamic_pointer_cast<IRandomDBTemplateItem>(hour->GetItem(4));
  ASSERT_TRUE(random);
  EXPECT_EQ(random->GetFolder(), "7");
  EXPECT_TRUE(random->GetRecursive());
  EXPECT_EQ(random->GetItemType(), pitJingle);
  EXPECT_EQ(random->GetAttributes()->GetValue("Mood"), "Up");

  // Saving writes the stored form back, and the value tree is the request form.
  auto expected = DBTemplateObjectToXML(DBHourTemplateKind, DBTemplateXMLToObject(
      DBHourTemplateKind, R"(<DBTemplate Name="Morning" Options="AutoMix" PostprocessingScript="post.pas">)" + items +
                              "</DBTemplate>", &Instance()), &Instance());
  EXPECT_EQ(hour->GetXML(false), expected);
  EXPECT_EQ(DBTemplateObjectToXML(DBHourTemplateKind, hour->Save(), &Instance()), expected);
  auto copy = CreateInstanceObject<TDBTemplate>(Instance());
  copy->Load(hour->Save());
  EXPECT_EQ(copy->GetXML(false), expected);
}

TEST_F(DBTemplateObjects, UnknownKindsFailTheLoad) {
  try {
    HourFromXML(R"(<DBTemplateItem Class="Random"/><DBTemplateItem Class="Teleport"/>)");
    FAIL() << "loaded an unknown class";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Unknown class: Teleport");
  }
  // The value tree is not translated: an older class ID is unknown there.
  auto hour = CreateInstanceObject<TDBTemplate>(Instance());
  try {
    hour->Load(JSONToPersistentStorage(R"({"Items":[{"Class":"CategoryContainer"}]})"));
    FAIL() << "translated a class ID of the value tree";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Unknown class: CategoryContainer");
  }
  EXPECT_THROW(hour->GetItem(0), EArgumentOutOfRange);
  EXPECT_THROW(hour->GetMetadata(-1), EArgumentOutOfRange);
}

TEST_F(DBTemplateObjects, AKindRegisteredByAnotherModuleIsStoredByItsOwnFields) {
  TModuleDescription module;
  module.ProvidesClass<TWeatherDBTemplateItem>(IDBTemplateItem::IID);
  for (const auto& c : module.Classes) fObjects.Instance.ItemsFactory().RegisterClass(c.GUID, c.CreateAdapter());

  auto hour = HourFromXML(R"(<DBTemplateItem Class="Weather" Duration="00:01:00" Region="North" Days="3"/>)"
                          R"(<DBTemplateItem Class="Specific" Item="42"/>)");
  ASSERT_EQ(hour->GetCount(), 2);
  auto weather = std::dynamic_pointer_cast<TWeatherDBTemplateItem>(hour->GetItem(0));
  ASSERT_TRUE(weather);
  EXPECT_EQ(weather->fRegion, "North");
  EXPECT_EQ(weather->fDays, 3);
  EXPECT_DOUBLE_EQ(weather->GetDuration(), 60);
  EXPECT_DOUBLE_EQ(hour->GetMetadata(1)->GetCalculatedDuration(tidtOffset), 60);

  // The request form carries the kind's keys, and gives the same stored text back.
  const std::string xml = hour->GetXML(false);
  auto tree = DBTemplateXMLToObject(DBHourTemplateKind, xml, &Instance());
  IPersistentArrayPtr items;
  ASSERT_TRUE(tree->FindArray("Items", items));
  ASSERT_EQ(items->GetCount(), 2);
  auto first = items->GetItem(0)->AsObject();
  EXPECT_EQ(first->FindString("Class", ""), "Weather");
  EXPECT_EQ(first->FindString("Region", ""), "North");
  EXPECT_EQ(first->FindInteger("Days", 0), 3);
  EXPECT_EQ(items->GetItem(1)->AsObject()->FindString("Item", ""), "42");
  EXPECT_EQ(DBTemplateObjectToXML(DBHourTemplateKind, tree, &Instance()), xml);
  auto copy = CreateInstanceObject<TDBTemplate>(Instance());
  copy->Load(tree);
  EXPECT_EQ(std::dynamic_pointer_cast<TWeatherDBTemplateItem>(copy->GetItem(0))->fRegion, "North");

  // Without an instance whose factory knows the kind, it stays unknown.
  EXPECT_THROW(DBTemplateXMLToObject(DBHourTemplateKind, xml), Exception);
  EXPECT_THROW(DBTemplateObjectToXML(DBHourTemplateKind, tree), Exception);
}

TEST_F(DBTemplateObjects, PositionsAreComputedAgainAfterEveryChange) {
  // Three Normal positions of 200 s, then a Hard position at 00:05:00.
  auto hour = HourFromXML(R"(<DBTemplateItem Class="Dummy" Duration="00:03:20"/>)"
                          R"(<DBTemplateItem Class="Dummy" Duration="00:03:20"/>)"
                          R"(<DBTemplateItem Class="Dummy" Duration="00:03:20"/>)"
                          R"(<DBTemplateItem Class="Dummy" Timing="Hard" FixTime="00:05:00" Duration="00:01:00"/>)");
  auto offset = [&](int i) { return hour->GetMetadata(i)->GetCalculatedDuration(tidtOffset); };
  auto played = [&](int i) { return hour->GetMetadata(i)->GetCalculatedDuration(tidtDuration); };
  auto under = [&](int i) { return hour->GetMetadata(i)->GetCalculatedDuration(tidtUnderrun); };
  auto overflows = [&](int i) { return hour->GetMetadata(i)->GetStatusFlags().Contains(tisfOverflow); };
  EXPECT_DOUBLE_EQ(offset(1), 200);
  EXPECT_DOUBLE_EQ(played(1), 100);
  EXPECT_TRUE(overflows(2));
  EXPECT_DOUBLE_EQ(played(2), 0);
  EXPECT_DOUBLE_EQ(offset(3), 300);
  EXPECT_DOUBLE_EQ(under(3), 0);

  // Shortening an item outside any bracket of the template recomputes at once.
  hour->GetItem(0)->SetDuration(20);
  EXPECT_FALSE(overflows(2));
  EXPECT_DOUBLE_EQ(offset(2), 220);
  EXPECT_DOUBLE_EQ(played(2), 80);
  // Moving the fixed item to 00:10:00 leaves a gap in front of it.
  hour->GetItem(3)->SetFixTime(600.0 / 86400);
  EXPECT_DOUBLE_EQ(under(3), 180);
  EXPECT_DOUBLE_EQ(played(2), 200);

  // A new position joins the computation; removing it leaves the rest as before.
  auto marker = CreateInstanceObject<TEndOfHourDBTemplateItem>(Instance());
  auto song = CreateInstanceObject<TMusicOneSongDBTemplateItem>(Instance());
  hour->Add(marker);
  hour->Add(song);
  EXPECT_DOUBLE_EQ(offset(4), 3600);
  EXPECT_DOUBLE_EQ(offset(5), 3600);  // the song after the end marker starts there
  EXPECT_DOUBLE_EQ(played(5), 210);
  hour->Delete(5);
  EXPECT_DOUBLE_EQ(under(4), 3600 - 660);
}

TEST_F(DBTemplateObjects, MetadataReportsAChangeOnlyWhenAValueMoved) {
  auto hour = HourFromXML(R"(<DBTemplateItem Class="Dummy" Duration="00:01:00"/>)"
                          R"(<DBTemplateItem Class="Dummy" Duration="00:01:00"/>)");
  std::vector<uint32_t> first, second;
  auto md0 = std::dynamic_pointer_cast<IUpdateObject>(hour->GetMetadata(0));
  auto md1 = std::dynamic_pointer_cast<IUpdateObject>(hour->GetMetadata(1));
  md0->SetOnSyncChange([&](TUpdateObject*, TObjectID, TMessageType, uint32_t iChanges) { first.push_back(iChanges); });
  md1->SetOnSyncChange([&](TUpdateObject*, TObjectID, TMessageType, uint32_t iChanges) { second.push_back(iChanges); });
  hour->GetItem(1)->SetDuration(90);  // the first position keeps its values
  EXPECT_TRUE(first.empty());
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0] & CHANGE_TEMPLATE_METADATA, CHANGE_TEMPLATE_METADATA);
  hour->GetItem(0)->SetOpener("9");  // moves nothing
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(second.size(), 1u);
}

TEST_F(DBTemplateObjects, TimingMarksItsOwnChangeBit) {
  auto item = NewItem<TDummyDBTemplateItem>();
  std::vector<uint32_t> changes;
  item->SetOnSyncChange([&](TUpdateObject*, TObjectID, TMessageType, uint32_t iChanges) { changes.push_back(iChanges); });
  item->SetTiming(timHard);
  item->SetTiming(timHard);  // no change, no notification
  item->SetItemTitle("ID");
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0], CHANGE_TEMPLATE_ITEM_TIMING);
  EXPECT_EQ(changes[1], CHANGE_ALL);
}

TEST_F(DBTemplateObjects, RegionContainersKeepTheirRegionTable) {
  auto item = NewItem<TRegionContainerDBTemplateItem>();
  auto empty = item->Save();
  IPersistentObjectPtr mapping;
  ASSERT_TRUE(empty->FindObject("Mapping", mapping));  // an empty table is written as an empty object
  EXPECT_EQ(mapping->GetCount(), 0);
  ISXMLNodePtr none;
  EXPECT_FALSE(ItemXML(item)->TrySelectNode("Mapping", none));

  item->SetSubPlaylist(5, 7);
  item->SetSubPlaylist(2, 3);
  item->SetAutoFillMethod(afmFillerFadeIn);
  auto node = ItemXML(item);
  auto elements = node->SelectNodes("Mapping");
  ASSERT_EQ(elements->GetCount(), 2);
  EXPECT_EQ(elements->GetItem(0)->GetAttribute("Region"), "2");
  EXPECT_EQ(elements->GetItem(1)->GetAttribute("Region"), "5");
  EXPECT_EQ(elements->GetItem(1)->GetAttribute("SubPlaylist"), "7");
  EXPECT_EQ(node->GetChildNodeText("AutoFill", ""), "FillerFadeIn");
  auto tree = item->Save();
  EXPECT_EQ(tree->FindObjectOrEmpty("Mapping")->FindInteger("2", 0), 3);
  EXPECT_EQ(tree->FindObjectOrEmpty("Mapping")->FindInteger("5", 0), 7);

  auto loaded = NewItem<TRegionContainerDBTemplateItem>();
  loaded->LoadFromXML(node);
  EXPECT_EQ(loaded->GetSubPlaylist(2), 3);
  EXPECT_EQ(loaded->GetSubPlaylist(5), 7);
  EXPECT_EQ(loaded->GetSubPlaylist(1), 0);
  EXPECT_EQ(loaded->GetAutoFillMethod(), afmFillerFadeIn);
  auto clone = std::dynamic_pointer_cast<IRegionContainerDBTemplateItem>(loaded->Clone());
  EXPECT_EQ(clone->GetSubPlaylist(5), 7);
  EXPECT_THROW(item->GetSubPlaylist(0), ERangeError);
  EXPECT_THROW(item->SetSubPlaylist(0, 1), ERangeError);
}

TEST_F(DBTemplateObjects, ExternalItemsKeepTheirPlaylist) {
  auto item = NewItem<TExternalDBTemplateItem>();
  EXPECT_EQ(item->GetSummary(), "");
  for (const char* title : {"A", "B"}) {
    auto dummy = CreateInstanceObject<TDummyPlaylistItem>(Instance());
    dummy->SetTitle(title);
    item->GetItems()->Add(dummy);
  }
  EXPECT_EQ(item->GetSummary(), "A, B");
  auto hour = CreateInstanceObject<TDBTemplate>(Instance());
  hour->Add(item);
  auto reloaded = HourFromXML(ItemXML(item)->GetXML(false));
  auto external = std::dynamic_pointer_cast<IExternalDBTemplateItem>(reloaded->GetItem(0));
  ASSERT_TRUE(external);
  ASSERT_EQ(external->GetItems()->GetCount(), 2);
  EXPECT_EQ(external->GetItems()->GetItem(1)->GetTitle(), "B");
  EXPECT_EQ(external->GetSummary(), "A, B");
  auto copy = std::dynamic_pointer_cast<IExternalDBTemplateItem>(external->Clone());
  external->GetItems()->Clear();
  EXPECT_EQ(copy->GetItems()->GetCount(), 2);  // a copy has a playlist of its own
}

TEST_F(DBTemplateObjects, TheModuleListsTheKindsInTheEditorsOrder) {
  TModuleDescription d;
  DescribeDBTemplateItemClasses(d);
  std::vector<std::string> ids;
  for (const auto& c : d.Classes) {
    EXPECT_EQ(c.GUID, IDBTemplateItem::IID);
    ids.push_back(c.CreateAdapter()->GetClassID());
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"Random", "RandomFill", "MostRecent", "Specific", "External",
                                           "MusicOneSong", "MusicBlock", "MusicFill", "Dummy", "StartOfHour",
                                           "EndOfHour", "RegionContainer", "SubPlaylistContainer",
                                           "NextFromSubPlaylist", "AllFromSubPlaylist", "Include"}));
}

// ------------------------------------------------------------ music and transition templates

TEST_F(DBTemplateObjects, ANewMusicTemplateWritesSixteenBlocksAndNoRules) {
  auto music = CreateInstanceObject<TDBMusicTemplate>(Instance());
  auto root = music->SaveAsXML(CreateXMLDoc());
  EXPECT_EQ(root->GetNodeName(), "TDBMusicTemplate");
  auto blocks = root->SelectNodes("BlockConfig");
  ASSERT_EQ(blocks->GetCount(), 16);
  EXPECT_EQ(blocks->GetItem(15)->GetAttribute("Block"), "16");
  ISXMLNodePtr none;
  EXPECT_FALSE(root->TrySelectNode("TransitionRules", none));
  EXPECT_FALSE(root->TrySelectNode("ImportSettings", none));
  EXPECT_THROW(music->GetBlockConfig(0), ERangeError);
  EXPECT_THROW(music->GetBlockConfig(17), ERangeError);
  EXPECT_EQ(music->GetBlockConfig(1)->GetMode(), mbmExactRepeat);
}

TEST_F(DBTemplateObjects, MusicTemplatesLoadAndSaveBlocksFiltersAndRules) {
  const std::string xml =
      R"(<TDBMusicTemplate Name="Day"><TransitionRules><TransitionRule MusicItemCount="2" Folder="9"/>)"
      R"(</TransitionRules><BlockConfig Block="3" Source="Hybrid" Mode="Random">)"
      R"(<BlockConfigItem Folder="5" Recursive="true"><Mode>SpecificItem</Mode><Item>77</Item><NoOverrun>on</NoOverrun>)"
      R"(<SoftAttributeFilters><Filter Name="Tempo" Priority="1" Penalty="5"><FilterValue Value="Fast" Modifier="" )"
      R"(MaxCount="2" Weight="40"/><FilterValue Value="Slow" Modifier="" MaxCount="0"/></Filter></SoftAttributeFilters>)"
      R"(</BlockConfigItem></BlockConfig><BlockConfig Block="17"/><BlockConfig/></TDBMusicTemplate>)";
  auto music = CreateInstanceObject<TDBMusicTemplate>(Instance());
  music->LoadFromXML(CreateXMLDocFromXML(xml)->GetDocumentElement());
  EXPECT_EQ(music->GetName(), "Day");
  auto block = music->GetBlockConfig(3);
  EXPECT_EQ(block->GetSource(), msHybrid);
  EXPECT_EQ(block->GetMode(), mbmRandom);
  ASSERT_EQ(block->GetCount(), 1);
  auto entry = block->GetItem(0);
  EXPECT_EQ(entry->GetMode(), imSpecificItem);
  EXPECT_EQ(entry->GetItem(), "77");
  EXPECT_TRUE(entry->GetNoOverrun());
  auto filters = entry->GetSoftAttributeFilters();
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_EQ(filters[0].Penalty, 5);
  ASSERT_EQ(filters[0].Values.size(), 2u);
  EXPECT_EQ(filters[0].Values[0].Weight, 40);
  EXPECT_EQ(filters[0].Values[1].Weight, MAX_SOFT_ATTRIBUTE_WEIGHT);  // missing: the largest weight
  for (int b : {1, 2, 4, 16}) EXPECT_EQ(music->GetBlockConfig(b)->GetCount(), 0) << b;
  ASSERT_EQ(music->GetTransitionRules()->GetCount(), 1);
  EXPECT_EQ(music->GetTransitionRules()->GetItem(0)->GetMusicItemCount(), 2);

  // What is saved reads back the same, in both forms.
  auto saved = music->GetXML(false);
  auto again = CreateInstanceObject<TDBMusicTemplate>(Instance());
  again->LoadFromXML(CreateXMLDocFromXML(saved)->GetDocumentElement());
  EXPECT_EQ(again->GetXML(false), saved);
  auto fromTree = CreateInstanceObject<TDBMusicTemplate>(Instance());
  fromTree->Load(music->Save());
  EXPECT_EQ(fromTree->GetXML(false), saved);
  EXPECT_EQ(DBTemplateObjectToXML(DBMusicTemplateKind, music->Save(), &Instance()), saved);

  // Changing a block through the template's object shows in what it saves.
  music->GetBlockConfig(3)->GetItem(0)->SetSoftAttributeFilters({});
  EXPECT_EQ(music->GetXML(false).find("SoftAttributeFilters"), std::string::npos);
}

TEST_F(DBTemplateObjects, MusicTemplateValueTreesAsRequestsCarryThem) {
  auto tree = CreatePersistentObject();
  auto blocks = tree->CreateArray("BlockConfig");
  for (int b = 0; b < 20; ++b) blocks->AddObject()->SetString("Mode", b < 16 ? "Exact" : "Random");
  tree->SetString("ExtSource", "template level");
  auto music = CreateInstanceObject<TDBMusicTemplate>(Instance());
  music->Load(tree);
  for (int b = 1; b <= 16; ++b) EXPECT_EQ(music->GetBlockConfig(b)->GetMode(), mbmExact) << b;
  auto settings = std::dynamic_pointer_cast<TPlaylistImportSettings>(music->GetImportSettings());
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->GetExtSource(), "template level");
  tree->CreateObject("ImportSettings")->SetString("ExtSource", "own member");
  music->Load(tree);
  EXPECT_EQ(settings->GetExtSource(), "own member");
  EXPECT_EQ(music->Save()->FindObjectOrEmpty("ImportSettings")->FindString("ExtSource", ""), "own member");
}

TEST_F(DBTemplateObjects, TransitionRulesAndTemplates) {
  auto rule = CreateInstanceObject<TDBTransitionRule>(Instance());
  auto node = rule->SaveAsXML(CreateXMLDoc());
  EXPECT_EQ(node->GetXML(false), R"(<TransitionRule Folder="unsorted"/>)");  // the count of 1 is the default
  EXPECT_EQ(rule->GetMusicItemCount(), 1);

  auto transitions = CreateInstanceObject<TDBTransitionTemplate>(Instance());
  EXPECT_EQ(transitions->GetXML(false), R"(<TDBTransitionTemplate Class="TDBTransitionTemplate"/>)");
  transitions->LoadFromXML(
      CreateXMLDocFromXML(R"(<TDBTransitionTemplate Name="T"><Rules><TransitionRule Item1AttributeName="Mood")"
                          R"( MatchArtist="true"/><TransitionRule MinAheadCount="2"/></Rules></TDBTransitionTemplate>)")
          ->GetDocumentElement());
  ASSERT_EQ(transitions->GetRules()->GetCount(), 2);
  EXPECT_TRUE(transitions->GetRules()->GetItem(0)->GetMatchArtist());
  EXPECT_EQ(transitions->GetRules()->GetItem(1)->GetFolder(), "");  // loaded: the key's default
  auto record = transitions->Record();
  ASSERT_EQ(record.Rules.size(), 2u);
  EXPECT_EQ(record.Rules[0].Item1AttributeName, "Mood");
  EXPECT_EQ(record.Rules[1].MinAheadCount, 2);
  auto copy = CreateInstanceObject<TDBTransitionTemplate>(Instance());
  copy->Load(transitions->Save());
  EXPECT_EQ(copy->GetXML(false), transitions->GetXML(false));
}

}  // namespace
}  // namespace skarvel
