#pragma once
// The Mount Image wizard: the user picks raw sector images in a file dialog, or a virtual machine's folder
// whose disk files are then listed grouped by disk with their snapshot chains, each chain ticked at its
// latest state. It returns the chosen file names and mounts nothing itself: the main window's Mount Image
// command hands them to the engine. Listing a machine folder also makes its files the virtual-disk layer's
// current mount set, which the mounting relies on for each file's kind and parents.
#include <QDialog>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "engine/virtual/vm.h"

class QLabel;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QToolButton;
class QTreeWidget;

// One row of the file list: a file of the listed set, a disk's bold header, or the empty separator between
// two disks. Headers and separators carry -1.
struct TMountListRow {
  int FileIndex = -1;
  std::string Caption;   // the file's name, the disk's name, or empty
  std::string Snapshot;  // the snapshot column of a file row
  bool Checked = false;  // a file on which no other is based
  bool operator==(const TMountListRow&) const = default;
};

// The rows for the listed files: for every base disk in list order (a separator before all but the first),
// its header, its row and then, depth first, the rows of the files based on it. A file whose parent chain
// never reaches a base disk (a loop, a number out of range) is not listed.
std::vector<TMountListRow> MountListRows(const TVMMountFiles& files);

// What Up (step -1) or Down (step 1) does in the list whose rows carry these numbers, from row `current`:
// the row to select when the neighbour is a header or separator (the nearest file row beyond them),
// kMountKeyConsumed when no file row lies beyond them, kMountKeyDefault when the key works normally.
inline constexpr int kMountKeyDefault = -2;
inline constexpr int kMountKeyConsumed = -1;
int MountListKeyTarget(const std::vector<int>& rowFiles, int current, int step);

// The folder both dialogs open in: the stored folder, or the home folder for the stored default "C:\",
// anything not absolute, and a folder that no longer exists.
std::string MountImageStartFolder(const std::string& stored, const std::string& home);

class TfMountImage : public QDialog {
  Q_OBJECT

 public:
  explicit TfMountImage(QWidget* parent = nullptr);

  int ActivePage() const { return FActivePage; }
  const std::vector<std::string>& Result() const { return FResult; }
  const TVMMountFiles& VMFiles() const { return FVMFiles; }

  void btnNextClick();
  void btnBackClick();
  void SelectAllClick();
  void ClearAllClick();

  // The outside world, replaced by tests: the machine folder listing, the folder chooser, the multi-file
  // open dialog (the start folder and the filter; the chosen files in the dialog's order) and the message
  // for a folder without disk files.
  std::function<TVMMountFiles(const std::string& folder, TVMType product)> OnGetFiles;
  std::function<QString(const QString& caption, const QString& startFolder)> OnBrowseForFolder;
  std::function<QStringList(const QString& startFolder, const QString& filter)> OnOpenFiles;
  std::function<void(const QString& text)> OnNoFilesMessage;

  QLabel* lblHeading = nullptr;
  QLabel* lblComments = nullptr;
  QLabel* imgLogo = nullptr;
  QStackedWidget* pcMain = nullptr;
  QRadioButton* rbRAW = nullptr;
  QLabel* lblVirtualMachines = nullptr;
  QRadioButton* rbVMware = nullptr;
  QRadioButton* rbVirtualBox = nullptr;
  QRadioButton* rbHyperV = nullptr;
  QRadioButton* rbParallels = nullptr;
  QRadioButton* rbQemu = nullptr;
  QRadioButton* rbKVM = nullptr;
  QRadioButton* rbvSphere = nullptr;
  QRadioButton* rbXenServer = nullptr;
  QRadioButton* rbProxmox = nullptr;
  QTreeWidget* lvVM = nullptr;
  QToolButton* sbtnVMSelectAll = nullptr;
  QToolButton* sbtnVMClearAll = nullptr;
  QPushButton* btnBack = nullptr;
  QPushButton* btnNext = nullptr;
  QPushButton* btnCancel = nullptr;

  // The file filter of the raw image dialog.
  static QString RawImageFilter();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateChoicePage(QWidget* sheet);
  void CreateFilesPage(QWidget* sheet);
  void ApplyTexts();
  void SetPage(int page);
  void UpdateButtons();
  void VMFolderStep(TVMType product);
  void RawImageStep();
  bool FillList();
  std::vector<int> RowFiles() const;

  int FActivePage = -1;
  bool FUpdating = false;
  TVMMountFiles FVMFiles;
  std::vector<std::string> FResult;
};

// Opens the wizard modally; the chosen file names, empty on Cancel, on failure and while one is open.
std::vector<std::string> ShowMountImage();
// The open wizard, nullptr when none (tests drive it through this).
TfMountImage* MountImageWizard();
