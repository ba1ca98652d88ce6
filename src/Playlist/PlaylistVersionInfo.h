#pragma once
// The version record of a stored playlist: who changed it last, where and
// when, and the version the store gave it. The playout's content info and
// the database's script API hand it out alike.
#include <string>

#include "Classes/objects/SerializableObject.h"
#include "Playlist/engine/PlayerInterfaces.h"

namespace skarvel {

class TPlaylistVersionInfo : public TSerializableObject, public virtual IPlaylistVersionInfo {
  SKARVEL_CLASS(TPlaylistVersionInfo, TSerializableObject)

 public:
  static void DescribeClass(TClassDescription& d);
  using TSerializableObject::TSerializableObject;

  std::string GetVersion() override { return ReadField(fVersion); }
  void SetVersion(const std::string& iValue) override { WriteField(fVersion, iValue); }
  std::string GetEditUser() override { return ReadField(fEditUser); }
  void SetEditUser(const std::string& iValue) override { WriteField(fEditUser, iValue); }
  std::string GetEditComputer() override { return ReadField(fEditComputer); }
  void SetEditComputer(const std::string& iValue) override { WriteField(fEditComputer, iValue); }
  TDateTime GetEditTime() override { return ReadField(fEditTime); }
  void SetEditTime(TDateTime iValue) override { WriteField(fEditTime, iValue); }

 protected:
  void DoClear() override;

 private:
  std::string fVersion, fEditUser, fEditComputer;
  TDateTime fEditTime = 0;
};

}  // namespace skarvel
