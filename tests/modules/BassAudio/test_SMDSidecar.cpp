// Sidecar metadata: the program's own SMD file written and read back, where
// it lives, what a broken one does, the foreign sidecars of other broadcast
// systems, and the command actions that a file carries from outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "Instance/actions/StandardActions.h"
#include "Playlist/Actions.h"
#include "Playlist/ActionsCueDataItem.h"
#include "modules/BassAudio/MetadataFixtures.h"
#include "modules/BassAudio/SMDSidecar.h"

namespace skarvel::test {
namespace {

// Tests here write an audio file with sidecars beside it, read them through a metadata handler,
// and look at both the item and the two sets passed to ReadSMDEx. Those sets go in full and a
// reader takes out what it has supplied, so what is left is what later readers may still fill in.
class SMDSidecarTest : public MetadataFixture {
protected:
  // An audio file of its own for the test, in a folder of its own.
  std::string Audio(const std::string& iName) {
    // The counter is shared by all tests, so even two calls with the same name get different
    // folders, such as smd-1 and smd-2. No sidecar of an earlier case can be picked up by a later
    // one.
    static int folders = 0;  // the fixture folder lives as long as the program
    const auto folder = audio::test::FixtureDir() / ("smd-" + std::to_string(++folders));
    std::filesystem::create_directories(folder);
    return FreshCopy(ToneFixture("mp3"), (folder.filename() / iName).string());
  }
  // Binary mode keeps line ends as given. The stream is a temporary, so the file is flushed and
  // closed at the end of the statement, before a handler opens it.
  static void Write(const std::string& iPath, const std::string& iText) { std::ofstream(iPath, std::ios::binary) << iText; }
  // Reads the sidecars with everything wanted; the sets as they are left.
  std::pair<TMetadataParts, TCuePositionTypes> ReadSidecars(const IFilePlaylistItemPtr& iItem) {
    // The handler lives only for the call, so its problem list is lost. Tests that look at
    // GetProblems make and keep a handler of their own.
    TMetadataParts parts = ALL_METADATA_PARTS;
    TCuePositionTypes markers = AllCueMarkers();
    Handler(iItem)->ReadSMDEx(parts, markers);
    return {parts, markers};
  }
  // Reads the sidecars of an item whose title is iTitle: none supplies
  // anything, and the one problem names iSidecar.
  void ExpectNothingSuppliedAndReported(const IFilePlaylistItemPtr& iItem, const std::string& iTitle,
                                        const std::string& iSidecar) {
    auto handler = Handler(iItem);
    TMetadataParts parts = ALL_METADATA_PARTS;
    TCuePositionTypes markers = AllCueMarkers();
    handler->ReadSMDEx(parts, markers);
    // Both sets must come back full: a reader that took something out without supplying it would
    // stop later readers from filling it in.
    EXPECT_EQ(parts, ALL_METADATA_PARTS);
    EXPECT_EQ(markers, AllCueMarkers());
    EXPECT_EQ(iItem->GetTitle(), iTitle);
    ASSERT_EQ(handler->GetProblems().size(), 1u);
    EXPECT_NE(handler->GetProblems()[0].find(iSidecar), std::string::npos) << handler->GetProblems()[0];
  }
  // Creation goes through the factory, so the class must have been registered there first. An
  // unknown ID throws instead of returning null, which lets callers use the result unchecked.
  IActionPtr NewAction(const std::string& iClassID) {
    auto action = std::dynamic_pointer_cast<IAction>(Instance().GetFactory().CreateObjectByClassID(IAction::IID, iClassID));
    if (!action) throw std::runtime_error("no action class " + iClassID);
    return action;
  }
  std::vector<std::string> Captions(const IActionListPtr& iList) {
    std::vector<std::string> captions;
    // The list is tested in the loop condition, so an item without an action list gives no
    // captions, the same result as an empty list.
    for (int i = 0; iList && i < iList->GetCount(); ++i) captions.push_back(iList->GetItem(i)->GetCaption());
    return captions;
  }
};

TEST_F(SMDSidecarTest, AWrittenSidecarRestoresTheItemAndNeverItsFileName) {
  const std::string file = Audio("song.mp3");
  auto item = Item(file);
  item->SetTitle("Sidecar Title");
  item->SetArtist("Sidecar Artist");
  item->SetItemType(pitJingle);
  item->SetCuePosition(ptCueIn, 0.25);
  item->SetCuePosition(ptFadeOut, 1.5);
  item->GetAttributes()->SetValue("Album", "Sidecar Album");
  Handler(item)->WriteSMD();
  ASSERT_TRUE(std::filesystem::exists(file + ".smd"));
  // Leaving the file name out is what allows the sidecar to be copied beside another audio file,
  // as the next step does.
  EXPECT_EQ(ReadFileBytes(file + ".smd").find("Filename"), std::string::npos);

  // The same sidecar describes the audio under another name too.
  const std::string moved = Audio("moved.mp3");
  std::filesystem::copy_file(file + ".smd", moved + ".smd");
  auto reread = Item(moved);
  auto [parts, markers] = ReadSidecars(reread);
  // The program's own sidecar stands for the complete item, so nothing remains wanted, not even
  // parts such as the comment that were never set.
  EXPECT_TRUE(parts.Empty());
  EXPECT_TRUE(markers.Empty());
  EXPECT_EQ(reread->GetFilename(), moved);
  EXPECT_EQ(reread->GetTitle(), "Sidecar Title");
  EXPECT_EQ(reread->GetArtist(), "Sidecar Artist");
  EXPECT_EQ(reread->GetItemType(), pitJingle);
  EXPECT_NEAR(reread->GetCuePosition(ptFadeOut), 1.5, 1e-9);
  EXPECT_EQ(Attribute(reread, "Album"), "Sidecar Album");
}

TEST_F(SMDSidecarTest, TheFileItemSavesAndLoadsItsSidecarThroughTheEngine) {
  const std::string file = Audio("item.mp3");
  auto item = Item(file);
  // Loading without a sidecar answers false and does not throw.
  EXPECT_FALSE(item->LoadSMD());  // nothing there yet
  item->SetTitle("Saved by the item");
  item->SaveSMD();
  auto reread = Item(file);
  EXPECT_TRUE(reread->LoadSMD());
  EXPECT_EQ(reread->GetTitle(), "Saved by the item");
  // Sidecars exist for local files only.
  auto remote = Item("http://host/stream.mp3");
  // Saving for a remote item throws with a message for the user, while loading for one just finds
  // nothing.
  EXPECT_EQ(FailureText([&] { remote->SaveSMD(); }), "SMD file can only be created for local files.");
  EXPECT_FALSE(remote->LoadSMD());
}

TEST_F(SMDSidecarTest, AFilenameInsideTheSidecarDoesNotMoveTheItem) {
  const std::string file = Audio("named.mp3");
  Write(file + ".smd",
        "<PlaylistItem Class=\"File\"><Title>Named</Title><Filename>/elsewhere/other.mp3</Filename></PlaylistItem>");
  auto item = Item(file);
  // The Filename element names a different path here; the title beside it must still be taken
  // while the item keeps the path it was opened with.
  ReadSidecars(item);
  EXPECT_EQ(item->GetTitle(), "Named");
  EXPECT_EQ(item->GetFilename(), file);
}

TEST_F(SMDSidecarTest, TheCentralFolderIsReadFirstAndWrittenWhenSet) {
  const std::string file = Audio("central.mp3");
  const auto central = audio::test::FixtureDir() / "central-smd";
  std::filesystem::create_directories(central);
  // The folder has to exist before this and is set on the factory, so it applies to items already
  // made as well as to new ones, whose sidecars are looked up at reading time.
  Instance().GetFactory().SetSMDFolder(central.string());
  // No file in the central folder: the one beside the audio is read.
  Write(file + ".smd", "<PlaylistItem Class=\"File\"><Title>Beside</Title></PlaylistItem>");
  auto item = Item(file);
  ReadSidecars(item);
  EXPECT_EQ(item->GetTitle(), "Beside");
  // Writing goes to the central folder, the one beside stays as it was.
  item->SetTitle("Central");
  Handler(item)->WriteSMD();
  // The central file is named after the audio's own file name, extension included, without the
  // folder the audio lies in.
  EXPECT_TRUE(std::filesystem::exists(central / "central.mp3.smd"));
  EXPECT_NE(ReadFileBytes(file + ".smd").find("Beside"), std::string::npos);
  // And the central one wins from now on.
  auto reread = Item(file);
  ReadSidecars(reread);
  EXPECT_EQ(reread->GetTitle(), "Central");
}

// A broken sidecar of the program still counts as present: it supplies nothing, yet it keeps the
// readable DBE file beside it from being used.
TEST_F(SMDSidecarTest, ABrokenSidecarSuppliesNothingIsReportedAndKeepsForeignOnesOut) {
  const std::string file = Audio("broken.mp3");
  // The text ends inside the first field, so there is no whole field to rescue, unlike in the
  // damaged files of the next test.
  Write(file + ".smd", "<PlaylistItem Class=\"File\"><Title>Half");
  // Taking off the four characters of ".mp3" gives the base name: foreign files of this kind
  // replace the extension, whereas the SMD name is appended to the full audio name.
  Write(file.substr(0, file.size() - 4) + ".DBE", "[TITLE]From DBE");
  auto item = Item(file);
  ExpectNothingSuppliedAndReported(item, item->GetTitle(), file + ".smd");
}

// A damaged SMD file still gives every field it holds before the damage; the
// damage and what it cost are reported with the file. One that gives no item
// at all leaves everything to the later readers.
TEST_F(SMDSidecarTest, ADamagedSidecarGivesWhatItHoldsBeforeTheDamageAndReportsTheRest) {
  // Supplied tells whether an item came out of the file at all. If it did, both sets must end up
  // empty however much was lost; if not, both stay full.
  struct TDamageCase {
    const char* Name;
    std::string XML;
    std::string Title, Artist, Comment;  // empty: as the item had it
    bool Supplied;
    const char* Report;
  };
  // The head holds one complete field, so a case built on it has something to keep before its
  // damage begins.
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PlaylistItem Class=\"File\">\n  <Title>Kept</Title>\n";
  const TDamageCase cases[] = {
      {"truncated", head + "  <Artist>Also kept</Artist>\n  <Comment>Cut sho", "Kept", "Also kept", "", true,
       "after the damage was skipped"},
      {"truncated inside a nested element",
       head + "  <Artist>Also kept</Artist>\n  <Markers><Marker Type=\"CueIn\"><Position>1", "Kept", "Also kept",
       "", true, "after the damage was skipped"},
      {"bad attribute", head + "  <Artist x=\"1>Lost</Artist>\n  <Comment>Lost</Comment>\n</PlaylistItem>", "Kept",
       "", "", true, "after the damage was skipped"},
      {"bad value of one field",
       head + "  <Amplification>loud</Amplification>\n  <Artist>Kept too</Artist>\n</PlaylistItem>", "Kept",
       "Kept too", "", true, "Amplification"},
      {"wrong root", "<Playlist><Title>Other</Title></Playlist>", "", "", "", false, "holds no item"},
      {"nothing whole", "<?xml version=\"1.0\"?>\n<PlaylistItem Class=", "", "", "", false,
       "nothing could be read"},
  };
  for (const TDamageCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Audio("damaged.mp3");
    Write(file + ".smd", c.XML);
    auto item = Item(file);
    // Values set beforehand separate three outcomes: a field read from the file, one reset to its
    // default, and one never touched. Amplification shows the same with -3 against the default 0.
    item->SetTitle("Before");
    item->SetArtist("Before");
    item->SetComment("Before");
    item->SetAmplification(-3);
    auto handler = Handler(item);
    TMetadataParts parts = ALL_METADATA_PARTS;
    TCuePositionTypes markers = AllCueMarkers();
    handler->ReadSMDEx(parts, markers);
    // A truncated sidecar still empties both sets, so no later reader mixes its own values into
    // the rescued item.
    EXPECT_EQ(parts.Empty(), c.Supplied);
    EXPECT_EQ(markers.Empty(), c.Supplied);
    // A supplied item is the sidecar's: what it lost takes the defaults.
    const std::string lost = c.Supplied ? "" : "Before";
    EXPECT_EQ(item->GetTitle(), c.Title.empty() ? lost : c.Title);
    EXPECT_EQ(item->GetArtist(), c.Artist.empty() ? lost : c.Artist);
    EXPECT_EQ(item->GetComment(), c.Comment.empty() ? lost : c.Comment);
    // In the bad value case "loud" is no number, so only this field falls back to 0, and the
    // artist that follows it is still read.
    EXPECT_EQ(item->GetAmplification(), c.Supplied ? 0 : -3);
    EXPECT_EQ(item->GetFilename(), file);
    ASSERT_EQ(handler->GetProblems().size(), 1u);
    EXPECT_NE(handler->GetProblems()[0].find(file + ".smd"), std::string::npos) << handler->GetProblems()[0];
    EXPECT_NE(handler->GetProblems()[0].find(c.Report), std::string::npos) << handler->GetProblems()[0];
    const auto warnings = LogLines(lcWarning);
    // Searching for the full path keeps warnings of earlier cases from matching, since each case
    // has its audio in a new folder.
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(),
                            [&](const std::string& iLine) { return iLine.find(file + ".smd") != std::string::npos; }));
  }
}

