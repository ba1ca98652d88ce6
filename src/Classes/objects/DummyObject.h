#pragma once
// A placeholder object: where the registered classes of a key are listed as a
// menu, the class "DummyObject" stands for a separator.
#include "Classes/objects/ClassConfig.h"
#include "Classes/objects/InstanceObject.h"

namespace skarvel {

class IDummyObject : public virtual IInterface {
public:
  static constexpr TGUID IID = "{DE6BE8ED-B7A5-4AAC-B70B-EC2B52845083}"_guid;
};

class TDummyObject : public TInstanceObject, public virtual IDummyObject {
  SKARVEL_CLASS(TDummyObject, TInstanceObject)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("DummyObject"); }
  using TInstanceObject::TInstanceObject;
};

}  // namespace skarvel
