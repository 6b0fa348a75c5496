#pragma once
// The closing page of the recovery wizard after a save: a picture, an invitation to share the program on
// social networks, and the box that makes the wizard close itself next time.
#include <QImage>
#include <QWidget>
#include <functional>

#include "foundation/ui/image_list.h"

class QCheckBox;
class QLabel;

class TfrmFinish : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmFinish(QWidget* parent = nullptr);

  // vCentered: the picture block is centred vertically with its shadow, else it sits at the bottom
  // without one. The auto-close box shows the AutoClose setting; the open-folder box shows only when asked
  // and the auto-close box is not shown.
  void PrepareInfo(bool vCentered, bool showAutoClose, bool showOpenFolder);
  // The box's state becomes the AutoClose setting at once (while the box is shown).
  void cbAutoCloseClick();
  void ChangeLanguage();
  // What a click on share picture `tag` (0 Facebook, 1 Twitter, 2 VK) opens.
  void ShareClick(int tag);
  // Chooses the invitation among its three texts (0, 1 or 2); random by default, tests set it.
  std::function<int()> OnChooseText;

  QLabel* lblMain = nullptr;
  QLabel* imgFacebook = nullptr;
  QLabel* imgTwitter = nullptr;
  QLabel* imgVk = nullptr;
  QLabel* imgMain = nullptr;
  QLabel* imgShadow = nullptr;
  QWidget* pnCenter = nullptr;
  QWidget* pnLeft = nullptr;
  QWidget* pnButtons = nullptr;
  QWidget* pnImage = nullptr;
  QWidget* pnBottom = nullptr;
  QCheckBox* cbAutoClose = nullptr;
  QCheckBox* cbOpenFolder = nullptr;
  TImageList ilNormal{32, 32};
  TImageList ilHover{32, 32};
  bool FVCentered = false;

  // Width of a share picture and the gap right of it.
  static constexpr int kShareWidth = 32;
  static constexpr int kShareMargin = 8;
  // The left margin that centres N share pictures in a row of `rowWidth`.
  static int ButtonsLeft(int rowWidth, int visible) {
    return visible <= 0 ? 0 : (rowWidth - (visible * kShareWidth + (visible - 1) * kShareMargin)) / 2;
  }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LayoutButtons();
  void LayoutCenter();
  void LayoutBottom();
};
