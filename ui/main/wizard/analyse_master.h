#pragma once
// The analysis wizard: a modal window that leads from the welcome page through the choice of a drive and
// of the kind of analysis to the analysis itself and its result. The analysis runs inside the click on
// Next of the analysis-type page; the engine lets window messages through meanwhile.
#include <QDialog>
#include <functional>
#include <string>

#include "engine/core/tree_view.h"
#include "ui/main/wizard/master_logic.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class TfrmMasterWelcome;
class TfrmMasterChooseDrive;
class TfrmMasterAnalyseType;
class TfrmMasterProgress;
class TfrmMasterFinish;

using TAnalyseMasterAddCustomFolder = std::function<int(const std::string& path)>;
using TAnalyseMasterSelectMyComputer = std::function<void()>;

class TfAnalyseMaster : public QDialog {
 public:
  TfAnalyseMaster(TTreeNode node, TAnalyseMasterAddCustomFolder onAddCustomFolder,
                  TAnalyseMasterSelectMyComputer onSelectMyComputer, bool selectFullAnalyse);
  ~TfAnalyseMaster() override;

  int ActivePage() const { return FActivePage; }
  bool MasterResult() const { return FMasterResult; }
  const TAnalyseChosenObject& AnalyseObject() const { return FAnalyseObject; }
  bool IsRunning() const { return FRunning; }

  void SetActivePage(int page);
  void NextClick();
  void BackClick();

  QWidget* pnTop = nullptr;
  QLabel* lblHeading = nullptr;
  QLabel* lblComments = nullptr;
  QLabel* imgLogo = nullptr;
  QStackedWidget* pcMain = nullptr;
  QPushButton* btnHelp = nullptr;
  QPushButton* btnBack = nullptr;
  QPushButton* btnNext = nullptr;
  QPushButton* btnClose = nullptr;

  TfrmMasterWelcome* frmMasterWelcome = nullptr;
  TfrmMasterChooseDrive* frmMasterChooseDrive = nullptr;
  TfrmMasterAnalyseType* frmMasterAnalyseType = nullptr;
  TfrmMasterProgress* frmMasterProgress = nullptr;
  TfrmMasterFinish* frmMasterFinish = nullptr;

  std::function<void(int)> FOnDriveAdded;
  std::function<void(int)> FOnDriveDeleted;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void UpdateTexts();
  void PrepareWelcomePage();
  void PrepareChooseDrivePage();
  void PrepareAnalyseTypePage();
  void PrepareProgressPage();
  void PrepareFinishPage();
  bool CheckPage();
  void RunAnalysis();
  bool IsDrivesCounterShown() const;
  void DoPageSetNextEnabled(QObject* sender, bool enabled);
  void DoPageNextClick(QObject* sender);
  int DoPageAddCustomFolder(const std::string& path);
  void DockPage(int sheet, QWidget* page);
  void SetNextAsCancel(bool isCancel);
  void AskStop();

  TAnalyseMasterAddCustomFolder FOnAddCustomFolder;
  TAnalyseMasterSelectMyComputer FOnSelectMyComputer;
  bool FSelectFullAnalyse = false;
  int FActivePage = 0;
  TAnalyseChosenObject FAnalyseObject;
  TTreeNode FSelectedNode = nullptr;  // only compared with nullptr once the window is open
  int FSelectedFile = -1;             // the file number FSelectedNode stood for
  bool FMasterResult = false;
  std::string FHelpPage;
  bool FRunning = false;
  bool FCloseAfterRun = false;
  bool FShownOnce = false;
};

// Opens the wizard modally; false at once while one is open. `chosen` receives what was chosen; the
// result is whether an analysis ran.
bool ShowAnalyseMaster(TTreeNode node, TAnalyseChosenObject& chosen, TAnalyseMasterAddCustomFolder onAddCustomFolder,
                       TAnalyseMasterSelectMyComputer onSelectMyComputer, bool selectFullAnalyse);
bool IsAnalyseMasterShowing();
// The open wizard, or nullptr (for the main window's tests and drive events).
TfAnalyseMaster* AnalyseMaster();
void AnalyseMasterDriveAdded(int number);
void AnalyseMasterDriveDeleted(int number);
