#pragma once
// The interfaces of cue data: markers at positions of a piece of audio that
// carry a meaning beyond the fixed cue positions (track starts, actions,
// warnings), and the list that holds them for one item or source.
#include <memory>
#include <string>

#include "Classes/lists/SerializableList.h"
#include "Classes/lists/StringsInterface.h"
#include "Playlist/PlaylistTypes.h"

namespace skarvel {

class ICueDataItem : public virtual ISerializable {
 public:
  static constexpr TGUID IID = "{68780D0C-D7C8-45BA-9C6B-02EE35C7332B}"_guid;
  ~ICueDataItem() override;
  // The class description of the kind ("Track Marker", ...).
  virtual std::string GetDescription() = 0;
  // Seconds from the start of the audio.
  virtual TTimeValue GetPosition() = 0;
  virtual void SetPosition(TTimeValue iValue) = 0;
  // A short text of the marker's own data, shown beside its description.
  virtual std::string GetParameters() = 0;
};
using ICueDataItemPtr = std::shared_ptr<ICueDataItem>;

// Marks the kinds that the user may add by hand; the factory lists them under this GUID.
class IAddableCueDataItem : public virtual ICueDataItem {
 public:
  static constexpr TGUID IID = "{D297E19B-096C-43EC-86E7-F8011FFA131E}"_guid;
  ~IAddableCueDataItem() override;
};
using IAddableCueDataItemPtr = std::shared_ptr<IAddableCueDataItem>;

// A new track starts at the marker's position inside a longer recording.
class ITrackCueDataItem : public virtual ICueDataItem {
 public:
  ~ITrackCueDataItem() override;
  virtual std::string GetTitle() = 0;
  virtual void SetTitle(const std::string& iValue) = 0;
  virtual std::string GetArtist() = 0;
  virtual void SetArtist(const std::string& iValue) = 0;
  virtual std::string GetFilename() = 0;
  virtual void SetFilename(const std::string& iValue) = 0;
  virtual std::string GetDatabaseID() = 0;
  virtual void SetDatabaseID(const std::string& iValue) = 0;
  // A copy: editing it leaves the marker unchanged.
  virtual IStringsPtr GetAttributes() = 0;
  // Copies the lines; always reported as a change.
  virtual void SetAttributes(const IStringsPtr& iValue) = 0;
  virtual TPlaylistItemType GetItemType() = 0;
  virtual void SetItemType(TPlaylistItemType iValue) = 0;
};
using ITrackCueDataItemPtr = std::shared_ptr<ITrackCueDataItem>;

class ICueDataEnumerator : public virtual IInterface {
 public:
  ~ICueDataEnumerator() override;
  virtual ICueDataItemPtr GetCurrent() = 0;
  virtual bool MoveNext() = 0;
};
using ICueDataEnumeratorPtr = std::shared_ptr<ICueDataEnumerator>;

class ICueData : public virtual ISerializableList {
 public:
  static constexpr TGUID IID = "{B780B786-D885-44FB-B7A6-FCCDC6CD3967}"_guid;
  ~ICueData() override;
  // Raises EArgumentOutOfRange for an index outside the list.
  virtual ICueDataItemPtr GetItem(int iIndex) = 0;
  // Replace the content by the markers of a cue sheet, or of a marker list
  // exported by an outside audio editor.
  virtual void LoadFromCueSheet(const std::string& iFilename) = 0;
  virtual void LoadFromAuditionCSV(const std::string& iFilename) = 0;
  virtual ICueDataEnumeratorPtr GetEnumerator() = 0;
};
using ICueDataPtr = std::shared_ptr<ICueData>;

}  // namespace skarvel
