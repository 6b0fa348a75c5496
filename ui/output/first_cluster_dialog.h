#pragma once
// "Beginning of file": for a deleted FAT32 file with several candidate first clusters the user picks the
// right one by looking at the first bytes each candidate gives, as hexadecimal and as text, or asks to save
// every candidate. The state of its don't-show box and its last answer live in save_to_folder.h, since the
// save walk resets them.
#include <QDialog>
#include <cstdint>

#include "engine/core/files.h"
#include "foundation/buffers.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;

class TfChangeFirstCluster : public QDialog {
  Q_OBJECT
 public:
  explicit TfChangeFirstCluster(QWidget* parent = nullptr);

  // Lists the candidates of `file` (12 upper-case hexadecimal digits each) and shows the selected one.
  void FillClusters(TFileInfo& file, bool canChangePreview);
  // Shows the data of the selected candidate and makes it the file's first cluster.
  void lbClustersClick();
  // Number of data rows (8 bytes each, at least 1).
  int RowCount() const;
  // The two columns of row `row`: hexadecimal bytes and their characters ("." outside 32..126).
  static QString HexText(const TByteDynArray& data, int row);
  static QString CharText(const TByteDynArray& data, int row);

  TByteDynArray FFileData;
  TFileInfo* FFile = nullptr;
  bool FCanChangePreview = false;
  bool filling = false;  // the list's tag: true while it is filled

  QListWidget* lbClusters = nullptr;
  QTableWidget* dgData = nullptr;
  QLabel* lblFileBeginning = nullptr;
  QLabel* lblFileContent = nullptr;
  QCheckBox* cbDontShow = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;
  QPushButton* btnSaveAll = nullptr;
  QPushButton* btnHelp = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;
};

// Asks which candidate first cluster `file` starts at: 1 OK (the candidate now set in `file`), 2 Cancel or
// closed, 14 save every candidate. A file with at most one candidate, or a run whose don't-show box is on
// (when `dontShowSensitive`), returns the last answer without asking.
int ShowChangeFirstCluster(TFileInfo& file, bool dontShowSensitive, bool canChangePreview);

// Makes the chooser the FAT reader's first-cluster hook.
void InstallFirstClusterChooser();
