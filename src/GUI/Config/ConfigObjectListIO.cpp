/*
 * Carries configuration object lists to and from numbered INI sections. Export prints each
 * object's value lines under its header; import gathers the sections as value lists and has an
 * empty list made by the target build the objects before they are appended.
 */
#include "GUI/Config/ConfigObjectListIO.h"

#include "Classes/objects/ConfigValues.h"
#include "Classes/text/IniFile.h"
#include "Classes/text/Tools.h"

namespace skarvel {

void ExportConfigObjects(IConfigObjectList& iObjects, const std::string& iFileName) {
  const IConfigValuesListPtr config = iObjects.GetConfig();
  const std::string prefix = iObjects.GetSectionPrefix();
  std::string text;
  for (int i = 0; i < config->GetCount(); ++i) {
    text += "[" + prefix + std::to_string(i) + "]\n";
    const IConfigValuesPtr values = config->GetItem(i);
    for (int line = 0; line < values->GetCount(); ++line) text += values->GetItem(line) + "\n";
  }
  SaveBytesToFileAtomic(iFileName, text);
}

int ImportConfigObjects(IConfigObjectList& iList, const std::string& iFileName) {
  // The objects are built in a separate list, so iList changes only at the final Append.
  auto imported = std::dynamic_pointer_cast<IConfigObjectList>(iList.CreateEmpty());
  if (!imported) return 0;
  const std::string prefix = imported->GetSectionPrefix();
  TIniFile file;
  file.LoadFromFile(iFileName);
  IConfigValuesListPtr sections = TConfigStringListList::Create();
  for (int i = 0;; ++i) {
    const std::string section = prefix + std::to_string(i);
    // With sections 0, 1 and 3 in the file the loop ends at 2, and 3 is not read.
    if (!file.SectionExists(section)) break;
    auto values = TConfigStringList::Create();
    for (const auto& value : file.ReadSectionValues(section)) values->AddValue(value.Name, value.Value);
    sections->Add(values);
  }
  imported->SetConfig(sections);
  const int count = imported->GetCount();
  iList.Append(imported, true);
  return count;
}

}  // namespace skarvel
