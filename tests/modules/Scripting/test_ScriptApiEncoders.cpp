// Scripts reach the audio engine's file encoder and its format settings, the
// schedule import's settings and the cartwall's slots, triggers and page
// file items: what a script sets is what the object holds, the operations
// run on real files, and wrong objects or indices end in script errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Instance/files/FileData.h"
#include "Instance/files/Streams.h"
#include "Playlist/CartwallPagePlaylistItem.h"
#include "Playlist/ImportSettings.h"
#include "Playlist/engine/CartwallInterfaces.h"
#include "Playlist/engine/FileEncoderInterfaces.h"
#include "ScriptApiTestSupport.h"
#include "modules/Cartwall/CartwallItems.h"
#include "platform/audio/EncodeTestSupport.h"

namespace skarvel::test {
namespace {

// Lets scripts configure and run the file encoder, fill in playlist import settings and edit
// cartwall slots and their triggers, then checks the C++ objects and the encoded output. The
// encoder and its settings come from the instance's factory by interface ID, and OfferEncoding
// gives them to a script together with a source tone. Tests that encode name a target or a stream
// and inspect what arrives there. The slot tests use a derived fixture that also starts the
// playout, since they work on a cart added to the running cartwall.
class ScriptApiEncodersTest : public ScriptApiFixture {
protected:
  // CreateObject returns a general interface, so the result is cast; if the factory gave another
  // kind of object, the pointer would be null.
  IFileEncoderSettingsPtr NewSettings() {
    return std::dynamic_pointer_cast<IFileEncoderSettings>(Instance().GetFactory().CreateObject(IFileEncoderSettings::IID, 0));
  }
  IFileEncoderPtr NewEncoder() {
    return std::dynamic_pointer_cast<IFileEncoder>(Instance().GetFactory().CreateObject(IFileEncoder::IID, 0));
  }
  // Two seconds of a stereo tone as the file data an encoder reads.
  IFileDataPtr Source() { return SineItem(500, 2.0)->CreateFileData(static_cast<TAudioPurpose>(0)); }
  // The settings as S, the encoder as E and the source file's data as D.
  static void OfferEncoding(TSkarvelScript& iHost, const IFileEncoderSettingsPtr& iSettings, const IFileEncoderPtr& iEncoder,
                            const IFileDataPtr& iSource) {
    Offer(iHost, "S", "IFileEncoderSettings", iSettings);
    Offer(iHost, "E", "IFileEncoder", iEncoder);
    Offer(iHost, "D", "IFileData", iSource);
  }
};

TEST_F(ScriptApiEncodersTest, EncoderSettingsAScriptSetsAreTheObjectsAndItsDerivedValuesFollow) {
  // Format, Bitrate, Mode and Extension are what the object must hold afterwards, Printed is what
  // it derives from them. Where a script leaves bitrate or mode alone, the row expects the values
  // of new settings, 128 and esmStereo.
  struct Case {
    const char* Name;
    const char* Statements;  // on S
    TEncoderFileFormat Format;
    int Bitrate;
    TEncoderStereoMode Mode;
    const char* Extension;
    const char* Printed;  // effective extension | effective MIME type | summary
  };
  // The rows cover derived values, overrides and special formats. Ogg gets its extension and MIME
  // type from the format; the MP3 row sets its own and both win over the derived ones.
  // PreferLinear turns FLAC into 16-bit WAV, so the stored format itself changes. A custom format
  // has no extension to derive and falls back to the general binary MIME type.
  const std::vector<Case> cases = {
      {"ogg", "S.SetAudioFormat(effOgg); S.SetBitrate(96); S.SetMode(esmMono);", effOgg, 96, esmMono, "",
       "ogg|audio/ogg|Ogg Vorbis, 96 kbps, mono"},
      {"own extension and type", "S.SetAudioFormat(effMP3); S.SetFileExtension('mpga'); S.SetMimeType('audio/x-test');", effMP3, 128,
       esmStereo, "mpga", "mpga|audio/x-test|MP3, 128 kbps, joint stereo"},
      {"linear", "S.SetAudioFormat(effFLAC); S.PreferLinear;", effWAV16, 128, esmStereo, "", "wav|audio/x-wav|WAV (linear PCM, 16-bit)"},
      {"custom", "S.SetAudioFormat(effCustom); S.SetEncoderOptions('enc $FILENAME'); S.SetMode(esmDualMono);", effCustom, 128,
       esmDualMono, "", "|application/octet-stream|Custom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // New settings for every case, so that no format, bitrate or extension is left over from the
    // row before.
    auto settings = NewSettings();
    ASSERT_TRUE(settings);
    // The script prints the enumerations by Ord and the expected text uses the C++ values, so the
    // test also fails if the order of the script's constants departs from that of the C++
    // enumerations.
    const std::string printed = Run(std::string("begin\n") + c.Statements +
                                        "\n  Print(S.GetEffectiveExtension + '|' + S.GetEffectiveMimeType + '|' + S.GetSummary);\n"
                                        "  Print(IntToStr(S.GetBitrate) + ' ' + IntToStr(Ord(S.GetAudioFormat)) + ' ' + IntToStr(Ord(S.GetMode)));\n"
                                        "end.",
                                    [&](TSkarvelScript& h) { Offer(h, "S", "IFileEncoderSettings", settings); });
    EXPECT_EQ(settings->GetAudioFormat(), c.Format);
    EXPECT_EQ(settings->GetBitrate(), c.Bitrate);
    EXPECT_EQ(settings->GetMode(), c.Mode);
    // This is the extension as stored. It stays empty when the script sets none, even though the
    // effective extension printed above is "ogg" or "wav".
    EXPECT_EQ(settings->GetFileExtension(), c.Extension);
    EXPECT_EQ(printed, std::string(c.Printed) + "\n" + std::to_string(c.Bitrate) + " " + std::to_string(c.Format) + " " +
                           std::to_string(c.Mode) + "\n");
  }
}

TEST_F(ScriptApiEncodersTest, EmbeddedConfigCarriesTheFormatWithoutTheEnabledFlag) {
  auto settings = NewSettings();
  // Values set from C++ and read in the script, the opposite direction to the test above.
  settings->SetBitrate(192);
  settings->SetEncoderOptions("-q 2");
  // IndexOfName gives -1 for a name that is not in the list, which is how the missing Enabled
  // entry shows.
  const std::string printed = Run(
      "var C: IConfigValues;\n"
      "begin\n"
      "  C := S.GetEmbeddedConfig;\n"
      "  Print(C.GetValue('Bitrate') + '|' + C.GetValue('EncoderOptions') + '|' + IntToStr(C.IndexOfName('Enabled')));\n"
      "end.",
      [&](TSkarvelScript& h) { Offer(h, "S", "IFileEncoderSettings", settings); });
  EXPECT_EQ(printed, "192|-q 2|-1\n");
}

TEST_F(ScriptApiEncodersTest, AScriptAsksTheEncoderWhetherAFileMustBeEncodedAgain) {
  // the source is a stereo WAV file
  struct Case {
    // Condition, Format and Mode are names of script constants, pasted into the script as text. A
    // constant the script does not know would therefore fail the case too.
    const char* Condition;
    const char* Format;
    const char* Mode;
    const char* Expected;
  };
  // tcNever says no although MP3 differs from the source, and tcAlways says yes for a format that
  // would otherwise be accepted. With tcOtherFormat the answer depends on the settings:
  // effCustom32 in stereo fits the WAV source and needs no encoding, the same format in mono does,
  // so the channel mode counts as well as the format. MP3 and effCustom do not fit.
  const std::vector<Case> cases = {
      {"tcNever", "effMP3", "esmStereo", "no"},          {"tcAlways", "effCustom32", "esmStereo", "yes"},
      {"tcOtherFormat", "effMP3", "esmStereo", "yes"},   {"tcOtherFormat", "effCustom32", "esmStereo", "no"},
      {"tcOtherFormat", "effCustom32", "esmMono", "yes"}, {"tcOtherFormat", "effCustom", "esmStereo", "yes"},
  };
  // Encoder and source are shared by all the cases; only the settings are made anew for each, as
  // they are what a case changes.
  auto encoder = NewEncoder();
  auto source = Source();
  ASSERT_TRUE(encoder && source);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Condition) + " " + c.Format + " " + c.Mode);
    auto settings = NewSettings();
    const std::string printed = Run(std::string("begin\n  S.SetAudioFormat(") + c.Format + "); S.SetMode(" + c.Mode +
                                        ");\n  if E.MustTranscode(S, D, " + c.Condition + ") then Print('yes') else Print('no');\nend.",
                                    [&](TSkarvelScript& h) { OfferEncoding(h, settings, encoder, source); });
    EXPECT_EQ(printed, std::string(c.Expected) + "\n");
  }
}

