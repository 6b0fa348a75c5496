#pragma once
// The community window `TfCommunity`: a picture, a line of text and a row of buttons that open the
// maker's pages on social networks in the desktop's browser. A network without a page has no button.
#include <QDialog>
#include <QImage>
#include <array>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

class TfCommunity : public QDialog {
  Q_OBJECT
 public:
  explicit TfCommunity(QWidget* parent = nullptr);

  void ApplyTexts();
  // The buttons by network index: Facebook, Twitter, LinkedIn, VK, YouTube.
  const std::array<QLabel*, 5>& Buttons() const { return buttons_; }
  // Whether a button shows its hover picture now.
  bool IsHover(int index) const { return hover_[static_cast<size_t>(index)]; }
  void imgButtonClick(int index);

  QLabel* imgMain = nullptr;
  QWidget* pnInformation = nullptr;
  QWidget* pnButtons = nullptr;
  QWidget* pnButtonsInner = nullptr;
  QLabel* lblInfo = nullptr;
  QFrame* sh2 = nullptr;
  QPushButton* btnOk = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetButtonImage(int index, bool hover);
  void LayOut();

  std::array<QLabel*, 5> buttons_{};
  std::array<bool, 5> hover_{};
  int VerticalDelta = 0;
};

// The window's picture and a network button's picture (63 x 69), normal or hovered.
QImage CommunityPicture();
QImage CommunityButtonPicture(int index, bool hover);

// Shows the window modally where it was last closed during this run.
void ShowCommunity();
