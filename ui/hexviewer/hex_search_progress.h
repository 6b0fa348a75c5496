#pragma once
// The hex viewer window's search on the GUI thread: a small modal window that shows the sector the search
// reached and cancels it, and the search run itself, which selects the hit in the window's hex control. The
// run is the window's search runner from start-up on.
#include <QDialog>
#include <cstdint>

class QLabel;
class QPushButton;
class QTimer;
class TfHexViewer;
class TfrmSearchImage;

class TfHexViewerSearchProgress : public QDialog {
  Q_OBJECT

 public:
  TfHexViewerSearchProgress(QWidget* parent, int searchImage);
  ~TfHexViewerSearchProgress() override;

  // Stores the numbers; from the first call on, the information line shows them every 300 ms.
  void ChangeProgress(int64_t sectorNumber, int64_t sectorsCount);
  // Clears CanSearchData, lets pending events run and closes the window.
  void Cancel();
  int64_t SectorNumber() const { return FSectorNumber; }
  int64_t SectorsCount() const { return FSectorsCount; }

  TfrmSearchImage* frmSearchImage = nullptr;
  QLabel* lblHeader = nullptr;
  QLabel* lblInfo = nullptr;
  QPushButton* btnCancel = nullptr;
  QTimer* tmrRunCode = nullptr;
  QTimer* tmrProgress = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void RunCode();
  void UpdateInfo();
  void Finish();

  int64_t FSectorNumber = 0;
  int64_t FSectorsCount = 0;
  int FSearchImage = -1;
  bool FFinishing = false;
};

// Opens the progress window modally, centred on `form` (the main window when null), with the icon
// `searchImage`, runs the open hex viewer window's search inside it and returns when it has closed.
// Returns at once while one is open.
void ShowHexViewerSearchProgress(QWidget* form, int searchImage);
void ChangeHexViewerSearchProgress(int64_t sectorNumber, int64_t sectorsCount);
// The open progress window, or null.
TfHexViewerSearchProgress* HexViewerSearchProgress();
// The search of the open hex viewer window (nothing when none is open).
void RunHexViewerSearch();
// One search of `window` with its stored options: a hit sets the found flag and becomes the control's
// selection, scrolled into view.
void HexViewerSearchData(TfHexViewer& window);