TEST_F(ScriptApiEncodersTest, AScriptEncodesAFileAndItsNameGainsTheFormatsExtension) {
  auto encoder = NewEncoder();
  auto settings = NewSettings();
  settings->SetAudioFormat(effWAV16);
  // The name has no extension, so that the one the encoder appends can be seen. Its folder is
  // created by the test before the script runs.
  const std::string target = (fRoot / "encoded" / "take").string();
  std::filesystem::create_directories(fRoot / "encoded");
  auto source = Source();
  // EncodeFileData changes the name it is given, so the script passes a variable: N goes in as
  // ".../take" and comes back as ".../take.wav". Passing nil as the last argument is accepted.
  const std::string printed = Run(
      "var N: string;\n"
      "begin\n"
      "  N := Target;\n"
      "  E.EncodeFileData(S, D, N, nil);\n"
      "  Print(N);\n"
      "end.",
      [&](TSkarvelScript& h) {
        OfferEncoding(h, settings, encoder, source);
        // The script fetches the path through a native function, so the path is never part of the
        // script's text and needs no quoting there.
        h.AddFunction("function Target: string;", [&](script::TNativeCall& c) { c.Result = script::Value::Str8(target); });
      });
  EXPECT_EQ(printed, target + ".wav\n");
  // Opens the file under the name the script got back. The codec pcm_s16le is 16-bit little-endian
  // PCM, which matches effWAV16, and the two channels and two seconds are those of the source.
  const audio::test::ProbedFile p = audio::test::ProbeAudioFile(target + ".wav");
  ASSERT_TRUE(p.Ok);
  EXPECT_EQ(p.Codec, "pcm_s16le");
  EXPECT_EQ(p.Channels, 2);
  EXPECT_NEAR(p.Duration, 2.0, 0.01);
}

