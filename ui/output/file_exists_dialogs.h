#pragma once
// The two small questions every output asks when a target name cannot be used as it is: the file-exists
// dialog (replace, skip, resume or rename, once or for all later collisions, or cancel; it proposes a free
// name) and the rename dialog (a new name for one that holds characters file names may not hold, with the
// choice to replace such characters from now on). The dialogs only ask; the callers apply the answers.
#include <QDialog>
#include <string>

#include "output/save_to_folder.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class TfFileExists : public QDialog {
  Q_OBJECT
 public:
  explicit TfFileExists(QWidget* parent = nullptr);

  // Fills the dialog: the colliding name, its folder (trailing separators dropped, the root kept), the
  // proposed name, and which of the replace and resume buttons are offered (hidden ones narrow the dialog).
  void SetInfo(const std::string& name, const std::string& path, const std::string& newName, bool canReplace,
               bool canResume);
  // The folder as shown: trailing "/" removed except for the root itself.
  static std::string FolderText(const std::string& path);

  TRenameResult FRenameResult = TRenameResult::rrSkip;
  int FWidth = 524;

  QLabel* lblName = nullptr;
  QLabel* lblPath = nullptr;
  QLabel* imgLogo = nullptr;
  QLineEdit* edNewFileName = nullptr;
  QWidget* pnButtons = nullptr;
  QWidget* pnReplace = nullptr;
  QWidget* pnSkip = nullptr;
  QWidget* pnRename = nullptr;
  QWidget* pnResume = nullptr;
  QPushButton* btnReplace = nullptr;
  QPushButton* btnReplaceAll = nullptr;
  QPushButton* btnSkip = nullptr;
  QPushButton* btnSkipAll = nullptr;
  QPushButton* btnRename = nullptr;
  QPushButton* btnRenameAll = nullptr;
  QPushButton* btnResume = nullptr;
  QPushButton* btnResumeAll = nullptr;
  QPushButton* btnCancel = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Answer(TRenameResult result);
  void btnRenameClick();
};

class TfRename : public QDialog {
  Q_OBJECT
 public:
  explicit TfRename(QWidget* parent = nullptr);

  bool FIsFolder = false;

  QLabel* lblOldFileName = nullptr;
  QLabel* lblNewFileName = nullptr;
  QLineEdit* edOldFileName = nullptr;
  QLineEdit* edNewFileName = nullptr;
  QCheckBox* cbReplaceSymbols = nullptr;
  QLineEdit* edUnknownSymbols = nullptr;
  QPushButton* btnSkip = nullptr;
  QPushButton* btnSkipAll = nullptr;
  QPushButton* btnRename = nullptr;

  void btnRenameClick();
  // The close box answers 2.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;  // Escape answers Skip
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Shows the file-exists dialog modally. On return `renameResult` holds the button pressed (rrSkip when the
// window was closed otherwise, rrCancel on Escape) and `resultName` the trimmed text of the name field.
// Any error leaves both as they were.
void ShowFileExists(const std::string& name, const std::string& path, const std::string& newName, bool canReplace,
                    bool canResume, TRenameResult& renameResult, std::string& resultName);
// Shows the rename dialog for `fileName`: 1 Rename, 7 Skip (also Escape), 13 Skip All, 2 closed by its
// close box. `fileName` always receives the text of the new-name field.
int ShowRename(bool isFolder, std::string& fileName);

// Installs both dialogs as the questions the save, ZIP and upload roads ask.
void InstallRecoveryDialogs();