// A foreign sidecar that cannot be read is reported with its file and
// supplies nothing: the later readers fill in.
TEST_F(SMDSidecarTest, AForeignSidecarThatFailsIsReportedAndLeavesTheRestWanted) {
  struct TForeignCase {
    const char* Name;
    std::string Extension;  // appended to the audio name without its own
    std::string Text;
  };
  const TForeignCase cases[] = {
      {"XML", ".XML", "<dabisxml><titel><tititelthema>Cut"},
      {"PFMD", ".mp3.pfmd", "<MediaEntry><cuePoints><cueIn>0.5</cue"},
  };
  // Both texts break off in the middle of an element. The same outcome is expected from both
  // formats: one problem, an unchanged title and full sets.
  for (const TForeignCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Audio("foreign.mp3");
    // The base name is foreign, so this gives foreign.XML for the first case and foreign.mp3.pfmd
    // for the second.
    const std::string sidecar = file.substr(0, file.size() - 4) + c.Extension;
    Write(sidecar, c.Text);
    auto item = Item(file);
    item->SetTitle("Before");
    ExpectNothingSuppliedAndReported(item, "Before", sidecar);
  }
}

TEST_F(SMDSidecarTest, ASidecarSaveThatFailsHalfWayLeavesTheOldSidecar) {
  const std::string file = Audio("limited.mp3");
  const std::string old = "<PlaylistItem Class=\"File\"><Title>Old</Title></PlaylistItem>";
  Write(file + ".smd", old);
  auto item = Item(file);
  item->SetTitle("New");
  item->SetComment(std::string(4000, 'x'));  // the new sidecar is larger than the limit below
  std::string failure;
  {
    // The limit holds only within this block, so the checks below and the rest of the program can
    // write files normally again.
    TFileSizeLimit limit(2000);
    failure = FailureText([&] { Handler(item)->WriteSMD(); });
  }
  // This text is what FailureText is expected to give when nothing was thrown, so the check
  // demands that the save really failed.
  EXPECT_NE(failure, "no failure");
  EXPECT_EQ(ReadFileBytes(file + ".smd"), old);
  // The two files are the audio and the old sidecar. The count is exact only because Audio gave
  // this test a folder of its own.
  EXPECT_EQ(FilesIn(std::filesystem::path(file).parent_path()), 2);  // no temporary left behind
}