TEST_F(ScriptApiEncodersTest, AScriptEncodesAFileIntoAStream) {
  auto encoder = NewEncoder();
  auto settings = NewSettings();
  settings->SetAudioFormat(effWAV16);
  auto stream = std::make_shared<TSkarvelStreamAdapter>(new TMemoryStream, true);
  auto source = Source();
  // No file name is involved here, so the stream's size is the evidence. Two seconds at 48000
  // frames of 2 channels with 2 bytes each make 2 * 48000 * 4 = 384000 bytes; the check asks for
  // at least that, which leaves room for a header.
  Run("begin E.EncodeFileDataToStream(S, D, W, nil); end.", [&](TSkarvelScript& h) {
    OfferEncoding(h, settings, encoder, source);
    Offer(h, "W", "IWritableStream", stream);
  });
  // two seconds of 16-bit stereo at 48 kHz
  EXPECT_GE(stream->GetSize(), 2 * 48000 * 4);
}

TEST_F(ScriptApiEncodersTest, MissingObjectsAndThePlaceholderEndInScriptErrors) {
  auto encoder = NewEncoder();
  auto settings = NewSettings();
  auto source = Source();
  // Attempt runs each step inside its own try, so a refusal does not keep the later steps from
  // running, and "passed" is printed only if the call returns. Each of the steps 0 to 3 replaces
  // one required object with nil and leaves the others valid. Step 0 uses tcAlways, for which the
  // answer would be yes with any settings, so it shows that nil settings are refused even then.
  const std::string printed = Run(
      "var N: string;\n"
      "procedure Attempt(const What: string; Step: integer);\n"
      "begin\n"
      "  try\n"
      "    case Step of\n"
      "      0: E.MustTranscode(nil, D, tcAlways);\n"
      "      1: E.MustTranscode(S, nil, tcOtherFormat);\n"
      "      2: E.EncodeFileData(S, nil, N, nil);\n"
      "      3: E.EncodeFileDataToStream(S, D, nil, nil);\n"
      "      4: E.FilteredMethod_18C84D31EFF4FED365FE1900B1DC1561;\n"
      "    end;\n"
      "    Print(What + ': passed');\n"
      "  except\n"
      "    Print(What + ': refused');\n"
      "  end;\n"
      "end;\n"
      "begin\n"
      "  Attempt('no settings', 0); Attempt('no data', 1); Attempt('no file data', 2); Attempt('no stream', 3);\n"
      "  Attempt('placeholder', 4);\n"
      "end.",
      [&](TSkarvelScript& h) { OfferEncoding(h, settings, encoder, source); });
  EXPECT_EQ(printed, "no settings: refused\nno data: refused\nno file data: refused\nno stream: refused\nplaceholder: refused\n");
}

