#pragma once
// TfrPreviewImage: the image viewer's frame. The picture (decoded by TImagePreviewer: by extension, RAW
// through LibRaw) is shown centred over a soft-shadow backdrop: at its own size when it fits the pane,
// scaled down proportionally when it does not. The tool bar rotates it.
#include <QImage>
#include <QLabel>
#include <QWidget>

class QMenu;

#include "ui/preview/image/image_decode.h"

class TfrPreview_main;

class TfrPreviewImage : public QWidget, public TPreviewViewer {
  Q_OBJECT
 public:
  explicit TfrPreviewImage(TfrPreview_main& owner);

  QLabel* imgBack = nullptr;  // the backdrop: margins 6, 6, 2, 2
  QLabel* imgMain = nullptr;  // the picture: margins 12

  void SetVisible(bool visible) override;
  bool IsVisible() const override { return isVisibleTo(parentWidget()); }
  bool PreviewFile(const std::string& fileName, bool isRaw) override;
  void ClearPreview() override;
  void RotateLeft() override;
  void Rotate180() override;
  void RotateRight() override;
  void AddPopup(QMenu* menu);

  // The shown picture at its own size (null when none) and whether it is stretched to the control.
  const QImage& Picture() const { return decoder_.Shown(); }
  bool Stretch() const { return stretch_; }
  // The size the picture is drawn at in imgMain.
  QSize DisplayedSize() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Finish(bool shown);
  void Redraw();  // the picture and its backdrop at the current size and stretch
  void ComputeStretch();

  TfrPreview_main& owner_;
  TImagePreviewer decoder_;
  bool stretch_ = false;
  bool popupAttached_ = false;
};
