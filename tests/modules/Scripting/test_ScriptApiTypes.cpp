// The script API's types unit: the enumerations a script sees carry the
// program's value names in the program's order, the constants their values,
// the arrays their bounds, and the program's general errors keep their class.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "Classes/interfaces/AttributeKind.h"
#include "Classes/interfaces/FileTranscoder.h"
#include "Classes/interfaces/GlobalOptions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/LoggerInterfaces.h"
#include "Classes/interfaces/ProgressInterfaces.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/interfaces/UserTypes.h"
#include "Classes/messages/MessageQueue.h"
#include "DB/DBAccess.h"
#include "DB/Database.h"
#include "Instance/core/MainWindow.h"
#include "Instance/remotes/BaseRemote.h"
#include "Instance/remotes/DataCondition.h"
#include "Mail/ConfiguredEmail.h"
#include "Playlist/AutoFileContainerPlaylistItem.h"
#include "Playlist/AutoMix/AutoMixRules.h"
#include "Playlist/FactoryImportSettings.h"
#include "Playlist/FileManagerInterface.h"
#include "Playlist/FileNames.h"
#include "Playlist/NewsContainerPlaylistItem.h"
#include "Playlist/PlaylistImporter.h"
#include "Playlist/PlaylistTextFiles.h"
#include "Playlist/PlaylistTypes.h"
#include "Playlist/VirtualWAVFile.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "Playlist/engine/AudioInterfaces.h"
#include "Playlist/engine/CartwallInterfaces.h"
#include "Playlist/engine/PlayerInterfaces.h"
#include "Playlist/engine/PlayoutInterfaces.h"
#include "Playlist/engine/DSPInterfaces.h"
#include "modules/BassAudio/EncoderSettings.h"
#include "modules/DBClient/DBClient.h"
#include "Classes/core/Exceptions.h"
#include "ScriptApiTestSupport.h"
#include "modules/Scripting/ScriptApiTypes.h"