TEST_F(ScriptApiEncodersTest, ImportSettingsAScriptSetsAreTheObjects) {
  auto settings = CreateInstanceObject<TPlaylistImportSettings>(Instance());
  // A second object that gets nothing but SetExtConfig(nil), kept apart so that this cannot wipe
  // the Host entry checked on the first.
  auto other = CreateInstanceObject<TPlaylistImportSettings>(Instance());
  // The summary is read before and after: new settings report "not configured", filled ones their
  // source folder. The extended configuration is fetched, extended and set again, so the result
  // does not depend on whether GetExtConfig returns a copy. Setting it to nil leaves an empty list
  // that can still be counted, hence the 0 at the end.
  const std::string printed = Run(
      "var C: IConfigValues;\n"
      "begin\n"
      "  Print(P.GetSummary);\n"
      "  P.SetExtSource('Scheduler'); P.SetImportStyle(isBlock);\n"
      "  P.SetHourSplitMode(smTitle); P.SetHourSplitParameter('HOUR');\n"
      "  P.SetBlockSplitMode(smFixedTime); P.SetBlockSplitParameter('00:15');\n"
      "  P.SetFileFormat('M3U'); P.SetSourceFolder('/schedules'); P.SetFilenameFormat('%Y%M%D.m3u');\n"
      "  P.SetFileImportTasks([fitTags, fitDuration]); P.SetDefaultItemType(pitMusic);\n"
      "  P.SetAudioFileFolder('/audio'); P.SetAudioFileExtension('mp3');\n"
      "  C := P.GetExtConfig; C.Add('Host=sched.local'); P.SetExtConfig(C);\n"
      "  Print(P.GetSummary + '|' + P.GetExtConfig.GetValue('Host') + '|' + P.GetHourSplitParameter + '|' + P.GetFilenameFormat);\n"
      "  if fitTags in P.GetFileImportTasks then Print('tags');\n"
      "  O.SetExtConfig(nil);\n"
      "  Print(IntToStr(O.GetExtConfig.GetCount));\n"
      "end.",
      [&](TSkarvelScript& h) {
        Offer(h, "P", "IPlaylistImportSettings", settings);
        Offer(h, "O", "IPlaylistImportSettings", other);
      });
  EXPECT_EQ(printed, "not configured\n/schedules|sched.local|HOUR|%Y%M%D.m3u\ntags\n0\n");
  // From here on the values are read from the C++ object. They cover the settings that the script
  // writes but does not print.
  EXPECT_EQ(settings->GetExtSource(), "Scheduler");
  EXPECT_EQ(settings->GetImportStyle(), isBlock);
  EXPECT_EQ(settings->GetHourSplitMode(), smTitle);
  EXPECT_EQ(settings->GetBlockSplitMode(), smFixedTime);
  EXPECT_EQ(settings->GetBlockSplitParameter(), "00:15");
  EXPECT_EQ(settings->GetFileFormat(), "M3U");
  // The script passes a set literal, so this checks that the set arrives with both its members and
  // no others.
  EXPECT_EQ(settings->GetFileImportTasks(), (TFileImportTasks{fitTags, fitDuration}));
  EXPECT_EQ(settings->GetDefaultItemType(), pitMusic);
  EXPECT_EQ(settings->GetAudioFileFolder(), "/audio");
  EXPECT_EQ(settings->GetAudioFileExtension(), "mp3");
  EXPECT_EQ(settings->GetExtConfig()->GetValue("Host"), "sched.local");
}