// ---------------------------------------------------------------- command actions carried by files

enum TCarrier { cSidecar, cCustomTag };

TEST_F(SMDSidecarTest, CommandActionsFromFilesLoadOnlyWhenTheSettingAllowsThem) {
  struct TCase {
    TCarrier Carrier;
    bool Allowed;
  };
  // The setting is checked with both carriers because sidecar and custom tag are read through
  // different handler calls and must apply the same rule.
  const TCase cases[] = {{cSidecar, false}, {cSidecar, true}, {cCustomTag, false}, {cCustomTag, true}};
  // Items have action lists once a list class is registered; the core does not register one yet.
  TFactoryRegistry actionClasses;
  RegisterActionClasses(actionClasses);
  // The classes are first collected in a registry of the test, then only action lists and actions
  // are handed to the instance's factory. This must come before the first Item call, or the items
  // would have no lists to add to.
  for (const TGUID& guid : {IActionList::IID, IAction::IID})
    for (const auto& actionClass : actionClasses.GetClasses(guid)) Instance().GetFactory().RegisterClass(guid, actionClass, 0);
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Carrier == cSidecar ? "sidecar" : "custom tag") + (c.Allowed ? ", allowed" : ""));
    SetOptions(c.Allowed ? TFileImportOptions{fioAllowFileCommandActions} : TFileImportOptions{});
    const std::string file = Audio("actions.mp3");
    auto item = Item(file);
    item->SetTitle("With actions");
    auto command = NewAction("ExecuteCommand");
    std::dynamic_pointer_cast<TExecuteCommandAction>(command)->SetCommand("RUN something");
    item->GetStartActions()->Add(command);
    item->GetStartActions()->Add(NewAction("DummyAction"));
    auto serial = NewAction("ComPortSend");
    // A command inside a container checks that the filter goes down into nested lists instead of
    // looking only at the top level.
    auto nested = NewAction("ActionContainer");
    std::dynamic_pointer_cast<TActionListAction>(nested)->GetActions()->Add(serial);
    item->GetStopActions()->Add(nested);
    // Actions hang on cue markers too, a third place where a command can enter with a file,
    // besides the start and stop lists.
    auto marker = CreateInstanceObject<TActionsCueDataItem>(Instance(), 1.0);
    marker->GetActions()->Add(NewAction("ExecuteCommand"));
    item->GetCueData()->Add(marker);
    if (c.Carrier == cSidecar)
      Handler(item)->WriteSMD();
    else
      Handler(item)->WriteCustomTag();

    auto reread = Item(file);
    auto handler = Handler(reread);
    TMetadataParts parts = ALL_METADATA_PARTS;
    TCuePositionTypes markers = AllCueMarkers();
    if (c.Carrier == cSidecar)
      handler->ReadSMDEx(parts, markers);
    else
      handler->ReadCustomTagEx(parts, markers);
    EXPECT_EQ(reread->GetTitle(), "With actions");
    const std::vector<std::string> start = Captions(reread->GetStartActions());
    // The container is no command itself, so it is still the first stop action in either case;
    // with the setting off it has only lost its contents.
    const std::vector<std::string> nestedAfter = Captions(
        std::dynamic_pointer_cast<TActionListAction>(reread->GetStopActions()->GetItem(0))->GetActions());
    // The marker is kept in both cases, since only the actions it carries are subject to the
    // setting.
    ASSERT_EQ(reread->GetCueData()->GetCount(), 1);
    auto markerAfter = std::dynamic_pointer_cast<IActionsCueDataItem>(reread->GetCueData()->GetItem(0));
    ASSERT_TRUE(markerAfter);
    if (c.Allowed) {
      EXPECT_EQ(start.size(), 2u);
      EXPECT_EQ(nestedAfter.size(), 1u);
      EXPECT_EQ(markerAfter->GetActions()->GetCount(), 1);
      EXPECT_TRUE(handler->GetProblems().empty());
    } else {
      // With the setting off, just the command is taken out and the harmless action beside it
      // stays. Its caption is taken from a new object, so the test does not depend on the wording.
      EXPECT_EQ(start, std::vector<std::string>{NewAction("DummyAction")->GetCaption()});
      EXPECT_TRUE(nestedAfter.empty());
      EXPECT_EQ(markerAfter->GetActions()->GetCount(), 0);
      // Three actions are dropped, from the start list, the container and the marker, but they are
      // reported together as one problem that names the file.
      ASSERT_EQ(handler->GetProblems().size(), 1u);
      EXPECT_NE(handler->GetProblems()[0].find(command->GetCaption()), std::string::npos);
      EXPECT_NE(handler->GetProblems()[0].find(file), std::string::npos);
    }
    // The custom tag cases wrote no sidecar; remove then returns false without an error.
    std::filesystem::remove(file + ".smd");
  }
}

