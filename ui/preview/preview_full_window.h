#pragma once
// TfPreviewFullWindow: one found file in a second, independent preview pane on a frameless, maximised,
// modal window above the main window. At most one is open; while it is, the engines make no thumbnails.
#include <QDialog>
#include <QTimer>

class QEvent;
class QObject;
class TfrPreview;
class TPreviewLink;

class TfPreviewFullWindow : public QDialog {
  Q_OBJECT
 public:
  TfPreviewFullWindow(int fileNumber, bool recoveryList, TPreviewLink* link = nullptr);
  ~TfPreviewFullWindow() override;

  TfrPreview* frPreview = nullptr;
  QTimer tmrSetFocus;
  int FFileNumber = -1;
  bool FRecoveryList = false;
  int FSetFocusTimerCount = 0;

  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void tmrSetFocusTimer();
  bool shown_ = false;
};

// Opens the window modally for the file and returns once it has closed; nothing when one is open already.
// `link` answers the questions about found files (the program's accessor when null).
void ShowPreviewFullWindow(int fileNumber, bool recoveryList, TPreviewLink* link = nullptr);
// The open window's pane gets every routed message; nothing when none is open.
void PreviewFullWindowAppMessage(QObject* receiver, QEvent* event, bool& handled);
bool IsPreviewFullWindowShowing();
// The open window, nullptr when none is.
TfPreviewFullWindow* PreviewFullWindow();
