#include "modules/DBImporter/DBImporterFolder.h"

#include "Classes/objects/ConfigValues.h"
#include "Classes/objects/InstanceObject.h"

namespace skarvel {

namespace {
constexpr const char* DBImporterSettingsKey = "ImportSettings";
}

TDBImporterFolder::TDBImporterFolder(IInstanceData& iInstance)
    : TConfigObject(iInstance), fImportSettings(CreateInstanceObject<TDBImportSettings>(iInstance)) {}

IConfigValuesPtr TDBImporterFolder::DoGetConfig() {
  IConfigValuesPtr values = TConfigObject::DoGetConfig();
  IConfigValuesPtr settings = fImportSettings->GetConfig();
  auto defaults = CreateInstanceObject<TDBImportSettings>(Instance());
  if (settings->AsStrings()->GetText() != defaults->GetConfig()->AsStrings()->GetText())
    values->WriteValues(DBImporterSettingsKey, settings);
  return values;
}

void TDBImporterFolder::DoSetConfig(const IConfigValuesPtr& iValues) {
  TConfigObject::DoSetConfig(iValues);
  // A configuration without the sub-object means the defaults.
  auto settings = CreateInstanceObject<TDBImportSettings>(Instance());
  settings->SetConfig(iValues->ReadValues(DBImporterSettingsKey));
  fImportSettings->SetConfig(settings->GetConfig());
}

}  // namespace skarvel
