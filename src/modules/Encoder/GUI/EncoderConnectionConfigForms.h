/*
 * Declares Qt dialogs for editing encoder connection objects. A form is built over an object
 * passed to its constructor; DoLoad and DoSave then carry values between that object and the
 * widgets, with further overrides in the layers that need them. Widgets are created once per form,
 * kept as plain pointers and handed out through const getters, so outside code can read and
 * operate them. Values that no single widget can hold, such as item type sets, bitrate tables and
 * a working copy of file settings, live in the form itself.
 */
#pragma once
// The settings dialogs of the encoder's connections, in the layers of the
// connection classes: every connection (regions, sound processing, caption,
// sample rate, bus), the encoder-program connections (server, stream format,
// metadata), the streaming servers (credentials, timing, title updates); the
// Shoutcast, Icecast and built-in server dialogs add one field each. The
// aircheck file and the local device have dialogs of their own on the base.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GUI/Framework/CheckList.h"
#include "GUI/Config/BaseConfigForm.h"
#include "Playlist/PlaylistTypes.h"
#include "modules/Encoder/AdvancedIcy.h"
#include "modules/Encoder/api/EncoderInterfaces.h"

// Forward declarations are enough because the header only stores and returns pointers to these
// widgets. Code that calls a method on one of them has to include its Qt header itself.
class QCheckBox;
class QFormLayout;
class QVBoxLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;

namespace skarvel {

// These stay incomplete here too: they appear only behind a pointer, a reference or a shared_ptr,
// whose deleter is fixed when the settings object is created rather than where the form is
// destroyed.
class TBassDSPPluginsConfigPageForm;
class TBassFileEncoderSettings;
class TSelectItemsForm;

class TBaseEncoderConnectionConfigForm : public TBaseConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseEncoderConnectionConfigForm, TBaseConfigForm)

public:
  // Static, so a derived form hides this function instead of overriding it. A derived form without
  // its own DescribeForm would inherit this one and claim every IEncoderConnection, not just its
  // own kind.
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IEncoderConnection>(); }
  TBaseEncoderConnectionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  ~TBaseEncoderConnectionConfigForm() override;

  QTabWidget* Pages() const { return fPages; }
  QListWidget* Regions() const { return fRegions; }
  QWidget* RegionsPage() const { return fRegionsPage; }
  QLineEdit* CustomCaption() const { return fCustomCaption; }
  // A line edit yields text, so a number has to be parsed from it, and the text may be empty. The
  // spin boxes further down already yield an int within their range.
  QLineEdit* Samplerate() const { return fSamplerate; }
  QComboBox* Bus() const { return fBus; }
  TBassDSPPluginsConfigPageForm* DSPPage() const { return fPluginsConfigPage; }

protected:
  // A page of the kind's own, in front of the shared pages.
  QWidget* AddOwnPage(const std::string& iCaption);
  // Casts anew on each call and shares ownership of the result. The pointer is null if Object() is
  // empty or does not implement IEncoderConnection, so the supported type declared in DescribeForm
  // is what makes it usable.
  IEncoderConnectionPtr Connection() const { return std::dynamic_pointer_cast<IEncoderConnection>(Object()); }
  IBassStreamingEncoderPtr Encoder() const { return fEncoder; }
  // A virtual call runs only the most derived override. An override that also wants the shared
  // pages filled or stored must therefore call its parent's version itself; the same holds for
  // DoSave at every layer.
  void DoLoad() override;
  void DoSave() override;

private:
  IBassStreamingEncoderPtr fEncoder;
  // The widget pointers without an initializer are indeterminate until the constructor sets them,
  // so nothing may read them through a getter before that.
  QTabWidget* fPages;
  int fOwnPages = 0;
  QWidget* fRegionsPage;
  QListWidget* fRegions;
  QWidget* fSoundPage;
  // Starts as null, so DSPPage() returns null for as long as no plug-in page has been assigned.
  TBassDSPPluginsConfigPageForm* fPluginsConfigPage = nullptr;
  QLineEdit* fCustomCaption;
  QLineEdit* fSamplerate;
  QComboBox* fBus;
};

class TBaseBassEncEncoderConnectionConfigForm : public TBaseEncoderConnectionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseBassEncEncoderConnectionConfigForm, TBaseEncoderConnectionConfigForm)

