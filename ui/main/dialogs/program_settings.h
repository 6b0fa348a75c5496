#pragma once
// The Program Settings dialog `TfSettings`: six of the program's switches on three tabs, and the file
// manager's "Recover deleted files" command for disk images, which it adds or removes. The switches change
// the settings in memory; they reach Settings.ini when the main window saves all settings.
#include <QDialog>
#include <functional>

class QCheckBox;
class QPushButton;
class QTabWidget;
class QWidget;

// The file manager's command as the dialog sees it; tests replace the entries. The defaults use the
// program folder's templates and this user's applications folder.
struct TContextMenuIntegration {
  std::function<bool()> Available;          // the templates are in the program folder
  std::function<bool()> IsRegistered;
  std::function<void(bool add)> Register;   // adds (true) or removes (false); failures are silent
};
TContextMenuIntegration& ContextMenuIntegration();
// The defaults, as the program installs them.
TContextMenuIntegration DefaultContextMenuIntegration();

// What the dialog asks of the main window: repaint the file list after the colour switch changed.
struct TSettingsHost {
  std::function<void()> RepaintFileList;
};
TSettingsHost& SettingsHost();

class TfSettings : public QDialog {
  Q_OBJECT
 public:
  explicit TfSettings(QWidget* parent = nullptr);

  void ApplyTexts();
  bool Result() const { return FResult; }

  QTabWidget* pcMain = nullptr;
  QWidget* tsMain = nullptr;
  QWidget* tsMaster = nullptr;
  QWidget* tsPreview = nullptr;
  QCheckBox* cbDontAskOnClose = nullptr;
  QCheckBox* cbEncryptedInColor = nullptr;
  QCheckBox* cbContextMenu = nullptr;
  QCheckBox* cbMasterShowOnStartup = nullptr;
  QCheckBox* cbMasterRemember = nullptr;
  QCheckBox* cbMasterAutoclose = nullptr;
  QCheckBox* cbPreviewHex = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;

  void btnOkClick();
  void btnCancelClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void TransferSettings(bool toForm);
  void UpdateContextMenuBox();

  bool FResult = false;
  bool FEncryptedInColor = false;
  bool FContextMenu = false;
  bool FContextMenuAvailable = false;
};

// Shows the dialog modally where it was last closed during this run; true when Ok was pressed.
bool ShowSettings();