namespace skarvel::test {
namespace {

// Compares the script API's type declarations with the program's C++ types, first as text and then
// in running scripts. For enumerations, ValueNames takes the names from the program's type
// information, DeclaredNames cuts them out of the Pascal declaration, and the two lists must match
// in content and order. The remaining tests run whole scripts and compare what they print,
// covering constants, array bounds, set operators and exception classes.
template <class E>
std::vector<std::string> ValueNames() {
  // The value E{} is passed for its type, which selects the description of that enumeration; which
  // enumerator it happens to be does not matter.
  const TEnumTypeInfo& info = DescribeEnum(E{});
  std::vector<std::string> names;
  // The names are collected by rising index, so a comparison of two lists also compares the order
  // of the values.
  for (int i = 0; i < info.Count(); ++i) names.emplace_back(info.ValueName(i));
  return names;
}

// "( a, b, c )" as its names.
std::vector<std::string> DeclaredNames(const std::string& iDecl) {
  std::vector<std::string> names;
  std::string name;
  // For "( a, b, c )" the bracket and the blanks are skipped, each comma stores the name gathered
  // so far, and the closing bracket stores c. A name is stored only at a comma or a closing
  // bracket, so the declaration must end with one. Other characters become part of the name: "a =
  // 1" would give "a=1" and not match the program's a.
  for (char ch : iDecl) {
    if (ch == '(' || ch == ' ') continue;
    if (ch == ',' || ch == ')') {
      // Nothing is stored when no letters were gathered, so "()" gives an empty list rather than
      // one empty name.
      if (!name.empty()) names.push_back(name);
      name.clear();
    } else {
      name += ch;
    }
  }
  return names;
}

TEST(ScriptApiTypes, EnumerationsListTheProgramsValuesInItsOrder) {
  // Declarations are looked up by their Pascal name; should a name occur twice, the later one
  // counts.
  std::map<std::string, std::string> declared;
  for (const auto& t : ScriptApiTypes()) declared[t.Name] = t.Decl;
  // Each row pairs the name a script uses with the C++ enumeration behind it. The comparison
  // starts from these rows, so a newly declared enumeration is checked only once it has a row
  // here.
  const std::vector<std::pair<std::string, std::vector<std::string>>> program = {
      {"TMessageQueueType", ValueNames<TMessageQueueType>()},
      {"TPlayerState", ValueNames<TPlayerState>()},
      {"TPlaybackState", ValueNames<TPlaybackState>()},
      {"TPlaylistItemState", ValueNames<TPlaylistItemState>()},
      {"TStartTimeType", ValueNames<TStartTimeType>()},
      {"TCalculatedDurationType", ValueNames<TCalculatedDurationType>()},
      {"TPlaylistItemType", ValueNames<TPlaylistItemType>()},
      {"TCuePositionType", ValueNames<TCuePositionType>()},
      {"TPlaylistItemCapability", ValueNames<TPlaylistItemCapability>()},
      {"TPlaylistItemOption", ValueNames<TPlaylistItemOption>()},
      {"TPlaylistItemFlag", ValueNames<TPlaylistItemFlag>()},
      {"TPlaylistItemStatusFlag", ValueNames<TPlaylistItemStatusFlag>()},
      {"TDatabaseCapability", ValueNames<TDatabaseCapability>()},
      {"TPlayerControlOption", ValueNames<TPlayerControlOption>()},
      {"TPlaybackControlOption", ValueNames<TPlaybackControlOption>()},
      {"TCartwallOption", ValueNames<TCartwallOption>()},
      {"TCartwallSourceType", ValueNames<TCartwallSourceType>()},
      {"TLogCategory", ValueNames<TLogCategory>()},
      {"TFileImportOption", ValueNames<TFileImportOption>()},
      {"TFileImportTask", ValueNames<TFileImportTask>()},
      {"TGlobalOption", ValueNames<TGlobalOption>()},
      {"TRepositoryItem", ValueNames<TRepositoryItem>()},
      {"TPlaylistItemCategory", ValueNames<TPlaylistItemCategory>()},
      {"TStandardActionList", ValueNames<TStandardActionList>()},
      {"TPlayerType", ValueNames<TPlayerType>()},
      {"TFileManagementOption", ValueNames<TFileManagementOption>()},
      {"TAudioSourceOption", ValueNames<TAudioSourceOption>()},
      {"TAudioSourceCapability", ValueNames<TAudioSourceCapability>()},
      {"TPlaybackDeviceCapability", ValueNames<TPlaybackDeviceCapability>()},
      {"TSourceControlState", ValueNames<TSourceControlState>()},
      {"TSourceControlOption", ValueNames<TSourceControlOption>()},
      {"TTiming", ValueNames<TTiming>()},
      {"TAutoFillMethod", ValueNames<TAutoFillMethod>()},
      {"TDefaultDirectory", ValueNames<TDefaultDirectory>()},
      {"TAudioDeviceType", ValueNames<TAudioDeviceType>()},
      {"TDatabaseSearchField", ValueNames<TDatabaseSearchField>()},
      {"TAttributeKind", ValueNames<TAttributeKind>()},
      {"TAutoMixPlacement", ValueNames<TAutoMixPlacement>()},
      {"TPlaylistSplitMode", ValueNames<TPlaylistSplitMode>()},
      {"TPlaylistImportStyle", ValueNames<TPlaylistImportStyle>()},
      {"TCartwallNumbering", ValueNames<TCartwallNumbering>()},
      {"TCartwallOnAirMode", ValueNames<TCartwallOnAirMode>()},
      {"TCartwallItemOption", ValueNames<TCartwallItemOption>()},
      {"TCartwallTriggerCondition", ValueNames<TCartwallTriggerCondition>()},
      {"TCartwallTriggerAction", ValueNames<TCartwallTriggerAction>()},
      {"TPlaylistContentStatusFlag", ValueNames<TPlaylistContentStatusFlag>()},
      {"TDataCondition", ValueNames<TDataCondition>()},
      {"TLogInterfaceOption", ValueNames<TLogInterfaceOption>()},
      {"TTranscodeCondition", ValueNames<TTranscodeCondition>()},
      {"TActionOption", ValueNames<TActionOption>()},
      {"TLoggingScopeOption", ValueNames<TLoggingScopeOption>()},
      {"TEncoderStereoMode", ValueNames<TEncoderStereoMode>()},
      {"TEncoderFileFormat", ValueNames<TEncoderFileFormat>()},
      {"TLevelType", ValueNames<TLevelType>()},
      {"TNormalizationMethod", ValueNames<TNormalizationMethod>()},
      {"TSMTPEncryption", ValueNames<TSMTPEncryption>()},
      {"TNewsContainerItemRole", ValueNames<TNewsContainerItemRole>()},
      {"TMetadataPart", ValueNames<TMetadataPart>()},
      {"TInstanceRunMode", ValueNames<TInstanceRunMode>()},
      {"TInstanceConfigPart", ValueNames<TInstanceConfigPart>()},
      {"TAudioPurpose", ValueNames<TAudioPurpose>()},
      {"TFileSortKey", ValueNames<TFileSortKey>()},
      {"TFileSortOrder", ValueNames<TFileSortOrder>()},
      {"TRemoteGlobalState", ValueNames<TRemoteGlobalState>()},
      {"TDSPPluginCapability", ValueNames<TDSPPluginCapability>()},
      {"TDSPParameterType", ValueNames<TDSPParameterType>()},
      {"TUserLevel", ValueNames<TUserLevel>()},
      {"TUserTasklevel", ValueNames<TUserTasklevel>()},
      {"TUserTask", ValueNames<TUserTask>()},
  };
  // values the program added after the declared ones: the ordinals of the others agree
  const std::map<std::string, size_t> programOnly = {{"TFileImportOption", 1}};
  // The pair is taken by copy because the list of values may be shortened below while the table
  // itself is const.
  for (auto [name, values] : program) {
    // A missing declaration ends the test here; otherwise the lookup with [] further down would
    // insert an empty one and report a confusing difference.
    ASSERT_TRUE(declared.count(name)) << name;
    // Cuts the program's extra values off the end: with 1 for TFileImportOption, its last name is
    // dropped and the others are compared as usual. This works only for values added at the end.
    // One inserted in the middle would shift the ordinals after it, and the comparison would then
    // fail as it should.
    if (programOnly.count(name)) values.resize(values.size() - programOnly.at(name));
    EXPECT_EQ(DeclaredNames(declared[name]), values) << name;
  }
}

// Run, from the base fixture, executes a complete script and returns its printed output, with a
// line break after each Print.
class ScriptApiTypesTest : public ScriptApiFixture {};

TEST_F(ScriptApiTypesTest, ConstantsAndTypesReachScriptsAsDeclared) {
  // Each pair holds a script expression that yields a string and the text it must print. Numbers
  // go through IntToStr, while string constants stand alone. 4294967295 and 2147483648 do not fit
  // a signed 32-bit integer, so these constants must reach the script in a wider type to print as
  // positive numbers.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"IntToStr(PEAKDATA_LENGTH)", "4096"},
      {"IntToStr(NO_LEVEL)", "-1000"},
      {"HTTPBearerUser", "___BEARER___"},
      {"PLAYLIST_SLOT_ATTRIBUTE", "$PLAYLISTSLOT"},
      {"IntToStr(AllPlaylistItemChangedDetails)", "4294967295"},
      {"IntToStr(cdDBConnectionDetails)", "65540"},
      {"IntToStr(pidOther)", "2147483648"},
      {"IntToStr(MIN_DB + DefaultAutoCueThresholdCue)", "-400"},
      {"ccMain", "Skarvel"},
      {"IntToStr(ntCustom)", "128"},
      {"IntToStr(Ord(apHigh))", "1"},
      {"IntToStr(Ord(psOffAir))", "16"},
      {"IntToStr(Low(Peaks)) + '..' + IntToStr(High(Peaks))", "0..4095"},
      {"IntToStr(Low(Regions)) + '..' + IntToStr(High(Regions))", "1..255"},
      {"IntToStr(Low(Mapping)) + '..' + IntToStr(High(Mapping))", "0..255"},
      {"IntToStr(Low(Week)) + '..' + IntToStr(High(Week)) + '/' + IntToStr(High(Week[1]))", "1..7/23"},
      {"IntToStr(SizeOf(Msg.MessageType))", "4"},
  };
  // The variables give Low, High and SizeOf something to work on. Week has two dimensions:
  // "1..7/23" is the range of the outer index followed by the upper bound of the inner one.
  std::string script = "var Peaks: TPeakData; Regions: TRegionStringArray; Mapping: TRegionMappingArray;\n"
                       "  Week: TWeekdayHourFilter; Msg: TMessageRec;\nbegin\n";
  std::string expected;
  for (const auto& [expression, value] : cases) {
    // All expressions go into one script, one Print each, while the expected text grows in step,
    // starting "4096", "-1000" and so on. An expression that does not compile therefore fails the
    // whole test, whereas a wrong value shows as one differing line.
    script += "  Print(" + expression + ");\n";
    expected += value + "\n";
  }
  // The added "end." closes the begin that the declarations above left open.
  EXPECT_EQ(Run(script + "end."), expected);
}

TEST_F(ScriptApiTypesTest, SetsOfTheProgramsEnumerationsWorkWithSetOperators) {
  // O starts with pioNoLogging and pioLinked, gains pioVBR and loses pioNoLogging, which leaves
  // pioLinked and pioVBR. T takes a range and removes fitTags from it. Since fitNativeTags is not
  // named but expected in T, the range must be filled by the declared order of the values.
  const std::string printed = Run(
      "var O: TPlaylistItemOptions; T: TFileImportTasks;\n"
      "begin\n"
      "  O := [pioNoLogging, pioLinked];\n"
      "  Include(O, pioVBR); Exclude(O, pioNoLogging);\n"
      "  if (pioLinked in O) and (pioVBR in O) and not (pioNoLogging in O) then Print('options');\n"
      "  T := [fitSMD..fitDuration] - [fitTags];\n"
      "  if (fitSMD in T) and (fitNativeTags in T) and not (fitTags in T) then Print('tasks');\n"
      "end.");
  // Each word is printed only if all membership tests of its line hold, so both words together
  // confirm both sets.
  EXPECT_EQ(printed, "options\ntasks\n");
}

TEST_F(ScriptApiTypesTest, TheProgramsGeneralErrorsKeepTheirClassInScripts) {
  // Raise throws the C++ exception, and Printed is the line expected from the script, without its
  // line break.
  struct TCase {
    std::function<void()> Raise;
    std::string Printed;
  };
  // The first four exceptions have a script class of the same name. std::runtime_error has none
  // among the handlers and must arrive as the general Exception with its message intact.
  const std::vector<TCase> cases = {
      {[] { throw EMessage("shown as it stands"); }, "EMessage: shown as it stands"},
      {[] { throw EMaxAge("too old"); }, "EMaxAge: too old"},
      {[] { throw ENotConnected("Not connected"); }, "ENotConnected: Not connected"},
      {[] { throw EContainerIsEmpty("empty"); }, "EContainerIsEmpty: empty"},
      {[] { throw std::runtime_error("plain"); }, "Exception: plain"},
  };
  for (const auto& c : cases) {
    // Fail is a native procedure that throws the case's exception while the script is inside its
    // try block. The first handler that matches is the one that runs, so the general Exception has
    // to come last; placed earlier, it would catch the special classes too and hide whether they
    // kept their type.
    const std::string printed = Run(
        "begin\n"
        "  try\n"
        "    Fail;\n"
        "  except\n"
        "    on E: EMessage do Print('EMessage: ' + E.Message);\n"
        "    on E: EMaxAge do Print('EMaxAge: ' + E.Message);\n"
        "    on E: ENotConnected do Print('ENotConnected: ' + E.Message);\n"
        "    on E: EContainerIsEmpty do Print('EContainerIsEmpty: ' + E.Message);\n"
        "    on E: Exception do Print('Exception: ' + E.Message);\n"
        "  end;\n"
        "end.",
        [&](TSkarvelScript& host) { host.AddFunction("procedure Fail;", [&](script::TNativeCall&) { c.Raise(); }); });
    // The whole output is compared, so exactly one handler may have printed, and it must be the
    // one for the expected class.
    EXPECT_EQ(printed, c.Printed + "\n");
  }
}

}  // namespace
}  // namespace skarvel::test
