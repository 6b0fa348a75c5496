#pragma once
// The hex viewer window: the raw bytes of one drive or one found file, sector by sector, in the hex and
// text view control, with a tool bar, an information panel on the left, the "Drive areas" panel on the
// right, a status bar and a find panel floating over the top right corner. Modal, one at a time; the main
// window, the recovery list and the RAID windows open it through ShowHexViewer.
#include <QDialog>
#include <QFrame>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/hexviewer/hex_search.h"
#include "ui/hexviewer/hex_viewer_rules.h"
#include "ui/main/main_dialogs.h"

class QAction;
class QCheckBox;
class QComboBox;
class QEvent;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QVBoxLayout;
class TATBinHex;

// The status bar: the sector on the left, the selection range and its size on the right.
class TfrmHexViewerStatusBar : public QFrame {
  Q_OBJECT
 public:
  explicit TfrmHexViewerStatusBar(QWidget* parent = nullptr);
  void ChangeLanguage();
  void ChangeSector(int64_t sectorNumber, int64_t sectorsCount);
  void ChangeSelection(int64_t selStart, int64_t selSize);

  QLabel* lblCaption0;
  QLabel* lblValue0;
  QLabel* lblCaption1;
  QLabel* lblValue1;
  QLabel* lblCaption2;
  QLabel* lblValue2;
};

// The find panel: the request of a search. The window shows it with Ctrl+F and hides it on OnClose.
class TfrmHexViewerSearch : public QFrame {
  Q_OBJECT
 public:
  explicit TfrmHexViewerSearch(QWidget* parent = nullptr);
  void ChangeLanguage();
  THexViewerSearchOptions FindOptions() const;

  std::function<void()> OnFind;
  std::function<void()> OnClose;

  QLabel* lblText;
  QComboBox* cmbText;
  QRadioButton* rbtnHexData;
  QRadioButton* rbtnText;
  QCheckBox* cbCaseSensitive;
  QCheckBox* cbWholeWords;
  QGroupBox* gbDirection;
  QRadioButton* rbDirectionUp;
  QRadioButton* rbDirectionDown;
  QPushButton* btnFind;
  QPushButton* btnCancel;

 private:
  void UpdateControls();
  void FocusChanged(QWidget* old, QWidget* now);
};

// Which structures the "Drive areas" panel lists; with none it stays hidden.
enum class THexViewerTableState { tsUnknown, tsPhysical, tsFAT, tsHikvision, tsFile };

class TfHexViewer : public QDialog {
  Q_OBJECT
 public:
  TfHexViewer(const THexViewerInfo& info, int64_t startOffset, QWidget* parent = nullptr);
  ~TfHexViewer() override;

  void ChangeLanguage();
  // Tab and Shift+Tab inside the visible find panel (the application's key routing calls it).
  void AppMessage(QObject* receiver, QEvent* event, bool& handled);

  const THexViewerSource& Source() const { return FSource; }
  int64_t SectorsCount() const { return FSectorsCount; }
  int SearchImage() const { return FSearchImage; }
  bool LeftInfo() const { return FLeftInfo; }
  bool RightInfo() const { return FRightInfo; }
  bool Found() const { return FFound; }
  void SetFound(bool found) { FFound = found; }
  const THexViewerSearchOptions& SearchOptions() const { return FSearchOptions; }
  const THexInfoModel& InfoModel() const { return FInfoModel; }
  void HideFindPanel();

  // The search run of the find panel and F3 (the hex search installs it); without one nothing is found.
  static std::function<void(TfHexViewer& window)>& SearchRunner();

  QFrame* shTop;
  QWidget* pnMenu;
  QToolBar* tbMain;
  QToolBar* tbAdditional;
  QWidget* pnEncoding;
  QLabel* lblEncoding;
  QComboBox* cmbEncoding;
  QScrollArea* pnInfo;
  QWidget* pnInfoShow;
  QToolButton* sbtnInfoShow;
  QFrame* shInfo;
  QWidget* pnMain;
  TATBinHex* HexViewer;
  QWidget* pnRightInfo;
  QLabel* lblRightInfo;
  QTreeWidget* vstRightInfo;
  QWidget* pnRightInfoShow;
  QToolButton* sbtnRightInfoShow;
  QFrame* shRightInfo;
  QMenu* pmRightInfo;
  QTimer* tmrSetWindowPos;
  TfrmHexViewerStatusBar* frmStatusBar;
  TfrmHexViewerSearch* frmSearch;

  QAction* actGoTo;
  QAction* actFind;
  QAction* actFindNext;
  QAction* actCalc;
  QAction* actInfo;
  QAction* actRightInfo;
  QAction* actRightInfoProperties;
  QAction* actRightInfoGotoSector;
  QAction* actHelp;
  QAction* actClose;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void changeEvent(QEvent* event) override;
  void done(int result) override;

 private:
  void CreateActions();
  void CreateControls();
  void SetColors();
  void RestorePlacement();
  void ShowContent();
  void FillInfo();
  void ClearInfo();
  QWidget* AddInfoBlock(QVBoxLayout* column, const THexInfoBlock& block);
  void PlaceFindPanel();
  void UpdateRightInfo();
  void StorePlacement();
  void StorePanels();

  void actGoToExecute();
  void actFindExecute();
  void actFindNextExecute();
  void actCalcExecute();
  void actInfoExecute();
  void actRightInfoExecute();
  void actHelpExecute();
  void actCloseExecute();
  void StartSearch();

  THexViewerInfo FInfo;
  THexViewerSource FSource;
  int64_t FStartOffset = 0;
  int64_t FSectorsCount = 0;
  bool FLeftInfo = true;
  bool FRightInfo = true;
  THexViewerTableState FTableState = THexViewerTableState::tsUnknown;
  THexViewerSearchOptions FSearchOptions;
  bool FFound = false;
  int FSearchImage = -1;
  bool FShowing = false;
  bool FShown = false;
  bool FClosed = false;
  std::string FCalculator;
  THexInfoModel FInfoModel;
  QWidget* FInfoContent = nullptr;
};

// Opens the window modally for `info`, at byte `offset` when above 0; returns at once while one is open.
void ShowHexViewer(const THexViewerInfo& info, int64_t offset);
// The open window, or null.
TfHexViewer* HexViewerWindow();
// Forwards a key event of the application to the open window (nothing when none is open).
void HexViewerAppMessage(QObject* receiver, QEvent* event, bool& handled);
// True when a window is open and `hintControl` is its hex control (or the control's viewport): the
// control has then built the hint for `pos`. Otherwise false and nothing changes.
bool HexViewerShowHint(QString& hintStr, bool& canShow, const QObject* hintControl, const QPoint& pos);
// Starts the calculator at `path`: as the invoking user when the program runs as root for one (sudo,
// pkexec), else as this user. False when it could not start.
bool StartHexViewerCalculator(const std::string& path);
// Program and arguments of that start: the calculator alone, or run through runuser as `userName`.
QStringList HexViewerCalculatorCommand(const QString& path, bool asUser, const QString& userName);
