#pragma once
// The frame along the bottom of the main window: the icon of what is selected (or the search indicator
// while a drive is analysed), a grid of up to 14 caption/value rows, the thumbnail progress with its abort
// button, and, while an analysis runs, its progress bar with a stop button and the estimate of the time
// remaining. The elapsed-time clock pauses while modal windows are open.
#include <QDateTime>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QLabel;
class QProgressBar;
class QTimer;
class QToolButton;
class TfrmSearchImage;

// Row n of the grid lies in column n / 2, the upper row when n is even.
inline constexpr int kStatusColumns = 7;
inline constexpr int kStatusRows = 2 * kStatusColumns;

// How many leading grid columns stay visible: a column stays while all before it stayed and its right
// edge fits into `available`.
int FittingStatusColumns(const std::vector<int>& rightEdges, int available);

class TfrStatusBar : public QWidget {
 public:
  explicit TfrStatusBar(QWidget* parent = nullptr);
  ~TfrStatusBar() override;

  void StartAnalyse(int iconIndex);
  void StopAnalyse();
  void SetAnalyseProgress(double newPosition);
  void TimePause();
  void TimeContinue();
  void ThumbnailStart();
  void ThumbnailStop();
  void ThumbnailProgress(double newPosition);
  void ChangeIcon(int iconIndex);
  void ImageReceived(const QImage& image);
  void ChangeLanguage();
  void ReplaceInfo(int number, const QString& caption, const QString& value, int64_t size, int64_t freeSize);
  void CheckPanelsVisible();

  // The grid, for the describers of the selection.
  int AddInfo(const QString& caption, const QString& value, int64_t size, int64_t freeSize);
  void ClearInfoRows();
  int ItemsCount() const { return FItemsCount; }

  // The timer's work: the estimate from the clock, callable directly.
  void RefreshTimeRemaining();
  // Milliseconds of analysis so far, paused spans left out.
  qint64 ElapsedMs() const;
  bool Analysing() const { return FAnalysing; }
  double AnalysePosition() const { return FAnalysePosition; }

  // The clock; tests give their own.
  std::function<QDateTime()> Now = [] { return QDateTime::currentDateTimeUtc(); };

  int FPhotoIndex = -1;
  int FPhotoResolutionPos = -1;
  std::function<void(QObject* sender)> OnThumbnailsAbort;
  // The stop button's command (the main window's Stop Analyse).
  std::function<void()> OnStopAnalyse;

  struct TRow {
    QWidget* Panel = nullptr;
    QLabel* Caption = nullptr;
    QLabel* Value = nullptr;
    QLabel* UsageBar = nullptr;
  };
  struct TStatusItem {
    QWidget* Panel = nullptr;
    std::array<TRow, 2> Subitems;
  };
  // Controls of row n; nullptr members outside the grid.
  TRow GetInfoRow(int n) const;
  const std::vector<TStatusItem>& StatusItems() const { return FStatusItems; }

  QWidget* shTop = nullptr;
  QWidget* pnMain = nullptr;
  QWidget* pnImage = nullptr;
  QLabel* imgIcon = nullptr;
  TfrmSearchImage* frmSearchImage = nullptr;
  QWidget* pnStatus = nullptr;
  QWidget* pnTimeRemaining = nullptr;
  QLabel* lblTimeRemainingCaption = nullptr;
  QLabel* lblTimeRemainingValue = nullptr;
  QWidget* pnProgress = nullptr;
  QLabel* lblProgress = nullptr;
  QProgressBar* pbProgress = nullptr;
  QToolButton* tbtnStopAnalyse = nullptr;
  QWidget* pnThumbnails = nullptr;
  QLabel* lblThumbnails = nullptr;
  QProgressBar* pbThumbnails = nullptr;
  QToolButton* sbtnThumbnailsAbort = nullptr;
  QTimer* tmrTimeRemaining = nullptr;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreateStatusItems();
  void FreeStatusItems();
  void ApplyColors();
  void FillRow(int n, const QString& caption, const QString& value, int64_t size, int64_t freeSize);
  void SetLabelText(QLabel* label, const QString& text);
  void ShowPhotoResolution(int width, int height);

  std::vector<TStatusItem> FStatusItems;
  int FItemsCount = 0;
  QDateTime FAnalyseStartTime;
  QDateTime FAnalysePausedTime;
  double FAnalysePosition = 0;
  bool FAnalysing = false;
  bool FPaused = false;
  bool FAnalyseFirstProgress = false;
  int FTimerInterval = 1000;
};
