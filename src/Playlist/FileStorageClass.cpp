/*
 * Lets a playlist importer or exporter class be found and created through the class factory, and
 * answers for its file types from one extension list fixed at construction. That list serves the
 * extension test, the file dialog filter, the extension list and the default, so its order and
 * spelling matter to all four.
 */
#include "Playlist/FileStorageClass.h"

#include <algorithm>

#include "Classes/core/Exceptions.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/Tools.h"

namespace skarvel {

TFileStorageClassAdapter::TFileStorageClassAdapter(const TClassInfo& iClass, std::vector<std::string> iExtensions)
    : TBaseFactoryClassAdapter(GetClassConfig(iClass)), fClass(iClass), fExtensions(std::move(iExtensions)) {}

std::shared_ptr<IInterface> TFileStorageClassAdapter::CreateInstance(IInstanceData& iInstance) {
  // A class described without a creation function can still be listed, but asking for an instance
  // throws.
  if (!fClass.Create) throw EAssertionFailed(std::string("Class ") + fClass.ClassName + " cannot be created");
  return fClass.Create(iInstance);
}

bool TFileStorageClassAdapter::SupportsExtension(const std::string& iExtension) {
  // Only the queried extension is lowered: "XML" finds "xml", but an entry registered as "XML" is
  // never found.
  const std::string lower = LowerCaseASCII(iExtension);
  return std::find(fExtensions.begin(), fExtensions.end(), lower) != fExtensions.end();
}

IStringsPtr TFileStorageClassAdapter::GetFileFilter() {
  auto result = TStringsAdapter::Create();
  for (const std::string& ext : fExtensions) result->Add(GetClassDescription() + " (*." + ext + ")=*." + ext);
  return result;
}

IStringsPtr TFileStorageClassAdapter::GetExtensions() {
  auto result = TStringsAdapter::Create();
  for (const std::string& ext : fExtensions) result->Add(ext);
  return result;
}

std::string TFileStorageClassAdapter::GetDefaultExtension() {
  // An empty list gives an empty string.
  return fExtensions.empty() ? std::string() : fExtensions[0];
}

}  // namespace skarvel
