// The mixdown module's interactive command: items that cannot be mixed are
// named in a question whose No ends the command, an empty list is told, and
// the mixdown dialog gets only the items it can mix. Its settings travel
// through the layers that do not see the engine and back unchanged.
#include <gtest/gtest.h>

#include <optional>

#include "AnalysisFixtures.h"
#include "EngineTestSupport.h"
#include "FileSourceFixtures.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "support/DialogDoubles.h"
#include "modules/BassAudio/MixdownModule.h"

namespace skarvel::test {
namespace {

class TMixdownDialogDouble : public IMixdownDialogService {
public:
  void ShowMixdownDialog(const IPlaylistPtr& iPlaylist) override { Shown.push_back(iPlaylist); }
  std::vector<IPlaylistPtr> Shown;
};

class MixdownModuleTest : public EngineFixture {
protected:
  // As a member this is built before SetUp runs, so the three module classes are already listed
  // when EngineFixture::SetUp does its work.
  TModuleClassListScope fMixdownModules{
      {MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(), MakeModuleClass<TMixdownModule>()}};
  std::shared_ptr<TRecordingDialogService> fQuestions = std::make_shared<TRecordingDialogService>();
  std::shared_ptr<TMixdownDialogDouble> fDialog = std::make_shared<TMixdownDialogDouble>();

