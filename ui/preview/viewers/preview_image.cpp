/*
 * Shows a decoded picture in two stacked labels: imgBack for a shadow backdrop and imgMain for the
 * picture, both placed with fixed margins on every resize. PreviewFile hands decoding to
 * TImagePreviewer, then Finish either clears the frame or computes the stretch flag and redraws.
 * Redraw scales the decoder's shown image to the fitted size. The rotations change the decoder's
 * shown image in place, so Picture always reflects the latest turn. The image pop-up menu is
 * attached on the first preview that finds it.
 */
#include "ui/preview/viewers/preview_image.h"

#include <QMenu>
#include <QResizeEvent>

#include "foundation/ui/drawing.h"
#include "ui/preview/preview_main.h"

namespace {

// A picture of `picture` size in a control of `control` size: stretched, it fills the control with its
// aspect kept; otherwise it keeps its own size unless that is larger than the control, which scales it
// down proportionally.
QSize Fitted(const QSize& picture, const QSize& control, bool stretch) {
  // An empty picture, or a control that is not laid out yet, gives an empty size, which Redraw
  // treats as nothing to draw.
  if (picture.isEmpty() || control.isEmpty()) return {};
  if (stretch || picture.width() > control.width() || picture.height() > control.height())
    return picture.scaled(control, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
  return picture;
}

}  // namespace

TfrPreviewImage::TfrPreviewImage(TfrPreview_main& owner)
    : QWidget(&owner), owner_(owner), decoder_(owner.Engine()) {
  setObjectName("frPreviewImage");
  imgBack = new QLabel(this);
  imgBack->setObjectName("imgBack");
  imgBack->setAlignment(Qt::AlignCenter);
  imgMain = new QLabel(this);
  imgMain->setObjectName("imgMain");
  imgMain->setAlignment(Qt::AlignCenter);
  // Translucent so that the backdrop label, created first and so lying underneath, shows around
  // the picture.
  imgMain->setAttribute(Qt::WA_TranslucentBackground);
  QWidget::setVisible(false);
}

void TfrPreviewImage::SetVisible(bool visible) {
  TPreviewViewer::SetVisible(visible);
  QWidget::setVisible(visible);
}

void TfrPreviewImage::AddPopup(QMenu* menu) {
  for (QLabel* l : {imgMain, imgBack}) {
    l->setContextMenuPolicy(Qt::CustomContextMenu);
    // Each label opens the same menu at the click point mapped to screen coordinates.
    connect(l, &QWidget::customContextMenuRequested, l, [l, menu](const QPoint& p) { menu->popup(l->mapToGlobal(p)); });
  }
}

void TfrPreviewImage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  imgBack->setGeometry(rect().adjusted(6, 6, -2, -2));
  imgMain->setGeometry(rect().adjusted(12, 12, -12, -12));
  // Stretch is recomputed against the new label size, so a picture that now fits goes back to its
  // own size.
  if (!Picture().isNull()) {
    ComputeStretch();
    Redraw();
  }
}

bool TfrPreviewImage::PreviewFile(const std::string& fileName, bool isRaw) {
  bool shown = false;
  try {
    // Looks through the pane's menus for the one named pmImage; once it is attached, the flag
    // stops further scans.
    if (!popupAttached_)
      for (QMenu* m : owner_.PopupMenus())
        if (m && m->objectName() == "pmImage") {
          AddPopup(m);
          popupAttached_ = true;
        }
    shown = decoder_.PreviewFile(fileName, isRaw);
  } catch (...) {
    shown = false;
  }
  Finish(shown);
  return shown;
}

void TfrPreviewImage::Finish(bool shown) {
  if (!shown) {
    ClearPreview();
    return;
  }
  ComputeStretch();
  Redraw();
  // The callback receives the label rather than the image.
  if (owner_.OnImageReceived) owner_.OnImageReceived(imgMain);
}

void TfrPreviewImage::ComputeStretch() {
  const QSize p = Picture().size();
  const QSize c = imgMain->size();
  // Stretch is set only when the picture is larger than the label on either side; Fitted then
  // scales it down with its aspect kept.
  stretch_ = p.width() > c.width() || p.height() > c.height();
}

QSize TfrPreviewImage::DisplayedSize() const { return Fitted(Picture().size(), imgMain->size(), stretch_); }

void TfrPreviewImage::Redraw() {
  const QImage& picture = Picture();
  if (picture.isNull()) return;
  const QSize size = DisplayedSize();
  if (size.isEmpty()) return;
  // The label keeps the full picture's pixels for the status bar; what it paints is the fitted copy.
  QPixmap shown = QPixmap::fromImage(size == picture.size() ? picture
                                                            : picture.scaled(size, Qt::IgnoreAspectRatio,
                                                                             Qt::SmoothTransformation));
  imgMain->setPixmap(shown);
  QImage backdrop;
  // The shadow is sized from the full picture and the label; only a successful call replaces the
  // backdrop, and a null result clears it.
  if (MakeImageShadow(picture.size(), imgMain->size(), palette().color(QPalette::Window), true, backdrop))
    imgBack->setPixmap(backdrop.isNull() ? QPixmap() : QPixmap::fromImage(backdrop));
}

void TfrPreviewImage::ClearPreview() {
  decoder_.ClearPreview();
  imgMain->setPixmap(QPixmap());
  imgBack->setPixmap(QPixmap());
}

void TfrPreviewImage::RotateLeft() {
  try {
    if (Picture().isNull()) return;
    // The rotation changes the decoder's image itself, so the next redraw and any later resize see
    // the rotated picture.
    RotateBitmapLeft(decoder_.Shown());
    Redraw();
  } catch (...) {
  }
}

void TfrPreviewImage::RotateRight() {
  try {
    if (Picture().isNull()) return;
    RotateBitmapRight(decoder_.Shown());
    Redraw();
  } catch (...) {
  }
}

void TfrPreviewImage::Rotate180() {
  try {
    if (Picture().isNull()) return;
    // Two left turns make the half turn.
    RotateBitmapLeft(decoder_.Shown());
    RotateBitmapLeft(decoder_.Shown());
    Redraw();
  } catch (...) {
  }
}