TEST_F(SMDSidecarTest, CommandActionsFromFilesAreOffUntilTheSwitchIsOn) {
  auto settings = Instance().RequireService<IFactoryImportSettings>();
  EXPECT_FALSE(settings->GetFileImportOptions().Contains(fioAllowFileCommandActions));
  WriteMain("[FileImport]\nAllowFileCommandActions=on\n");
  // The setting is read from the configuration at start, so the file has to be written first. The
  // service is asked for again afterwards, because the one held above belongs to the instance
  // before the restart.
  Restart();
  EXPECT_TRUE(Instance().RequireService<IFactoryImportSettings>()->GetFileImportOptions().Contains(
      fioAllowFileCommandActions));
}

// ---------------------------------------------------------------- foreign sidecars

TEST_F(SMDSidecarTest, DBELinesMapTheirFields) {
  // Check runs after the file has been read and holds only what its line should give; what is
  // common to all lines is checked in the loop.
  struct TDBECase {
    std::string Line;
    std::function<void(const IFilePlaylistItemPtr&)> Check;
  };
  const TDBECase cases[] = {
      {"[TITLE]Song \x02" "live\x03[PERFORMER]Band[CLASS]Cart[MUSICID]M-1[ALBUM]Record",
       [&](const IFilePlaylistItemPtr& i) {
         // The bytes 2 and 3 come out as square brackets. The line cannot hold brackets of its own
         // in a value, since they mark the field names.
         EXPECT_EQ(i->GetTitle(), "Song [live]");
         EXPECT_EQ(i->GetArtist(), "Band");
         EXPECT_EQ(i->GetItemType(), pitJingle);
         EXPECT_EQ(i->GetExternalID(), "M-1");
         EXPECT_EQ(Attribute(i, "Album"), "Record");
       }},
      {"[MARKOUT]180[FADEOUT]5[MARKIN]2[FADEIN]3[LINKOUT]10[PLAYOUTGAIN]-2,5",
       [](const IFilePlaylistItemPtr& i) {
         // FADEOUT and LINKOUT count back from MARKOUT, giving 180 - 5 = 175 and 180 - 10 = 170,
         // while FADEIN counts on from MARKIN: 2 + 3 = 5.
         EXPECT_NEAR(i->GetCuePosition(ptFadeOut), 175, 1e-9);
         EXPECT_NEAR(i->GetCuePosition(ptFadeIn), 5, 1e-9);
         EXPECT_NEAR(i->GetCuePosition(ptStartNext), 170, 1e-9);
         // The gain is written with a decimal comma, which must not cut the value off at -2.
         EXPECT_NEAR(i->GetAmplification(), -2.5, 1e-9);
       }},
      // The classes compare with letter case: a lower-case one leaves the type.
      {"[CLASS]music[MOTIVE]Mot", [](const IFilePlaylistItemPtr& i) {
         EXPECT_EQ(i->GetItemType(), pitUnknown);
         EXPECT_EQ(i->GetExternalID(), "Mot");
       }}};
  for (const TDBECase& c : cases) {
    SCOPED_TRACE(c.Line);
    const std::string file = Audio("dbe.mp3");
    Write(file.substr(0, file.size() - 4) + ".DBE", c.Line + "\r\n");
    auto item = Item(file);
    // Starting from the unknown type makes it visible when a class is not recognised and the type
    // is left alone.
    item->SetItemType(pitUnknown);
    auto [parts, markers] = ReadSidecars(item);
    // Even a line without any marker field empties both sets, so no later reader adds cue points
    // to an item described by a DBE file.
    EXPECT_TRUE(parts.Empty());
    EXPECT_TRUE(markers.Empty());
    c.Check(item);
  }
}

