#pragma once
// The password prompt of the preview's viewers: a small modal dialog asking for the password of a
// protected found file. Each viewer keeps the typed password for the run and opens its next files with it.
#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

class TfPreviewPasswordDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TfPreviewPasswordDialog(QWidget* parent = nullptr);

  QLabel* lblCaption = nullptr;
  QLineEdit* edPassword = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;

  // OK is offered exactly while the box holds something.
  void edPasswordChange();
};

// Shows the prompt modally, centred on the main window: true and `Password` set to the typed text when it
// closes with OK; false with `Password` as it was otherwise (Cancel, Esc, the close box, a failure). The
// preview's prompt hook, when set, answers instead of the dialog.
bool ShowPreviewPasswordDialog(std::string& Password);