  void SetUp() override {
    EngineFixture::SetUp();
    fQuestions->CommandLinkAnswer.reset();  // the dialog's default link
    SetMessageDialogService(fQuestions);
    Instance().GetServices().RegisterService<IMixdownDialogService>(fDialog);
  }
  void TearDown() override {
    // This service was set through a free function and not registered with the instance, so it is
    // taken back by hand here.
    SetMessageDialogService(nullptr);
    EngineFixture::TearDown();
  }
  IMixdownModulePtr Mixdown() {
    return std::dynamic_pointer_cast<IMixdownModule>(Instance().GetModules()->Find(IMixdownModule::IID, true));
  }
  IPlaylistItemPtr Tone() {
    auto item = NewFileItem(Instance(), SoxFixture("mixdown-module-tone.wav", "synth 0.5 sine 440"), 0.5);
    item->SetTitle("Tone");
    return item;
  }
  IPlaylistItemPtr Break(const std::string& iTitle) {
    auto item = Instance().GetFactory().CreateBreakPlaylistItem();
    item->SetTitle(iTitle);
    return item;
  }
  // Keeps the given order, which the question's text and the check of item 0 rely on.
  IPlaylistPtr List(const std::vector<IPlaylistItemPtr>& iItems) {
    auto list = Instance().GetFactory().CreatePlaylist();
    for (const auto& item : iItems) list->Add(item);
    return list;
  }
};

TEST_F(MixdownModuleTest, TheDialogGetsTheMixableItemsOnly) {
  struct Case {
    const char* Name;
    bool WithBreaks, WithTone;
    TModalResult Answer;
    // An empty string still demands a question but leaves its text unchecked; only std::nullopt
    // means that none may appear.
    std::optional<std::string> Question;  // the question's text, none when not asked
    int DialogItems;                      // -1: no dialog
    const char* Told;                     // the message shown after, "" for none
  } cases[] = {
      {"mixable only", false, true, mrNone, std::nullopt, 1, ""},
      {"breaks, Yes", true, true, mrYes,
       "The following items are not suitable for mixdown:\r\n\r\nAutomation Break Point (Break one)\r\nAutomation Break Point (Break two)\r\n\r\nIgnore them and continue?",
       1, ""},
      {"breaks, No", true, true, mrNo, "", -1, ""},
      {"breaks only, Yes", true, false, mrYes, "", -1, "Playlist is empty."},
      {"nothing", false, false, mrNone, std::nullopt, -1, "Playlist is empty."},
  };
  // The doubles belong to the fixture and serve all the cases, so their records are cleared before
  // each one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fQuestions->MessageBoxes.clear();
    fQuestions->MessageBoxAnswer = c.Answer;
    fDialog->Shown.clear();
    std::vector<IPlaylistItemPtr> items;
    // The breaks stand on both sides of the tone. The question must therefore name two items that
    // are not neighbours, and the tone becomes item 0 only if the break before it was really left
    // out.
    if (c.WithBreaks) items.push_back(Break("Break one"));
    if (c.WithTone) items.push_back(Tone());
    if (c.WithBreaks) items.push_back(Break("Break two"));
    Mixdown()->MixdownPlaylistInteractive(List(items));

    // Counts the boxes accounted for so far. With breaks only and Yes, the question is box 0 and
    // "Playlist is empty." box 1, so the count ends at 2; the size check below then fails on any
    // box too many.
    size_t box = 0;
    if (c.Question) {
      ASSERT_GT(fQuestions->MessageBoxes.size(), box);
      const auto& question = fQuestions->MessageBoxes[box++];
      if (!c.Question->empty()) {
        EXPECT_EQ(question.Text, *c.Question);
      }
      EXPECT_EQ(question.Caption, "Confirmation");
      EXPECT_EQ(question.DefaultButton, mrYes);
    } else if (c.WithBreaks) {
      // Guards the table itself: a row with breaks but std::nullopt as its question is reported as
      // a failure.
      ADD_FAILURE() << "a case with breaks must expect the question";
    }
    if (*c.Told) {
      ASSERT_GT(fQuestions->MessageBoxes.size(), box);
      EXPECT_EQ(fQuestions->MessageBoxes[box++].Text, c.Told);
    }
    EXPECT_EQ(fQuestions->MessageBoxes.size(), box);
    if (c.DialogItems < 0) {
      EXPECT_TRUE(fDialog->Shown.empty());
    } else {
      ASSERT_EQ(fDialog->Shown.size(), 1u);
      ASSERT_EQ(fDialog->Shown[0]->GetCount(), c.DialogItems);
      EXPECT_EQ(fDialog->Shown[0]->GetItem(0)->GetTitle(), "Tone");
    }
  }
}

TEST_F(MixdownModuleTest, WithoutTheUserInterfaceTheCommandSaysSo) {
  // Takes away what SetUp registered. The list holds only a tone, so no question comes before the
  // failure.
  Instance().GetServices().RemoveService(IMixdownDialogService::IID);
  EXPECT_EQ(FailureText([&] { Mixdown()->MixdownPlaylistInteractive(List({Tone()})); }),
            "The mixdown dialog needs the user interface");
}

TEST_F(MixdownModuleTest, SettingsCrossTheLayersUnchangedAndRefuseForeignObjects) {
  TMixdownOptions options = DefaultMixdownOptions(Instance());
  // The regions, the cue sheet flag and the item types are moved off their defaults (256 regions,
  // no cue sheet, all types), so a field lost on the way would show.
  options.SampleRate = 22050;
  options.IncludedRegions = TSetOfByte{0, 3};
  options.CreateCueSheet = true;
  options.CueSheetItemTypes = TPlaylistItemTypes{pitMusic};
  const TMixdownOptions back = MixdownOptionsOf(MixdownSettingsOf(options));
  EXPECT_EQ(back.SampleRate, 22050);
  // Compares pointers: the very same settings object and plug-in list must come back, not equal
  // copies.
  EXPECT_EQ(back.EncoderSettings, options.EncoderSettings);
  EXPECT_EQ(back.DSPPlugins, options.DSPPlugins);
  EXPECT_TRUE(back.IncludedRegions == options.IncludedRegions);
  EXPECT_TRUE(back.CreateCueSheet);
  EXPECT_TRUE(back.CueSheetItemTypes == options.CueSheetItemTypes);

  TMixdownSettings foreign = MixdownSettingsOf(options);
  foreign.EncoderSettings = options.DSPPlugins;
  EXPECT_EQ(FailureText([&] { MixdownOptionsOf(foreign); }), "Invalid mixdown settings: no encoder settings");
  // Starts again from valid settings, so that the plug-in list is the only wrong field and the
  // second message is the one reported.
  foreign = MixdownSettingsOf(options);
  foreign.DSPPlugins = options.EncoderSettings;
  EXPECT_EQ(FailureText([&] { MixdownOptionsOf(foreign); }),
            "Invalid mixdown settings: no stream DSP plug-in list");
}

TEST_F(MixdownModuleTest, EncoderSettingsAreMadeOfKnownValuesOnly) {
  auto settings = std::dynamic_pointer_cast<IFileEncoderSettings>(
      Mixdown()->CreateEncoderSettings({effFLAC, 0, esmMono, "-8"}));
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->GetAudioFormat(), effFLAC);
  EXPECT_EQ(settings->GetMode(), esmMono);
  EXPECT_EQ(settings->GetEncoderOptions(), "-8");
  EXPECT_EQ(Mixdown()->GetEncoderSummary(settings), settings->GetSummary());
  EXPECT_EQ(Mixdown()->GetEncoderExtension(settings), "flac");
  // A playlist is a valid object of the wrong kind, and is refused with the same message as in the
  // conversion above.
  EXPECT_EQ(FailureText([&] { Mixdown()->GetEncoderExtension(Instance().GetFactory().CreatePlaylist()); }),
            "Invalid mixdown settings: no encoder settings");
  // One past the last format, effCustom32, which is 10 as the message shows. Together with -1
  // below, this tests both ends of the range.
  EXPECT_EQ(FailureText([&] { Mixdown()->CreateEncoderSettings({effCustom32 + 1, 128, esmStereo, ""}); }),
            "Invalid file format 11");
  EXPECT_EQ(FailureText([&] { Mixdown()->CreateEncoderSettings({-1, 128, esmStereo, ""}); }),
            "Invalid file format -1");
  EXPECT_EQ(FailureText([&] { Mixdown()->CreateEncoderSettings({effMP3, 128, esmDualMono + 1, ""}); }),
            "Invalid stereo mode 5");
}

}  // namespace
}  // namespace skarvel::test