TEST_F(SMDSidecarTest, XMLSidecarsOfTheirKinds) {
  struct TXMLCase {
    // Check also gets the parts still wanted after reading, because these kinds differ in how much
    // they settle.
    std::string Name, XML;
    std::function<void(const IFilePlaylistItemPtr&, TMetadataParts)> Check;
  };
  const TXMLCase cases[] = {
      {"dabis field list",
       "<dabisxml><titel><tititelthema>Dabis</tititelthema><tivorlauf>1000</tivorlauf><tifadein>2000</tifadein>"
       "<timittelteil>150000</timittelteil><tifadeout>5000</tifadeout><tinachlauf>1000</tinachlauf>"
       "<tityp>M</tityp></titel></dabisxml>",
       [](const IFilePlaylistItemPtr& i, TMetadataParts p) {
         EXPECT_EQ(i->GetTitle(), "Dabis");
         // The times are lengths of successive sections in milliseconds: 1000 + 2000 + 150000 +
         // 5000 + 1000 = 159000, or 159 s. Each marker is the sum so far: 1, 1 + 2 = 3, 3 + 150 =
         // 153 and 153 + 5 = 158.
         EXPECT_NEAR(i->GetDuration(), 159, 1e-9);
         EXPECT_NEAR(i->GetCuePosition(ptCueIn), 1, 1e-9);
         EXPECT_NEAR(i->GetCuePosition(ptFadeIn), 3, 1e-9);
         EXPECT_NEAR(i->GetCuePosition(ptFadeOut), 153, 1e-9);
         EXPECT_NEAR(i->GetCuePosition(ptCueOut), 158, 1e-9);
         EXPECT_EQ(i->GetItemType(), pitMusic);
         EXPECT_EQ(p, (TMetadataParts{mpComment, mpLoudness, mpNormalization, mpArtwork}));
       }},
      {"title content",
       "<root><titleContent><x><title><artist>TA</artist><name>TN</name><duration>61500</duration></title></x>"
       "</titleContent></root>",
       [](const IFilePlaylistItemPtr& i, TMetadataParts p) {
         EXPECT_EQ(i->GetArtist(), "TA");
         EXPECT_EQ(i->GetTitle(), "TN");
         EXPECT_NEAR(i->GetDuration(), 61.5, 1e-9);
         // The duration, 61500 ms, is settled by this kind, but the general part stays wanted
         // although artist and title were set, so a later reader may still supply it.
         EXPECT_FALSE(p.Contains(mpDuration));
         EXPECT_TRUE(p.Contains(mpGeneral));
       }},
      {"export take",
       "<EXPORT><TAKE><GENERIC><GENE_TITLE>Take</GENE_TITLE><GENE_PUB_TIME>2011-02-03T04:05:06</GENE_PUB_TIME>"
       "</GENERIC><TAKE_PERSONS><PERSON><PMAP_SUBFUNC>PERSON_FUNC$PERFORMER#Main Artist</PMAP_SUBFUNC>"
       "<PERSON_NAME>A</PERSON_NAME></PERSON><PERSON><PMAP_SUBFUNC>PERSON_FUNC$PERFORMER#Main Artist</PMAP_SUBFUNC>"
       "<PERSON_NAME>B</PERSON_NAME></PERSON></TAKE_PERSONS></TAKE></EXPORT>",
       [&](const IFilePlaylistItemPtr& i, TMetadataParts) {
         EXPECT_EQ(i->GetTitle(), "Take");
         // Two persons with the same performer role are joined with a comma in the order of the
         // file.
         EXPECT_EQ(i->GetArtist(), "A, B");
         // Only the year of the publication time is kept, as an attribute.
         EXPECT_EQ(Attribute(i, "Year"), "2011");
       }}};
  for (const TXMLCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Audio("xml.mp3");
    Write(file.substr(0, file.size() - 4) + ".XML", c.XML);
    auto item = Item(file);
    auto [parts, markers] = ReadSidecars(item);
    c.Check(item, parts);
  }
}

