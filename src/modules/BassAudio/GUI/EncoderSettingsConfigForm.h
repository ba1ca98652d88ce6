#pragma once
// The dialog of an output file format: format, bit rate, stereo mode, extra
// encoder options, extension and MIME type. The bit rate means something to
// the lossy formats only; the options also to the custom command line.
#include "GUI/Config/BaseConfigForm.h"
#include "modules/BassAudio/EncoderSettings.h"

class QComboBox;
class QLineEdit;

namespace skarvel {

class TBassFileEncoderSettingsConfigForm : public TBaseConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBassFileEncoderSettingsConfigForm, TBaseConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IBassFileEncoderSettings>(); }
  TBassFileEncoderSettingsConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  QComboBox* AudioFormatBox() const { return fAudioFormat; }
  QComboBox* BitrateBox() const { return fBitrate; }
  QComboBox* ModeBox() const { return fMode; }
  QLineEdit* EncoderOptionsEdit() const { return fEncoderOptions; }
  QLineEdit* FileExtensionEdit() const { return fFileExtension; }
  QLineEdit* MimeTypeEdit() const { return fMimeType; }

protected:
  void AfterLoad() override;

private:
  void FormatChanged();

  QComboBox* fAudioFormat;
  QComboBox* fBitrate;
  QComboBox* fMode;
  QLineEdit* fEncoderOptions;
  QLineEdit* fFileExtension;
  QLineEdit* fMimeType;
};

}  // namespace skarvel
