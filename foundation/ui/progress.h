#pragma once
// The modal progress window of long operations that run on the GUI thread, and the animated search
// indicator of the progress pages and the status bar.
//
// ShowProgress opens a small borderless window and, once it is shown, runs the caller's worker inside it.
// The worker reports through SetProgressPosition and must let pending events run now and then (PumpEvents),
// or neither the bar, the information line nor Cancel respond. Cancel asks first; only a confirmed Cancel
// calls the caller's cancel routine, which sets whatever flag the worker polls.
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

using TProgressRunCode = std::function<void()>;
using TProgressCancel = std::function<void()>;
using TProgressGetInfo = std::function<QString()>;

// The bar position (0 ... 100) for a fraction, clamped and truncated.
int ProgressBarPosition(double fraction);
// The bar's tool tip for a fraction: the truncated percentage and "%".
QString ProgressBarHint(double fraction);

class TfProgress : public QDialog {
 public:
  TfProgress(QWidget* parent, const QString& header, TProgressRunCode runCode, TProgressCancel cancel,
             TProgressGetInfo getInfo);

  // Shows a fraction on the bar; an unchanged position leaves the hint alone. Only while showing.
  void SetPosition(double fraction);

  QLabel* lblHeader = nullptr;
  QProgressBar* pgMain = nullptr;
  QLabel* lblInfo = nullptr;
  QPushButton* btnCancel = nullptr;
  QTimer* tmrRunCode = nullptr;
  QTimer* tmrInfo = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;  // Escape: the same as pressing Cancel

 private:
  void RunCode();
  void RefreshInfo();
  void CancelPressed();
  void Finish();

  TProgressRunCode onRunCode_;
  TProgressCancel onCancel_;
  TProgressGetInfo onGetInfo_;
  bool finishing_ = false;
  bool asking_ = false;
};

// Opens the progress window modally over `parent` (the main window when none) and returns when it has
// closed. Returns at once, without running the worker, while another progress window is open.
void ShowProgress(QWidget* parent, const QString& header, TProgressRunCode runCode, TProgressCancel cancel,
                  TProgressGetInfo getInfo);
bool IsProgressShowing();
// The open progress window, or nullptr.
TfProgress* ProgressWindow();
void SetProgressPosition(double fraction);

// One angle shared by every search indicator of the program; it only grows.
extern double SearchImageAngle;

// Where the circling icon's top-left corner is for an angle: 8 pixels around (8, 8).
QPoint SearchIconOffset(double angle);
// Whether a new picture is due after `elapsedMs` at a speed (speeds of 0 or below count as 1).
bool SearchImageDue(qint64 elapsedMs, double speed);

class TfrmSearchImage : public QWidget {
 public:
  explicit TfrmSearchImage(QWidget* parent = nullptr);

  // Background icon n of the 48-pixel file list; the search icon from the 32-pixel list.
  void SetIconIndex(int index);
  void SetMoving(bool moving);
  void SetSpeed(double speed);
  double Speed() const { return speed_; }
  bool Moving() const;

  // One tick of the animation clock: when a picture is due, advances the shared angle and repaints.
  // Returns whether it did. The clock is injectable for tests.
  bool Tick(qint64 elapsedSinceLastPaintMs);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QTimer* tmrMove_ = nullptr;
  QImage icoBack_;
  QImage icoSearch_;
  double speed_ = 1;
  QElapsedTimer lastRepaint_;
};