TEST_F(SMDSidecarTest, MusicLibraryFieldsGoWhereTheSettingsSay) {
  struct TLibraryCase {
    // Settings is the text of the metadata configuration, and the remaining strings are the
    // expected values. An empty Title means that the item's title is unchanged.
    std::string Name, Settings;
    std::string Title, Comment, Album, Isrc, RecordingCode;
  };
  // A target beginning with a dollar sign, as $COMMENT, is a field of the item, and a plain one,
  // as Recording Code, names an attribute. An empty target drops the field, and _auto=off removes
  // the built-in targets.
  const TLibraryCase cases[] = {
      {"built-in targets", "", "Track", "", "Product", "CC-X", ""},
      {"track title to the comment", "[ILikeMusic]\nTrackTitle=$COMMENT\n", "", "Track", "Product", "CC-X", ""},
      {"nothing without the automatic targets", "[ILikeMusic]\n_auto=off\n", "", "", "", "", ""},
      {"one field dropped, one renamed", "[ILikeMusic]\nProductTitle=\nISRC=Recording Code\n", "Track", "", "", "",
       "CC-X"}};
  for (const TLibraryCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteConfig("metadata", c.Settings);
    // The restart makes the new settings take effect, so it must come after WriteConfig and before
    // the item is made.
    Restart();
    const std::string file = Audio("library.mp3");
    Write(file.substr(0, file.size() - 4) + ".XML",
          "<AudioMetadata><SourceFile><TrackTitle>Track</TrackTitle><ProductTitle>Product</ProductTitle>"
          "<ISRC>CC-X</ISRC></SourceFile></AudioMetadata>");
    auto item = Item(file);
    // A new item may already have a title, so it is remembered here for the cases where the
    // library's title goes elsewhere or nowhere.
    const std::string title = item->GetTitle();
    auto [parts, markers] = ReadSidecars(item);
    EXPECT_EQ(item->GetTitle(), c.Title.empty() ? title : c.Title);
    EXPECT_EQ(item->GetComment(), c.Comment);
    EXPECT_EQ(Attribute(item, "Album"), c.Album);
    EXPECT_EQ(Attribute(item, "ISRC"), c.Isrc);
    EXPECT_EQ(Attribute(item, "Recording Code"), c.RecordingCode);
    // Attributes count as supplied even when the settings sent none of the fields to one.
    EXPECT_FALSE(parts.Contains(mpAttributes));
  }
}

