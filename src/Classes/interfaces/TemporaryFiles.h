#pragma once
// Names for the instance's temporary files.
#include <memory>
#include <string>

#include "Classes/core/Interface.h"

namespace skarvel {

class ITemporaryFiles : public virtual IInterface {
public:
  static constexpr TGUID IID = "{E38DFC2E-2CC8-43E5-BF01-2CBCE2897E43}"_guid;
  // A new name in the temporary folder: "Skarvel-" + a braced new GUID + iExtension (with its dot).
  virtual std::string GetTempFilename(const std::string& iExtension) = 0;
};
using ITemporaryFilesPtr = std::shared_ptr<ITemporaryFiles>;

class TTemporaryFiles final : public ITemporaryFiles {
public:
  explicit TTemporaryFiles(std::string iFolder);
  // In the system's temporary folder; std::filesystem's error when there is none.
  TTemporaryFiles();
  std::string GetTempFilename(const std::string& iExtension) override;

private:
  std::string fFolder;  // ends with a separator
};

}  // namespace skarvel
