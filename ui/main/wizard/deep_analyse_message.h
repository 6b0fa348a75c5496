#pragma once
// The notice shown before a deep analysis of a drive's deep-analysis folder starts, with the chooser of
// the file types to carve. Ok stores the choice in DeepAnalyseFileTypes, which the scan then asks.
#include <QDialog>
#include <QWidget>

#include "ui/main/wizard/file_types_logic.h"

class QAction;
class QLabel;
class QMenu;
class QRadioButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QPushButton;

class TfrmMasterFileTypes : public QWidget {
 public:
  explicit TfrmMasterFileTypes(QWidget* parent = nullptr);

  void PrepareInfo();
  void PostInfo();
  void ChangeLanguage();
  bool IsFilesChosen() const;
  bool CanFileBeAdded(const std::string& ext) const;
  const TMasterFile& FileTypes() const { return FFileTypes; }

  // The tree's state, and the tick of one node as if the user had clicked its box.
  const TFileTypeTree& Tree() const { return FTree; }
  void SetNodeTicked(size_t group, int type, bool ticked);  // type -1: the group node
  void SelectAll();
  void ClearSelection();
  void InvertSelection();
  void UpdateActions();

  QRadioButton* rbAllFiles = nullptr;
  QRadioButton* rbFileTypes = nullptr;
  QTreeWidget* tvFileTypes = nullptr;
  QToolButton* sbtnSelectAll = nullptr;
  QToolButton* sbtnClearSelection = nullptr;
  QToolButton* sbtnInvertSelection = nullptr;
  QAction* actSelectAll = nullptr;
  QAction* actClearSelection = nullptr;
  QAction* actInvertSelection = nullptr;
  QMenu* pmMain = nullptr;
  QAction* miSelect = nullptr;
  QAction* miExpandAll = nullptr;
  QAction* miCollapseAll = nullptr;

 private:
  void FillTree();
  void SyncTicks();
  void ItemChanged(QTreeWidgetItem* item);
  void UpdateTreeEnabled();

  TFileTypeTree FTree;
  TMasterFile FFileTypes;
  bool FSyncing = false;
};

class TfDeepAnalyseMessage : public QDialog {
 public:
  TfDeepAnalyseMessage();
  ~TfDeepAnalyseMessage() override;

  void OkClick();

  QLabel* imgWizard = nullptr;
  QLabel* lblInfo = nullptr;
  QLabel* imgLogo = nullptr;
  QWidget* pnMain = nullptr;
  QPushButton* btnHelp = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;
  TfrmMasterFileTypes* frmMasterFileTypes = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
};

// Shows the notice modally; true when it closed with Ok. False at once while a notice is open.
bool ShowDeepAnalyseMessage();
bool IsDeepAnalyseMessageShowing();
// The open notice, or nullptr.
TfDeepAnalyseMessage* DeepAnalyseMessage();