TEST_F(ScriptApiEncodersTest, CastsReachOnlyObjectsOfTheirKind) {
  auto settings = NewSettings();
  auto import = CreateInstanceObject<TPlaylistImportSettings>(Instance());
  // Made by class ID and held as a general playlist item; the script has to cast it before it can
  // set the file name.
  auto page = Instance().GetFactory().CreateObjectByClassID(IPlaylistItem::IID, "CartwallPage");
  auto file = SineItem(400, 0.5);
  struct Cast {
    const char* Object;
    const char* Interface;
    bool Reaches;
  };
  const std::vector<Cast> casts = {
      {"Settings", "IFileEncoderSettings", true}, {"Settings", "IPlaylistImportSettings", false},
      {"Import", "IPlaylistImportSettings", true}, {"Import", "IFileEncoderSettings", false},
      {"Page", "ICartwallPagePlaylistItem", true}, {"FileItem", "ICartwallPagePlaylistItem", false},
      {"Settings", "IFileEncoder", false},
  };
  std::string tries, expected;
  // Script and expected text are built from the same row, so they cannot drift apart. For the last
  // row the script tries "Settings as IFileEncoder"; the cast raises, and the except branch prints
  // "not Settings as IFileEncoder", just as expected is extended here.
  for (const auto& cast : casts) {
    const std::string what = std::string(cast.Object) + " as " + cast.Interface;
    tries += "  try if (" + what + ") <> nil then Print('" + what + "'); except Print('not " + what + "'); end;\n";
    expected += (cast.Reaches ? "" : "not ") + what + "\n";
  }
  const std::string printed = Run("var P: ICartwallPagePlaylistItem;\nbegin\n" + tries +
                                      "  P := Page as ICartwallPagePlaylistItem;\n"
                                      "  P.SetFilename('/pages/jingles.scp');\n"
                                      "  Print(P.GetFilename);\n"
                                      "end.",
                                  [&](TSkarvelScript& h) {
                                    // Settings and Import are offered under the same parent
                                    // interface, as are Page and FileItem below, so the outcome of
                                    // a cast depends on the object itself and not on the type it
                                    // was declared with.
                                    Offer(h, "Settings", "IBaseConfigObject", settings);
                                    Offer(h, "Import", "IBaseConfigObject", import);
                                    Offer(h, "Page", "IPlaylistItem", page);
                                    Offer(h, "FileItem", "IPlaylistItem", file);
                                  });
  EXPECT_EQ(printed, expected + "/pages/jingles.scp\n");
  // Reads the name through the C++ interface, which shows that the script's cast reached this page
  // item.
  EXPECT_EQ(std::dynamic_pointer_cast<ICartwallPagePlaylistItem>(page)->GetFilename(), "/pages/jingles.scp");
}

// The interface IDs are the program's: the factory makes the audio engine's classes by them.
TEST_F(ScriptApiEncodersTest, AScriptMakesTheEnginesEncoderAndSettingsByTheirInterfaceIDs) {
  // Both casts stand outside any try, so a factory that made the wrong class would stop the
  // script. Only the source data comes from C++; the settings and the encoder exist in the script
  // alone, so the printed text is all there is to check. tcAlways gives a fixed answer, which
  // proves that the encoder can be called.
  const std::string printed = Run(
      "var S: IFileEncoderSettings; E: IFileEncoder;\n"
      "begin\n"
      "  S := Factory.CreateObject(IID_IFileEncoderSettings, 0) as IFileEncoderSettings;\n"
      "  E := Factory.CreateObject(IID_IFileEncoder, 0) as IFileEncoder;\n"
      "  S.SetAudioFormat(effWAV32);\n"
      "  Print(S.GetSummary + '|' + S.GetEffectiveExtension);\n"
      "  if E.MustTranscode(S, D, tcAlways) then Print('encoder answers');\n"
      "end.",
      [&](TSkarvelScript& h) { Offer(h, "D", "IFileData", Source()); });
  EXPECT_EQ(printed, "WAV (linear PCM, 32-bit)|wav\nencoder answers\n");
}

// Extends the encoder fixture with a started playout. The tests below need it before they call
// AddCart.
class ScriptApiCartwallSlotTest : public ScriptApiEncodersTest {
protected:
  void SetUp() override {
    ScriptApiEncodersTest::SetUp();
    StartPlayout();
  }
};