public:
  // Narrower than the base: the object must implement IBassEncEncoderConnection, which the server,
  // format and metadata widgets of this layer rely on.
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IBassEncEncoderConnection>(); }
  TBaseBassEncEncoderConnectionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                          void* iData);

  QWidget* ServerPage() const { return fServerPage; }
  QWidget* MetadataPage() const { return fMetadataPage; }
  QLineEdit* Hostname() const { return fHostname; }
  QLabel* HostnameLabel() const { return fHostnameLabel; }
  QLineEdit* Port() const { return fPort; }
  QComboBox* Format() const { return fFormat; }
  QLineEdit* MimeType() const { return fMimeType; }
  QComboBox* Bitrate() const { return fBitrate; }
  QComboBox* Mode() const { return fMode; }
  QCheckBox* CountListeners() const { return fCountListeners; }
  QLineEdit* MetadataEdit(const std::string& iKey) const;

protected:
  void DoLoad() override;
  void DoSave() override;
  // Rows of the server groups that the streaming-server dialogs fill.
  QFormLayout* ConnectionRows() const { return fConnectionRows; }
  QFormLayout* SettingsRows() const { return fSettingsRows; }
  QFormLayout* MetadataRows() const { return fMetadataRows; }
  QVBoxLayout* MetadataLayout() const { return fMetadataLayout; }
  QWidget* ListenerRow() const { return fListenerRow; }

private:
  // An ordinary member, not in a slots section, so a string-based SLOT() connection would not find
  // it. Connect it by member pointer or through a lambda.
  void FormatChanged();

  QWidget* fServerPage;
  QWidget* fMetadataPage;
  QFormLayout* fConnectionRows;
  QFormLayout* fSettingsRows;
  QFormLayout* fMetadataRows;
  QVBoxLayout* fMetadataLayout;
  QWidget* fListenerRow;
  QLabel* fHostnameLabel;
  QLineEdit* fHostname;
  QLineEdit* fPort;
  QComboBox* fFormat;
  QLineEdit* fMimeType;
  QComboBox* fBitrate;
  QComboBox* fMode;
  QLineEdit* fEncoderOptions;
  QCheckBox* fCountListeners;
  // Pairs of metadata key and its edit field. A vector keeps the order in which they were added,
  // but it does not reject a duplicate key, so keys have to be kept unique where the pairs are
  // added.
  std::vector<std::pair<std::string, QLineEdit*>> fMetadata;
  std::vector<TBassStreamingFormat> fOfferedFormats;
  // The start value must not be -1, because QComboBox::currentIndex() returns -1 when nothing is
  // selected. Compared with -2, that -1 does not match, so an empty selection is not mistaken for
  // the custom format before the real index is set.
  int fCustomFormatIndex = -2;
};

// The common layer of the Shoutcast and Icecast dialogs. The GUI module registers those two and
// not this class, so a change here reaches both.
class TBaseShoutcastEncoderConnectionConfigForm : public TBaseBassEncEncoderConnectionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseShoutcastEncoderConnectionConfigForm, TBaseBassEncEncoderConnectionConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d);
  TBaseShoutcastEncoderConnectionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                            void* iData);

  // Runs the item-type choice; tests answer it in place of the user.
  static std::function<bool(TSelectItemsForm&)>& SelectItemsRunner();

  QLineEdit* Password() const { return fPassword; }
  QLineEdit* User() const { return fUser; }
  QSpinBox* FetchListenersInterval() const { return fFetchListenersInterval; }
  QSpinBox* ConnectDelay() const { return fConnectDelay; }
  QSpinBox* ReconnectDelay() const { return fReconnectDelay; }
  QComboBox* Charset() const { return fCharset; }
  QPushButton* SelectItemTypesButton() const { return fSelectItemTypes; }
  // Refers to the form's own set, not to a copy. Later edits show through the reference, so copy
  // the set to compare it before and after a choice, and do not keep the reference beyond the
  // form's life.
  const TPlaylistItemTypes& EditedItemTypes() const { return fIncludeItemTypes; }
  void SelectIncludeItemTypes();

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  QLineEdit* fPassword;
  QLineEdit* fUser;
  QSpinBox* fFetchListenersInterval;
  QSpinBox* fConnectDelay;
  QSpinBox* fReconnectDelay;
  QComboBox* fCharset;
  QPushButton* fSelectItemTypes;
  // The button that opens the choice cannot hold a value, so the edited set is kept here while the
  // dialog is open.
  TPlaylistItemTypes fIncludeItemTypes;
};

// DoLoad and DoSave are inherited unchanged from the shared layer, which has no access to the
// private fStreamID.
class TShoutcastEncoderConnectionConfigForm : public TBaseShoutcastEncoderConnectionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TShoutcastEncoderConnectionConfigForm, TBaseShoutcastEncoderConnectionConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d);
  TShoutcastEncoderConnectionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QLineEdit* StreamID() const { return fStreamID; }

