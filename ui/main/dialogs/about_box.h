#pragma once
// The About box `TfAbout`: the program's picture, a notice line, the version, and the links to the web
// site and the support page, which open in the desktop's browser.
#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

class TfAbout : public QDialog {
  Q_OBJECT
 public:
  explicit TfAbout(QWidget* parent = nullptr);

  void ApplyTexts();

  QLabel* imgMain = nullptr;
  QWidget* pnInformation = nullptr;
  QLabel* lblNotice = nullptr;
  QLabel* lblVersion = nullptr;
  QFrame* sh1 = nullptr;
  QFrame* sh2 = nullptr;
  QLabel* lblWeb = nullptr;
  QLabel* lblSupport = nullptr;
  QPushButton* btnOk = nullptr;

  void lblWebClick();
  void lblSupportClick();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int FVerticalDelta = 0;
};

// The 374 x 170 picture at the top of the box.
QImage AboutPicture();
// Shows the About box modally where it was last closed during this run (centred the first time).
void ShowAbout();
