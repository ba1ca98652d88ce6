#pragma once
// The instance's access-control store "auth.db" in its config folder: users
// and tokens of the HTTP servers.
#include <memory>

#include "Classes/core/Interface.h"

namespace skarvel {

class ISQLConnection;

class IAuthDatabase : public virtual IInterface {
public:
  static constexpr TGUID IID = "{4F1D7B36-82A9-4C5E-9D03-E6B2A71C84F9}"_guid;
  // A new connection to the store, owner-only, made when missing.
  virtual std::shared_ptr<ISQLConnection> GetAuthDatabaseConnection() = 0;
};
using IAuthDatabasePtr = std::shared_ptr<IAuthDatabase>;

}  // namespace skarvel