TEST_F(SMDSidecarTest, ADBEFileIsPreferredToAnXMLOne) {
  const std::string file = Audio("both.mp3");
  const std::string base = file.substr(0, file.size() - 4);
  Write(base + ".DBE", "[TITLE]From DBE");
  Write(base + ".XML", "<dabisxml><titel><tititelthema>From XML</tititelthema></titel></dabisxml>");
  auto item = Item(file);
  ReadSidecars(item);
  // The two files give different titles, so the result shows which one was read.
  EXPECT_EQ(item->GetTitle(), "From DBE");
}

TEST_F(SMDSidecarTest, PFMDCuePointsAndTheHookGroup) {
  const std::string file = Audio("points.mp3");
  // The extension is appended to the full audio name here, giving points.mp3.pfmd.
  Write(file + ".pfmd",
        "<MediaEntry><cuePoints><cueIn>0.5</cueIn><fullLevel>1,25</fullLevel><next>170</next><odd>9</odd>"
        "</cuePoints><otherCuePoints><name>INTRO</name><cueIn>7</cueIn><name>HOOK</name><cueIn>60</cueIn>"
        "<cueOut>75</cueOut></otherCuePoints></MediaEntry>");
  auto item = Item(file);
  auto [parts, markers] = ReadSidecars(item);
  EXPECT_NEAR(item->GetCuePosition(ptCueIn), 0.5, 1e-9);
  // The value 1,25 has a decimal comma while its neighbours use a point or none; both forms must
  // be read.
  EXPECT_NEAR(item->GetCuePosition(ptFadeIn), 1.25, 1e-9);
  EXPECT_NEAR(item->GetCuePosition(ptStartNext), 170, 1e-9);
  // In the second group a name applies to the points after it. The 7 under INTRO must reach
  // neither the hook nor the cue in, which keeps its 0.5; only the 60 and 75 after HOOK count.
  EXPECT_NEAR(item->GetCuePosition(ptHookIn), 60, 1e-9);
  EXPECT_NEAR(item->GetCuePosition(ptHookOut), 75, 1e-9);
  // All markers are settled although only five were given, and the unknown element did not get in
  // the way. The other parts are untouched, so tags can still supply title and artist.
  EXPECT_TRUE(markers.Empty());
  EXPECT_EQ(parts, ALL_METADATA_PARTS);
}