private:
  QLineEdit* fStreamID;
};

class TIcecastEncoderConnectionConfigForm : public TBaseShoutcastEncoderConnectionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TIcecastEncoderConnectionConfigForm, TBaseShoutcastEncoderConnectionConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d);
  TIcecastEncoderConnectionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QLineEdit* Mount() const { return fMount; }

private:
  QLineEdit* fMount;
};

// Sits directly on the encoder-program layer, so it has none of the credential, delay or charset
// widgets of the two dialogs above. It declares no widget members; its constructor can still add
// rows through the protected row getters.
class TInternalServerEncoderConnectionConfigForm : public TBaseBassEncEncoderConnectionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TInternalServerEncoderConnectionConfigForm, TBaseBassEncEncoderConnectionConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d);
  TInternalServerEncoderConnectionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                             void* iData);
};

// The aircheck file: folder, name format, split length, the file format
// (edited on a copy until OK) and the cue sheet.
class TAircheckEncoderConnectionConfigForm : public TBaseEncoderConnectionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TAircheckEncoderConnectionConfigForm, TBaseEncoderConnectionConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d);
  TAircheckEncoderConnectionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  QLineEdit* Directory() const { return fDirectory; }
  QLineEdit* FilenameFormat() const { return fFilenameFormat; }
  QSpinBox* SplitDuration() const { return fSplitDuration; }
  QLabel* EncoderFormat() const { return fEncoderFormat; }
  QCheckBox* CueSheetEnabled() const { return fCueSheetEnabled; }
  TCheckList* CueSheetItemTypes() const { return fCueSheetItemTypes; }
  // The const covers only the pointer: a caller cannot replace the settings object, but can change
  // its contents, and the form then sees those changes.
  const std::shared_ptr<TBassFileEncoderSettings>& WorkingSettings() const { return fEncoderSettings; }
  // "Change...": the file format dialog on the working copy.
  void ChangeFileFormat();

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  void SelectDirectory();
  // Empty until a settings object is assigned, so WorkingSettings() can return a null pointer
  // before that.
  std::shared_ptr<TBassFileEncoderSettings> fEncoderSettings;
  QLineEdit* fDirectory;
  QLineEdit* fFilenameFormat;
  QSpinBox* fSplitDuration;
  QLabel* fEncoderFormat;
  QCheckBox* fCueSheetEnabled;
  TCheckList* fCueSheetItemTypes;
};

// A local sound device; the encoder's own devices are never offered.
class TLocalAudioEncoderConnectionConfigForm : public TBaseEncoderConnectionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TLocalAudioEncoderConnectionConfigForm, TBaseEncoderConnectionConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d);
  TLocalAudioEncoderConnectionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                         void* iData);
  QComboBox* PlaybackDevice() const { return fPlaybackDevice; }
  // Refers to the member itself. References to single elements become invalid when the list is
  // refilled, so copy an ID that must outlive a reload.
  const std::vector<std::string>& DeviceIDs() const { return fDeviceIDs; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  QComboBox* fPlaybackDevice;
  std::vector<std::string> fDeviceIDs;
};

// The advanced-ICY server: its address and account, the bitrates sent (each
// with its stereo mode and quality) and the type name of each item type.
class TARAICYPEncoderConnectionConfigForm : public TBaseEncoderConnectionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TARAICYPEncoderConnectionConfigForm, TBaseEncoderConnectionConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IARAICYPEncoderConnection>(); }
  TARAICYPEncoderConnectionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  // The type names offered, the empty one first.
  static const std::vector<std::string>& ItemTypeNames();
  QTreeWidget* BitrateConfig() const { return fBitrates; }
  QTreeWidget* ItemTypeMapping() const { return fItemTypes; }
  // The form has no member for the boxes in the rows, only for the trees, so a box is asked for by
  // its row. Fetch it again after the tree has been refilled instead of keeping the pointer.
  QComboBox* ModeBox(int iRow) const;
  QComboBox* TypeBox(int iRow) const;
  QLineEdit* Password() const { return fPassword; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  QTreeWidget* fBitrates;
  QTreeWidget* fItemTypes;
  QLineEdit* fPassword;
  // Held by value, so the form edits its own data. The empty braces give both members defined
  // contents from construction on; without them, plain numbers inside could be indeterminate until
  // DoLoad runs.
  TARAICBitrateConfigArray fBitrateConfig{};
  TARAICItemTypeMapping fItemTypeMapping{};
};

}  // namespace skarvel
