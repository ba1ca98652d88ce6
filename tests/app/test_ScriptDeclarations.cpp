// What the modules of the program declare under one name must stay apart
// when all of them are linked into one program. The script declarations of
// every module go into one table of the script engine and must all fit
// together (a name two units declare alike, such as the player options the
// console remotes share, must not stop every script of the station); the
// MambaNet and DHD remotes each keep their own communication modes.
#include <gtest/gtest.h>

#include "ProgramModuleClasses.h"
#include "modules/MambaNet/MambaNetRemote.h"
#include "modules/Scripting/ScriptApi.h"
#include "platform/script/Engine.h"

namespace skarvel::test {

// The DHD remotes' modes, from a file of their own (their header and the
// MambaNet remote's both name cmTCP).
std::vector<std::string> DHDCommunicationModeKeys();

namespace {

TEST(ProgramScriptDeclarations, EveryModulesUnitsFitInOneTable) {
  TModuleClassListScope modules{ProgramModuleClasses()};
  std::shared_ptr<const script::TScriptImports> imports;
  ASSERT_NO_THROW(imports = ScriptApiImports());
  ASSERT_NE(imports, nullptr);
  for (const char* type : {"TAxiaPlayerOption", "TAirencePlayerOption", "TAirlitePlayerOption", "TAirenceCartwallButtons",
                           "TAirliteCartwallButtons", "TAirliteModelConfig", "TCommunicationMode"})
    EXPECT_NE(imports->Table().FindType(script::Lower(type)), nullptr) << type;
}

TEST(ProgramEnumerations, TheMambaNetAndDHDRemotesKeepTheirOwnCommunicationModes) {
  std::vector<std::string> mambanet;
  for (int m = 0; m < TEnum<TCommunicationMode>::Count(); ++m)
    mambanet.push_back(TEnum<TCommunicationMode>::ToKey(static_cast<TCommunicationMode>(m)));
  EXPECT_EQ(mambanet, (std::vector<std::string>{"TCP", "UDP", "Ethernet"}));
  EXPECT_EQ(TEnum<TCommunicationMode>::FromKey("Ethernet", cmTCP), cmEthernet);
  EXPECT_EQ(DHDCommunicationModeKeys(), (std::vector<std::string>{"Serial", "TCP"}));
}

}  // namespace
}  // namespace skarvel::test
