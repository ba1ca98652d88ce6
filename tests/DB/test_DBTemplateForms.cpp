// The stored XML and the request form of hour, music and transition
// templates, their routes on SQLite, and an hour generated from templates
// that only the database holds.
#include <gtest/gtest.h>

#include "Classes/core/TimeValues.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "DB/DBPlaylistGenerator.h"
#include "DB/DBTemplateForms.h"
#include "Playlist/PlayableItems.h"
#include "Playlist/AutoMix/AutoMixRules.h"
#include "Playlist/Playlist.h"
#include "DBGeneratorTestSupport.h"

namespace skarvel {
namespace {

IPersistentObjectPtr FormsHourFromXML(const std::string& iItems, const std::string& iRootAttributes = "") {
  return DBTemplateXMLToObject(DBHourTemplateKind,
                               "<DBTemplate Class=\"TDBTemplate\"" + iRootAttributes + ">" + iItems + "</DBTemplate>");
}

IPersistentObjectPtr FormsFirstItem(const IPersistentObjectPtr& iTemplate) {
  return iTemplate->FindArrayOrEmpty("Items")->GetItem(0)->AsObject();
}

IPersistentObjectPtr FormsJSON(const std::string& iJSON) { return JSONToPersistentStorage(iJSON)->AsObject(); }

ISXMLNodePtr FormsXMLRoot(const std::string& iXML) { return CreateXMLDocFromXML(iXML)->GetDocumentElement(); }

// ------------------------------------------------------------ hour templates

TEST(TemplateForms, OlderClassIDsLoadAsTodaysKinds) {
  struct {
    std::string Attribute, Class;
  } cases[] = {{"", "Random"},
               {" Class=\"CategoryContainer\"", "SubPlaylistContainer"},
               {" Class=\"AllFromCategory\"", "AllFromSubPlaylist"},
               {" Class=\"NextFromCategory\"", "NextFromSubPlaylist"},
               {" Class=\"MusicFill\"", "MusicFill"}};
  for (const auto& c : cases)
    EXPECT_EQ(FormsFirstItem(FormsHourFromXML("<DBTemplateItem" + c.Attribute + "/>"))->FindString("Class", ""), c.Class)
        << c.Attribute;
}

TEST(TemplateForms, AnUnknownItemClassFailsInBothDirections) {
  try {
    FormsHourFromXML("<DBTemplateItem Class=\"Random\"/><DBTemplateItem Class=\"Teleport\"/>");
    FAIL() << "loaded an unknown class";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Unknown class: Teleport");
  }
  EXPECT_THROW(DBTemplateObjectToXML(DBHourTemplateKind, FormsJSON(R"({"Items":[{"Folder":"3"}]})")), Exception);
  EXPECT_THROW(DBTemplateXMLToObject(DBHourTemplateKind, "<DBTemplate"), Exception);
}

TEST(TemplateForms, HourItemSettingsReadFromAttributesAndElements) {
  auto item = FormsFirstItem(FormsHourFromXML(
      R"(<DBTemplateItem Class="Specific" Timing="Soft" Duration="00:01:30" Infinite="true" FixTime="00:05:00")"
      R"( FixTimeFrame="30" Item="42" Opener="7"><Options><Option Name="PreventFloat" Value="on"/>)"
      R"(<Option Name="IgnoreErrors" Value="on"/><Option Name="NoSuchOption" Value="on"/></Options>)"
      R"(<HourRestrictions>000</HourRestrictions><RegionContainerFillerFolder>9</RegionContainerFillerFolder>)"
      R"(</DBTemplateItem>)"));
  EXPECT_EQ(item->FindString("Timing", ""), "Soft");
  EXPECT_DOUBLE_EQ(item->FindNumber("Duration", 0), 90);
  EXPECT_TRUE(item->FindBoolean("Infinite", false));
  EXPECT_EQ(item->FindString("FixTime", ""), "00:05:00");
  EXPECT_EQ(item->FindInteger("FixTimeFrame", 0), 30);
  EXPECT_EQ(item->FindString("Item", ""), "42");
  EXPECT_EQ(item->FindString("Opener", ""), "7");
  EXPECT_EQ(item->FindString("HourRestrictions", ""), "000");
  EXPECT_EQ(item->FindString("RegionContainerFillerFolder", ""), "9");
  EXPECT_EQ(item->FindValue("Options")->AsJSon(false, false), R"(["PreventFloat","IgnoreErrors"])");
  EXPECT_FALSE(item->HasName("Closer"));  // missing keys stay missing: the reader takes the default
}

TEST(TemplateForms, RandomItemsPreferTheOlderFolderAndTypeElements) {
  auto item = FormsFirstItem(FormsHourFromXML(
      R"(<DBTemplateItem Class="Random" Folder="1" ItemType="Jingle"><Folder>5</Folder><Type>Music</Type>)"
      R"(</DBTemplateItem><DBTemplateItem Class="Random"><Type>NoSuchType</Type></DBTemplateItem>)"));
  EXPECT_EQ(item->FindString("Folder", ""), "5");
  EXPECT_EQ(item->FindString("ItemType", ""), "Music");
  auto second = FormsHourFromXML(R"(<DBTemplateItem><Type>NoSuchType</Type></DBTemplateItem>)");
  EXPECT_EQ(FormsFirstItem(second)->FindString("ItemType", ""), "Unknown");
  // Other kinds keep their attribute.
  auto specific = FormsHourFromXML(R"(<DBTemplateItem Class="MostRecent" Folder="1"><Folder>5</Folder></DBTemplateItem>)");
  EXPECT_EQ(FormsFirstItem(specific)->FindString("Folder", ""), "1");
}

TEST(TemplateForms, RegionContainerTable) {
  struct {
    std::string Children, Mapping;
  } cases[] = {
      {R"(<Mapping Region="5" SubPlaylist="3"/><Mapping Region="2" SubPlaylist="1"/>)", R"({"2":1.0,"5":3.0})"},
      {R"(<Mapping Region="0" SubPlaylist="4"/><Mapping Region="300" SubPlaylist="6"/>)", R"({"1":4.0,"255":6.0})"},
      {R"(<Mapping SubPlaylist="8"/><Mapping Region="x" SubPlaylist="9"/>)", R"({"1":9.0})"},
      {R"(<Mapping Region="2" SubPlaylist="1"/><CategoryMapping Region="3" Category="7"/>)", R"({"2":1.0})"},
      {R"(<CategoryMapping Region="3" Category="7"/>)", R"({"3":7.0})"},
      {"", "{}"},
  };
  for (const auto& c : cases) {
    auto item = FormsFirstItem(FormsHourFromXML("<DBTemplateItem Class=\"RegionContainer\">" + c.Children + "</DBTemplateItem>"));
    EXPECT_EQ(item->FindValue("Mapping")->AsJSon(false, false), c.Mapping) << c.Children;
  }
  std::string xml = DBTemplateObjectToXML(
      DBHourTemplateKind, FormsJSON(R"({"Items":[{"Class":"RegionContainer","Mapping":{"5":3,"2":1,"7":0}}]})"));
  auto mappings = FormsXMLRoot(xml)->SelectNodes("DBTemplateItem/Mapping");
  ASSERT_EQ(mappings->GetCount(), 2);
  EXPECT_EQ(mappings->GetItem(0)->GetAttribute("Region"), "2");
  EXPECT_EQ(mappings->GetItem(1)->GetAttribute("Region"), "5");
  EXPECT_EQ(mappings->GetItem(1)->GetAttribute("SubPlaylist"), "3");
}

TEST(TemplateForms, HourTemplatesWriteOnlyWhatDiffersFromTheDefaults) {
  auto source = FormsJSON(
      R"({"Name":"Morning","Description":"Weekdays","Options":"AutoFloat","Items":[)"
      R"({"Class":"MusicOneSong","Duration":210,"Block":1,"Timing":"Normal"},)"
      R"({"Class":"EndOfHour","Timing":"Hard","FixTime":"01:00:00","Options":["PreventFloat"],"ItemTitle":"End"},)"
      R"({"Class":"RandomFill","Folder":"unsorted","Infinite":true,"Recursive":false,"Attributes":{"Mood":"Calm"}},)"
      R"({"Class":"Dummy","FixTime":"-00:00:30","ExtraDuration":12.5,"ReplaceTitle":"News"}]})");
  std::string xml = DBTemplateObjectToXML(DBHourTemplateKind, source);
  auto root = FormsXMLRoot(xml);
  EXPECT_EQ(root->GetNodeName(), "DBTemplate");
  EXPECT_EQ(root->GetAttribute("Class"), "TDBTemplate");
  EXPECT_EQ(root->GetAttribute("Options"), "AutoFloat");
  auto items = root->SelectNodes("DBTemplateItem");
  ASSERT_EQ(items->GetCount(), 4);
  auto song = items->GetItem(0);
  EXPECT_EQ(song->GetAttribute("Duration"), TimeValueToStr(210));
  EXPECT_FALSE(song->HasAttribute("Block"));   // 1 is the default
  EXPECT_FALSE(song->HasAttribute("Timing"));  // so is Normal
  EXPECT_EQ(items->GetItem(1)->GetAttribute("Timing"), "Hard");
  EXPECT_EQ(items->GetItem(1)->SelectNode("Options/Option")->GetAttribute("Name"), "PreventFloat");
  EXPECT_EQ(items->GetItem(1)->SelectNode("Options/Option")->GetAttribute("Value"), "on");
  EXPECT_EQ(items->GetItem(2)->GetAttribute("Infinite"), "true");
  EXPECT_FALSE(items->GetItem(2)->HasAttribute("Recursive"));
  EXPECT_EQ(items->GetItem(2)->GetChildNodeText("Attributes/Item/Value", ""), "Calm");
  EXPECT_EQ(items->GetItem(3)->GetChildNodeText("ReplaceTitle", ""), "News");

  // Back again: the same settings, the defaults left out.
  auto reloaded = DBTemplateXMLToObject(DBHourTemplateKind, xml);
  EXPECT_EQ(reloaded->FindString("Name", ""), "Morning");
  auto back = reloaded->FindArrayOrEmpty("Items");
  EXPECT_EQ(back->GetItem(0)->AsJSon(false, false), R"({"Class":"MusicOneSong","Duration":210.0})");
  EXPECT_EQ(back->GetItem(1)->AsJSon(false, false),
            R"({"Class":"EndOfHour","Timing":"Hard","Options":["PreventFloat"],"FixTime":"01:00:00","ItemTitle":"End"})");
  EXPECT_EQ(back->GetItem(2)->AsJSon(false, false),
            R"({"Class":"RandomFill","Infinite":true,"Folder":"unsorted","Attributes":{"Mood":"Calm"}})");
  EXPECT_EQ(back->GetItem(3)->AsJSon(false, false),
            R"({"Class":"Dummy","ExtraDuration":12.5,"FixTime":"-00:00:30","ReplaceTitle":"News"})");
}

TEST(TemplateForms, TemplateOptionsAreAlwaysWritten) {
  auto root = FormsXMLRoot(DBTemplateObjectToXML(DBHourTemplateKind, CreatePersistentObject()));
  EXPECT_EQ(root->GetAttribute("Options"), "-");
  EXPECT_EQ(DBTemplateXMLToObject(DBHourTemplateKind, "")->FindString("Options", ""), "-");
}

// ------------------------------------------------------------ music and transition templates

TEST(TemplateForms, ANewMusicTemplateWritesSixteenBlocksAndNoRules) {
  auto root = FormsXMLRoot(DBTemplateObjectToXML(DBMusicTemplateKind, FormsJSON(R"({"Name":"Pop"})")));
  EXPECT_EQ(root->GetNodeName(), "TDBMusicTemplate");
  auto blocks = root->SelectNodes("BlockConfig");
  ASSERT_EQ(blocks->GetCount(), 16);
  for (int b = 0; b < 16; ++b) EXPECT_EQ(blocks->GetItem(b)->GetAttribute("Block"), std::to_string(b + 1));
  EXPECT_EQ(root->SelectNode("TransitionRules"), nullptr);
}

TEST(TemplateForms, MusicBlocksLoadOnlyByAValidNumber) {
  auto music = DBTemplateXMLToObject(
      DBMusicTemplateKind,
      R"(<TDBMusicTemplate Name="Pop"><BlockConfig Mode="Random"><BlockConfigItem Folder="1"/></BlockConfig>)"
      R"(<BlockConfig Block="17" Mode="Exact"/><BlockConfig Block="3" Mode="Exact"/>)"
      R"(<BlockConfig Block="3" Source="Hybrid"><BlockConfigItem Folder="4" Recursive="true">)"
      R"(<Mode>SpecificItem</Mode><Item>12</Item><NoOverrun>on</NoOverrun></BlockConfigItem></BlockConfig>)"
      R"(</TDBMusicTemplate>)");
  auto blocks = music->FindArrayOrEmpty("BlockConfig");
  ASSERT_EQ(blocks->GetCount(), 16);
  for (int b = 0; b < 16; ++b)
    if (b != 2) {
      EXPECT_EQ(blocks->GetItem(b)->AsJSon(false, false), "{}") << b + 1;
    }
  // The later element for block 3 wins.
  EXPECT_EQ(blocks->GetItem(2)->AsJSon(false, false),
            R"({"Source":"Hybrid","Items":[{"Mode":"SpecificItem","Folder":"4","Recursive":true,"Item":"12",)"
            R"("NoOverrun":true}]})");
}

TEST(TemplateForms, SoftFiltersKeepEveryValueAndDefaultTheWeight) {
  auto music = DBTemplateXMLToObject(
      DBMusicTemplateKind,
      R"(<TDBMusicTemplate><BlockConfig Block="1"><BlockConfigItem><SoftAttributeFilters>)"
      R"(<Filter Name="Tempo" Priority="1" Penalty="5"><FilterValue Value="Fast" Modifier="" MaxCount="2" Weight="40"/>)"
      R"(<FilterValue Value="Slow" MaxCount="x"/></Filter></SoftAttributeFilters></BlockConfigItem></BlockConfig>)"
      R"(</TDBMusicTemplate>)");
  auto filter = music->FindArrayOrEmpty("BlockConfig")->GetItem(0)->AsObject()->FindArrayOrEmpty("Items")->GetItem(0);
  EXPECT_EQ(filter->AsJSon(false, false),
            R"({"SoftAttributeFilters":[{"Name":"Tempo","Priority":1.0,"Penalty":5.0,"Values":[)"
            R"({"Value":"Fast","Modifier":"","MaxCount":2.0,"Weight":40.0},)"
            R"({"Value":"Slow","Modifier":"","MaxCount":0.0,"Weight":100.0}]}]})");
  // Written back: one Filter with two FilterValue children, every attribute present.
  auto root = FormsXMLRoot(DBTemplateObjectToXML(DBMusicTemplateKind, music));
  auto values = root->SelectNodes("BlockConfig/BlockConfigItem/SoftAttributeFilters/Filter/FilterValue");
  ASSERT_EQ(values->GetCount(), 2);
  EXPECT_EQ(values->GetItem(1)->GetAttribute("Weight"), "100");
  EXPECT_TRUE(values->GetItem(1)->HasAttribute("Modifier"));
  // The generator reads the weight the same way.
  TGeneratorTestLibrary library;
  auto read = DBMusicTemplateFromObject(library.fInstance, music);
  ASSERT_EQ(read.Blocks[0].Entries.size(), 1u);
  EXPECT_EQ(read.Blocks[0].Entries[0].SoftAttributeFilters[0].Values[1].Weight, 100);
}

TEST(TemplateForms, TransitionRulesWriteOnlyWhatDiffers) {
  auto source = FormsJSON(R"({"Name":"Smooth","Rules":{"Items":[{"MusicItemCount":1,"Folder":"unsorted"},)"
                           R"({"MusicItemCount":3,"Item1AttributeName":"Mood","MatchArtist":true}]}})");
  std::string xml = DBTemplateObjectToXML(DBTransitionTemplateKind, source);
  auto root = FormsXMLRoot(xml);
  EXPECT_EQ(root->GetAttribute("Class"), "TDBTransitionTemplate");
  auto rules = root->SelectNodes("Rules/TransitionRule");
  ASSERT_EQ(rules->GetCount(), 2);
  EXPECT_EQ(rules->GetItem(0)->GetXML(false), R"(<TransitionRule Folder="unsorted"/>)");
  TGeneratorTestLibrary library;
  auto read = DBTransitionTemplateFromObject(library.fInstance, DBTemplateXMLToObject(DBTransitionTemplateKind, xml));
  ASSERT_EQ(read.Rules.size(), 2u);
  EXPECT_EQ(read.Rules[0].MusicItemCount, 1);
  EXPECT_EQ(read.Rules[0].Folder, "unsorted");
  EXPECT_EQ(read.Rules[1].MusicItemCount, 3);
  EXPECT_EQ(read.Rules[1].Item1AttributeName, "Mood");
  EXPECT_TRUE(read.Rules[1].MatchArtist);
  // An empty rule list is not written.
  EXPECT_EQ(FormsXMLRoot(DBTemplateObjectToXML(DBTransitionTemplateKind, FormsJSON(R"({"Rules":{"Items":[]}})")))
                ->SelectNode("Rules"),
            nullptr);
}

TEST(TemplateForms, TheGeneratorReadsTheStoredDefaults) {
  TGeneratorTestLibrary library;
  auto hour = DBHourTemplateFromObject(library.fInstance, FormsJSON(
      R"({"Options":"All","Items":[{"Class":"MusicOneSong"},{"Class":"MusicBlock","Block":4},)"
      R"({"Class":"Dummy","FixTime":"-00:00:30"},{"Class":"Random","Options":["PreventFloat"]}]})"));
  EXPECT_TRUE(hour.Options.Contains(toAutoFloat));
  EXPECT_TRUE(hour.Options.Contains(toAutoMix));
  ASSERT_EQ(hour.Items.size(), 4u);
  EXPECT_EQ(hour.Items[0].Block, 1);  // a music position without "Block" plays block 1
  EXPECT_EQ(hour.Items[1].Block, 4);
  EXPECT_EQ(hour.Items[2].Block, 0);
  EXPECT_NEAR(hour.Items[2].FixTime * 86400, -30, 1e-6);
  EXPECT_TRUE(hour.Items[3].Options.Contains(tioPreventFloat));
  struct {
    std::string Options;
    bool AutoFloat, AutoMix;
  } options[] = {{"-", false, false}, {"AutoMix", false, true}, {"AutoFloat,AutoMix", true, true}};
  for (const auto& c : options) {
    auto read = DBHourTemplateFromObject(library.fInstance, FormsJSON(R"({"Options":")" + c.Options + R"("})"));
    EXPECT_EQ(read.Options.Contains(toAutoFloat), c.AutoFloat) << c.Options;
    EXPECT_EQ(read.Options.Contains(toAutoMix), c.AutoMix) << c.Options;
  }
  auto music = DBMusicTemplateFromObject(library.fInstance, FormsJSON(
      R"({"TransitionRules":{"Items":[{"Folder":"2"}]},"BlockConfig":[{},{"Mode":"Exact","Items":[)"
      R"({"SoftAttributeFilters":[{"Name":"Tempo","Values":[{"Value":"Fast"}]}]}]}]})"));
  ASSERT_EQ(music.TransitionRules.size(), 1u);
  EXPECT_EQ(music.TransitionRules[0].Folder, "2");
  EXPECT_EQ(music.Blocks[1].Mode, mbmExact);
  ASSERT_EQ(music.Blocks[1].Entries.size(), 1u);
  EXPECT_EQ(music.Blocks[1].Entries[0].SoftAttributeFilters[0].Values[0].Weight, MAX_SOFT_ATTRIBUTE_WEIGHT);
}


// Notes every pair of neighbours it is asked to mix.
class TFormsRecordingAutoMixRule : public TBaseAutoMixRule {
  SKARVEL_CLASS(TFormsRecordingAutoMixRule, TBaseAutoMixRule)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("FormsRecordingRule"); }
  explicit TFormsRecordingAutoMixRule(IInstanceData& iInstance) : TBaseAutoMixRule(iInstance) {
    fItem1Types = fItem2Types = TEnumSet<TPlaylistItemTypes>::AllValues();
  }
  static std::vector<std::string>& Pairs() {
    static std::vector<std::string> pairs;
    return pairs;
  }

