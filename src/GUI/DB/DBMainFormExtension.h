#pragma once
// What modules add to the database manager's main form: pages beside the
// library ("Advertising", "Reports") and the entries that reach them. A
// module's windows enter an adapter under this interface; each new main form
// hands itself to every one.
#include "Classes/objects/ClassConfig.h"

namespace skarvel {

class TDBMainForm;

class IDBMainFormExtension : public virtual IFactoryClass {
 public:
  static constexpr TGUID IID = "{3B7E51C2-94A0-4D6B-8F13-2C5A9E07D4B8}"_guid;
  // Adds the module's pages and binds its entries; the form owns what it adds.
  virtual void AttachTo(TDBMainForm& ioForm) = 0;
  // Extensions attach in ascending order: a page that others link to comes first.
  virtual int AttachOrder() const { return 0; }
};

}  // namespace skarvel
