#pragma once
// The settings dialog of the DHD REST now-playing output: the console's
// address and token, the text templates of its 500 global labels and the
// album-art upload, before the pages every output shares.
#include <functional>
#include <string>

#include "GUI/Config/LogInterfaceConfigForm.h"
#include "modules/DHD/DHDInterfaces.h"

class QCheckBox;
class QLineEdit;
class QTableWidget;
class QToolButton;

namespace skarvel {

class TDHDRestLogInterfaceConfigForm : public TBaseLogInterfaceConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TDHDRestLogInterfaceConfigForm, TBaseLogInterfaceConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IDHDRESTLogInterface>(); }
  TDHDRestLogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  // The open dialog of the default picture: the chosen file, "" for none.
  // Tests replace it; nullptr restores the system's.
  using TFileChooser = std::function<std::string(QWidget* iOwner, const std::string& iCurrent)>;
  static void SetFileChooser(TFileChooser iChooser);

  QLineEdit* HostEdit() const { return fHost; }
  QLineEdit* PortEdit() const { return fPort; }
  QLineEdit* TokenEdit() const { return fToken; }
  QCheckBox* UseSSLBox() const { return fUseSSL; }
  QTableWidget* Labels() const { return fLabels; }
  QCheckBox* AlbumArtBox() const { return fAlbumArt; }
  QLineEdit* ObjectIDEdit() const { return fObjectID; }
  QLineEdit* MaxResolutionEdit() const { return fMaxResolution; }
  QLineEdit* DefaultFileEdit() const { return fDefaultFile; }
  QToolButton* DefaultFileButton() const { return fDefaultFileButton; }

protected:
  void DoLoad() override;
  void DoSave() override;
  // The numbers must be numbers in their range; an empty field is refused
  // before anything is written.
  void DoCanSave(std::string& oMessage, QWidget*& oControl) override;

private:
  void SelectDefaultFile();

  QLineEdit* fHost;
  QLineEdit* fPort;
  QLineEdit* fToken;
  QCheckBox* fUseSSL;
  QTableWidget* fLabels;
  QCheckBox* fAlbumArt;
  QLineEdit* fObjectID;
  QLineEdit* fMaxResolution;
  QLineEdit* fDefaultFile;
  QToolButton* fDefaultFileButton;
};

}  // namespace skarvel
