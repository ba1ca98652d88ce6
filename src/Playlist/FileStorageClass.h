#pragma once
// The factory class of a playlist importer or exporter: besides the class
// itself it answers for the file types the class reads or writes.
#include <memory>
#include <string>
#include <vector>

#include "Classes/objects/ClassConfig.h"
#include "Classes/lists/StringsInterface.h"

namespace skarvel {

class IFileStorageClass : public virtual IFactoryClass {
public:
  static constexpr TGUID IID = "{FCB6EDF8-98A7-4556-B005-F2F313C1B108}"_guid;
  // The extension without its dot.
  virtual bool SupportsExtension(const std::string& iExtension) = 0;
  virtual IStringsPtr GetFileFilter() = 0;
  // A new list of the extensions without dots.
  virtual IStringsPtr GetExtensions() = 0;
  virtual std::string GetDefaultExtension() = 0;
};
using IFileStorageClassPtr = std::shared_ptr<IFileStorageClass>;

// The factory class of an importer or exporter described with SKARVEL_CLASS
// (its class ID and description), with the file extensions it answers for
// (without dots; the first is the default).
class TFileStorageClassAdapter final : public TBaseFactoryClassAdapter, public virtual IFileStorageClass {
public:
  TFileStorageClassAdapter(const TClassInfo& iClass, std::vector<std::string> iExtensions);
  void InitializeClass(IInstanceData&) override {}
  std::shared_ptr<IInterface> CreateInstance(IInstanceData& iInstance) override;
  bool SupportsExtension(const std::string& iExtension) override;
  // "Description (*.ext)=*.ext" per extension.
  IStringsPtr GetFileFilter() override;
  IStringsPtr GetExtensions() override;
  std::string GetDefaultExtension() override;

private:
  const TClassInfo& fClass;
  std::vector<std::string> fExtensions;
};

template <class T>
IFactoryClassPtr MakeFileStorageClass(std::vector<std::string> iExtensions) {
  return std::make_shared<TFileStorageClassAdapter>(T::StaticClassInfo(), std::move(iExtensions));
}

// Playlist importer classes are registered under this interface GUID.
inline constexpr TGUID PLAYLIST_IMPORTER_GUID = "{1136BC59-4818-45FC-8081-BB6BBC121E17}"_guid;

}  // namespace skarvel