TEST_F(SMDSidecarTest, UkimediaTextGivesTheGeneralPartOnly) {
  // Both text formats share the .TXT extension. With both options on, this line of four fields has
  // to be taken as the Ukimedia one.
  SetOptions({fioUkimediaText, fioZenonText});
  const std::string file = Audio("uki.mp3");
  Write(file.substr(0, file.size() - 4) + ".TXT", "U-1;Artist;Part;Show\n");
  auto item = Item(file);
  auto [parts, markers] = ReadSidecars(item);
  EXPECT_EQ(item->GetExternalID(), "U-1");
  EXPECT_EQ(item->GetArtist(), "Artist");
  // The title is put together from the fourth field and then the third.
  EXPECT_EQ(item->GetTitle(), "Show - Part");
  EXPECT_FALSE(parts.Contains(mpGeneral));
  EXPECT_EQ(markers, AllCueMarkers());
}

TEST_F(SMDSidecarTest, ZenonTextCountsItsTimesBackFromTheCueOut) {
  SetOptions({fioZenonText});
  const std::string file = Audio("zenon.mp3");
  Write(file.substr(0, file.size() - 4) + ".TXT", "0;ID7;Artist;Title;x;1000;200000;3000;0;0;0;5000\n");
  auto item = Item(file);
  auto [parts, markers] = ReadSidecars(item);
  EXPECT_EQ(item->GetExternalID(), "ID7");
  EXPECT_NEAR(item->GetCuePosition(ptCueOut), 200, 1e-9);
  // The last field is a length before the cue out: 200000 - 5000 = 195000 ms, or 195 s.
  EXPECT_NEAR(item->GetCuePosition(ptFadeOut), 195, 1e-9);
  // The ramp is a position from the start of the audio, so 3000 gives 3 s without being counted
  // back or shifted by the 1000 before it.
  EXPECT_NEAR(item->GetCuePosition(ptRamp1), 3, 1e-9);
  EXPECT_TRUE(markers.Empty());
  EXPECT_FALSE(parts.Contains(mpGeneral));
}

}  // namespace
}  // namespace skarvel::test