 protected:
  void AfterClassConfig(const TClassConfig& iConfig) override {
    TBaseAutoMixRule::AfterClassConfig(iConfig);
    fItem1Types = fItem2Types = TEnumSet<TPlaylistItemTypes>::AllValues();
  }
  bool DoExecute(const IPlaylistItemPtr& iItem1, const IPlaylistItemPtr& iItem2) override {
    Pairs().push_back(iItem1->GetTitle() + ">" + iItem2->GetTitle());
    return false;
  }
};

// ------------------------------------------------------------ routes and the generator on SQLite

class StoredTemplates : public ::testing::Test {
 protected:
  IPersistentStoragePtr Request(const std::string& iMethod, const std::string& iURL,
                                const std::string& iUpload = "") {
    return fLibrary.Access()->ProcessRequestForStation(
        iMethod, iURL, "1", nullptr, iUpload.empty() ? nullptr : JSONToPersistentStorage(iUpload));
  }
  std::string Post(const std::string& iKind, const std::string& iUpload) {
    return Request("POST", "/templates/" + iKind + "/items", iUpload)->AsObject()->FindString("ID", "");
  }
  TGeneratorTestLibrary fLibrary;
};

TEST_F(StoredTemplates, SaveLoadAndListThroughTheRoutes) {
  std::string id = Post("hour", R"({"Name":"Night","Items":[{"Class":"Random","Folder":"4","Duration":180}]})");
  ASSERT_FALSE(id.empty());
  auto loaded = Request("GET", "/templates/hour/items/" + id)->AsObject();
  EXPECT_EQ(loaded->FindString("ID", ""), id);
  EXPECT_EQ(loaded->FindString("Name", ""), "Night");
  EXPECT_EQ(FormsFirstItem(loaded)->AsJSon(false, false), R"({"Class":"Random","Duration":180.0,"Folder":"4"})");

  Request("PUT", "/templates/hour/items/" + id, R"({"Name":"Late","Description":"After midnight","Items":[]})");
  loaded = Request("GET", "/templates/hour/items/" + id)->AsObject();
  EXPECT_EQ(loaded->FindString("Name", ""), "Late");
  EXPECT_EQ(loaded->FindArrayOrEmpty("Items")->GetCount(), 0);
  auto list = Request("GET", "/templates/hour/items")->AsArray();
  ASSERT_EQ(list->GetCount(), 1);
  EXPECT_EQ(list->GetItem(0)->AsObject()->FindString("Description", ""), "After midnight");

  EXPECT_THROW(Request("GET", "/templates/hour/items/999"), Exception);
  EXPECT_THROW(Request("PUT", "/templates/hour/items/999", R"({"Name":"Ghost"})"), Exception);
  // A template that cannot be stored leaves no row behind.
  EXPECT_THROW(Post("hour", R"({"Name":"Bad","Items":[{"Class":"Teleport"}]})"), Exception);
  EXPECT_EQ(Request("GET", "/templates/hour/items")->AsArray()->GetCount(), 1);
}

TEST_F(StoredTemplates, MusicTemplatesKeepTheirImportSettings) {
  std::string id = Post("music", R"({"Name":"Imported","SourceFolder":"/imports","ImportSettings":)"
                                 R"({"FileFormat":"csv","AudioFileExtension":"mp3"},)"
                                 R"("BlockConfig":[{"Source":"External"}]})");
  auto loaded = Request("GET", "/templates/music/items/" + id)->AsObject();
  IPersistentObjectPtr settings;
  ASSERT_TRUE(loaded->FindObject("ImportSettings", settings));
  EXPECT_EQ(settings->FindString("FileFormat", ""), "csv");
  EXPECT_EQ(settings->FindString("AudioFileExtension", ""), "mp3");
  EXPECT_EQ(settings->FindString("SourceFolder", ""), "/imports");  // from the template's own level
  EXPECT_EQ(loaded->FindArrayOrEmpty("BlockConfig")->GetItem(0)->AsObject()->FindString("Source", ""), "External");
  // Saved again unchanged, nothing is lost; settings at their defaults are not kept.
  Request("PUT", "/templates/music/items/" + id, loaded->AsJSon(false, false));
  EXPECT_TRUE(Request("GET", "/templates/music/items/" + id)->Equals(loaded));
  std::string plain = Post("music", R"({"Name":"Plain"})");
  EXPECT_FALSE(Request("GET", "/templates/music/items/" + plain)->AsObject()->HasName("ImportSettings"));
}

TEST_F(StoredTemplates, ExternalItemsKeepTheirPlaylist) {
  auto playlist = CreateInstanceObject<TPlaylist>(fLibrary.fInstance, true);
  for (const char* title : {"A", "B"}) {
    auto item = CreateInstanceObject<TDummyPlaylistItem>(fLibrary.fInstance);
    item->SetTitle(title);
    playlist->Add(item);
  }
  auto upload = FormsJSON(R"({"Name":"Ext","Items":[{"Class":"External"}]})");
  FormsFirstItem(upload)->SetObject("Items", playlist->Save());
  std::string id = Post("hour", upload->AsJSon(false, false));
  auto loaded = Request("GET", "/templates/hour/items/" + id)->AsObject();
  auto read = CreateInstanceObject<TPlaylist>(fLibrary.fInstance, true);
  IPersistentObjectPtr items;
  ASSERT_TRUE(FormsFirstItem(loaded)->FindObject("Items", items));
  read->Load(items);
  ASSERT_EQ(read->GetCount(), 2);
  EXPECT_EQ(read->GetItem(0)->GetTitle(), "A");
  EXPECT_EQ(read->GetItem(1)->GetTitle(), "B");
}

TEST_F(StoredTemplates, GeneratesAnHourFromTemplatesInTheDatabase) {
  std::string music = fLibrary.AddFolder("Music"), jingles = fLibrary.AddFolder("Jingles");
  std::vector<TGeneratorTestItem> songs, idents;
  for (int i = 0; i < 30; ++i) songs.push_back({"Song " + std::to_string(i), "Artist " + std::to_string(i)});
  idents.push_back({"Ident", "Station", pitJingle, 10});
  fLibrary.AddItems(songs, {music});
  auto identIDs = fLibrary.AddItems(idents, {jingles});

  std::string hour = Post("hour", R"({"Name":"Hour","Items":[)"
                                  R"({"Class":"Specific","Item":")" + identIDs[0] + R"("},)"
                                  R"({"Class":"MusicOneSong"},)"
                                  R"({"Class":"MusicFill","Infinite":true}]})");
  std::string musicTemplate =
      Post("music", R"({"Name":"Pop","BlockConfig":[{"Mode":"Random","Items":[{"Folder":")" + music + R"("}]}]})");
  std::string transitions = Post("transitions", R"({"Name":"None"})");

  TDBGeneratorOptions options;  // no template source: the generator asks the database
  options.Seed = 3;
  TDBPlaylistGenerator generator(fLibrary.fInstance, fLibrary.Access(), "1", GeneratorTestSlot(2026, 3, 2, 10), "",
                                 options);
  auto playlist =
      generator.GenerateSinglePlaylist(hour, musicTemplate, transitions, GeneratorTestSlot(2026, 3, 2, 10), 3600);
  ASSERT_GT(playlist->GetCount(), 2);
  EXPECT_EQ(playlist->GetItem(0)->GetTitle(), "Ident");
  double total = 0;
  for (int i = 1; i < playlist->GetCount(); ++i) {
    auto item = playlist->GetItem(i);
    EXPECT_EQ(std::dynamic_pointer_cast<IErrorPlaylistItem>(item), nullptr) << item->GetTitle();
    EXPECT_EQ(item->GetTitle().rfind("Song ", 0), 0u) << item->GetTitle();
    total += item->GetEffectivePlaybackDuration();
  }
  // Songs of 200 s after a 10 s ident fill the hour to its end.
  EXPECT_GE(total + 10, 3600);
  EXPECT_LT(total + 10, 3600 + 200);
}

TEST_F(StoredTemplates, ExternalItemsAndRegionContainersReachTheHour) {
  const TDateTime slot = GeneratorTestSlot(2026, 3, 2, 10);
  auto regionHour = fLibrary.fInstance.GetFactory().CreatePlaylist();
  auto regional = fLibrary.fInstance.GetFactory().CreateDummyPlaylistItem();
  regional->SetTitle("Regional news");
  regionHour->Add(regional);
  fLibrary.Access()->SavePlaylist("1", slot, 2, regionHour);

  auto kept = CreateInstanceObject<TPlaylist>(fLibrary.fInstance, true);
  for (const char* title : {"A", "B"}) {
    auto item = CreateInstanceObject<TDummyPlaylistItem>(fLibrary.fInstance);
    item->SetTitle(title);
    kept->Add(item);
  }
  auto upload = FormsJSON(R"({"Name":"Regions","Items":[{"Class":"External"},)"
                          R"({"Class":"RegionContainer","Title":"Local","AutoFill":"FillerFadeOut","Mapping":{"1":2}}]})");
  FormsFirstItem(upload)->SetObject("Items", kept->Save());
  std::string hour = Post("hour", upload->AsJSon(false, false));

  TDBPlaylistGenerator generator(fLibrary.fInstance, fLibrary.Access(), "1", slot, "");
  auto playlist = generator.GenerateSinglePlaylist(hour, "", "", slot, 3600);
  ASSERT_EQ(playlist->GetCount(), 3);
  EXPECT_EQ(playlist->GetItem(0)->GetTitle(), "A");
  EXPECT_EQ(playlist->GetItem(1)->GetTitle(), "B");
  auto regions = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(playlist->GetItem(2));
  ASSERT_TRUE(regions) << playlist->GetItem(2)->GetTitle();
  EXPECT_EQ(playlist->GetItem(2)->GetTitle(), "Local");
  EXPECT_EQ(regions->GetAutoFillMethod(), afmFillerFadeOut);
  ASSERT_EQ(regions->GetContent(1)->GetCount(), 1);
  EXPECT_EQ(regions->GetContent(1)->GetItem(0)->GetTitle(), "Regional news");
  // The template keeps its own items: the hour has copies.
  EXPECT_NE(playlist->GetItem(0), kept->GetItem(0));
}

TEST_F(StoredTemplates, AutoMixRunsWhenTheTemplateAsksForIt) {
  auto rules = CreateInstanceObject<TAutoMixRuleList>(fLibrary.fInstance);
  rules->Add(CreateInstanceObject<TFormsRecordingAutoMixRule>(fLibrary.fInstance));
  fLibrary.fInstance.GetServices().RegisterService<IAutoMixRuleList>(rules);
  auto kept = CreateInstanceObject<TPlaylist>(fLibrary.fInstance, true);
  for (const char* title : {"A", "B", "C"}) {
    auto item = CreateInstanceObject<TDummyPlaylistItem>(fLibrary.fInstance);
    item->SetTitle(title);
    kept->Add(item);
  }
  const TDateTime slot = GeneratorTestSlot(2026, 3, 2, 10);
  for (const char* options : {"-", "AutoMix"}) {
    auto upload = FormsJSON(std::string(R"({"Name":"Mixed","Options":")") + options + R"(","Items":[{"Class":"External"}]})");
    FormsFirstItem(upload)->SetObject("Items", kept->Save());
    std::string hour = Post("hour", upload->AsJSon(false, false));
    TFormsRecordingAutoMixRule::Pairs().clear();
    TDBPlaylistGenerator generator(fLibrary.fInstance, fLibrary.Access(), "1", slot, "");
    generator.GenerateSinglePlaylist(hour, "", "", slot, 3600);
    if (std::string(options) == "-")
      EXPECT_TRUE(TFormsRecordingAutoMixRule::Pairs().empty());
    else
      EXPECT_EQ(TFormsRecordingAutoMixRule::Pairs(), (std::vector<std::string>{"A>B", "B>C"}));
  }
  fLibrary.fInstance.GetServices().RemoveService(IAutoMixRuleList::IID);
}

}  // namespace
}  // namespace skarvel
