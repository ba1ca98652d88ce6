#pragma once
// What the last load of an item from its stored form could not take. Loading
// never stops at a bad part: unknown elements are skipped and malformed values
// load their defaults; this says which parts those were.
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/Guid.h"
#include "Classes/core/Interface.h"

namespace skarvel {

class IPlaylistItemLoadReport : public virtual IInterface {
 public:
  static constexpr TGUID IID = "{5B0E3C71-2A4D-4F6B-9C8E-7D1A6B2F4E90}"_guid;
  ~IPlaylistItemLoadReport() override;
  // One line per bad part, in the order met, for example
  // "Duration": malformed value "abc". Empty after a clean load.
  virtual std::vector<std::string> GetLoadProblems() = 0;
};
using IPlaylistItemLoadReportPtr = std::shared_ptr<IPlaylistItemLoadReport>;

}  // namespace skarvel
