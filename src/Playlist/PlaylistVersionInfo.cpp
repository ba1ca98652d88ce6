/*
 * Ties the record's four stored names to their members and empties all of them on a clear.
 */
#include "Playlist/PlaylistVersionInfo.h"

namespace skarvel {

void TPlaylistVersionInfo::DescribeClass(TClassDescription& d) {
  d.ClassID("PlaylistVersionInfo").XMLNodeName("VersionInfo");
  TFieldDeclarer<TPlaylistVersionInfo> f(d);
  f.String("Version", &TPlaylistVersionInfo::fVersion);
  f.String("EditUser", &TPlaylistVersionInfo::fEditUser);
  f.String("EditComputer", &TPlaylistVersionInfo::fEditComputer);
  f.DateTime("EditTime", &TPlaylistVersionInfo::fEditTime, 0);
}

// Uses WriteField as the setters do, so clearing a field takes the same path as an ordinary
// change.
void TPlaylistVersionInfo::DoClear() {
  TSerializableObject::DoClear();
  WriteField(fVersion, std::string());
  WriteField(fEditUser, std::string());
  WriteField(fEditComputer, std::string());
  WriteField(fEditTime, TDateTime(0));
}

}  // namespace skarvel