TEST_F(ScriptApiCartwallSlotTest, AScriptPlacesASlotAndSetsItsOptions) {
  auto cart = AddCart(600, 1.0);
  ASSERT_TRUE(cart);
  // Taken before the script runs, because the script prints the original rectangle and then moves
  // the slot.
  const TGridRect before = cart->GetRect();
  // Rect takes left, top, right and bottom, while the slot reports width and height: Rect(2, 1, 4,
  // 3) gives 4 - 2 = 2 and 3 - 1 = 2, printed as "2 1 2 2". The single setters then replace all
  // four values, so the checks after the run expect 5, 6, 1 and 1.
  const std::string printed = Run(
      "var R: TRect;\n"
      "begin\n"
      "  R := C.GetRect;\n"
      "  Print(IntToStr(R.Left) + ' ' + IntToStr(R.Top) + ' ' + IntToStr(R.Right) + ' ' + IntToStr(R.Bottom));\n"
      "  C.SetRect(Rect(2, 1, 4, 3));\n"
      "  Print(IntToStr(C.GetLeft) + ' ' + IntToStr(C.GetTop) + ' ' + IntToStr(C.GetWidth) + ' ' + IntToStr(C.GetHeight));\n"
      "  C.SetWidth(1); C.SetHeight(1); C.SetLeft(5); C.SetTop(6);\n"
      "  C.SetOptions([cioLoop, cioNoIcon]); C.SetID('jingle-1');\n"
      "  if cioLoop in C.GetOptions then Print('loops');\n"
      "  Print(C.GetID + ' ' + C.GetCaption);\n"
      "end.",
      [&](TSkarvelScript& h) { Offer(h, "C", "ICartwallItem", cart); });
  EXPECT_EQ(cart->GetLeft(), 5);
  EXPECT_EQ(cart->GetTop(), 6);
  EXPECT_EQ(cart->GetWidth(), 1);
  EXPECT_EQ(cart->GetHeight(), 1);
  // Compares the whole set, whereas the script itself asks only for cioLoop.
  EXPECT_EQ(cart->GetOptions(), (TCartwallItemOptions{cioLoop, cioNoIcon}));
  EXPECT_EQ(cart->GetID(), "jingle-1");
  const std::string rect = std::to_string(before.Left) + " " + std::to_string(before.Top) + " " + std::to_string(before.Right) + " " +
                           std::to_string(before.Bottom);
  EXPECT_EQ(printed, rect + "\n2 1 2 2\nloops\njingle-1 " + cart->GetCaption() + "\n");
}

TEST_F(ScriptApiCartwallSlotTest, AScriptSetsASlotsTriggerAndABadIndexIsAScriptError) {
  auto cart = AddCart(600, 1.0);
  ASSERT_TRUE(cart);
  // Added from C++ and kept here as a pointer, so the checks at the end can tell whether the
  // script changed this trigger or just a copy of it.
  auto trigger = CreateInstanceObject<TCartwallTrigger>(Instance());
  cart->GetTriggers()->Add(trigger);
  // With one trigger in the list, 0 is the only valid index; 1 and -1 are the nearest ones on
  // either side. Each has its own try, so both refusals are printed. The 0 after "other-slot" is
  // the number of additional actions, of which the script adds none.
  const std::string printed = Run(
      "var T: ICartwallTrigger;\n"
      "begin\n"
      "  Print(IntToStr(C.GetTriggers.GetCount));\n"
      "  T := C.GetTriggers.GetItem(0);\n"
      "  T.SetCondition(tcOnStop); T.SetAction(taFadeOutItem); T.SetOtherItem('other-slot');\n"
      "  Print(IntToStr(Ord(T.GetCondition)) + ' ' + IntToStr(Ord(T.GetAction)) + ' ' + T.GetOtherItem + ' ' +\n"
      "        IntToStr(T.GetAdditionalActions.GetCount));\n"
      "  try C.GetTriggers.GetItem(1); Print('index passed'); except Print('index refused'); end;\n"
      "  try C.GetTriggers.GetItem(-1); Print('index passed'); except Print('index refused'); end;\n"
      "end.",
      [&](TSkarvelScript& h) { Offer(h, "C", "ICartwallItem", cart); });
  EXPECT_EQ(printed, "1\n" + std::to_string(tcOnStop) + " " + std::to_string(taFadeOutItem) + " other-slot 0\nindex refused\nindex refused\n");
  EXPECT_EQ(trigger->GetCondition(), tcOnStop);
  EXPECT_EQ(trigger->GetAction(), taFadeOutItem);
  EXPECT_EQ(trigger->GetOtherItem(), "other-slot");
}

}  // namespace
}  // namespace skarvel::test
