/*
 * Shows a file's type icon as a centred picture in a single label, as the preview of last resort.
 * When the pane supplies an OnGetIcon callback, that callback provides the picture and can refuse.
 * Otherwise the icon comes from the shared 48-pixel image list, indexed by the link's icon index
 * for the file, and is painted over the frame's background colour.
 */
#include "ui/preview/viewers/preview_icon.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "foundation/ui/drawing.h"
#include "foundation/ui/system_icons.h"
#include "ui/preview/core/preview_link.h"
#include "ui/preview/preview_main.h"

TfrPreviewIcon::TfrPreviewIcon(TfrPreview_main& owner, TPreviewLink& link)
    : QWidget(&owner), owner_(owner), link_(link) {
  setObjectName("frPreviewIcon");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  imgIcon = new QLabel(this);
  imgIcon->setObjectName("imgIcon");
  imgIcon->setAlignment(Qt::AlignCenter);
  layout->addWidget(imgIcon);
  QWidget::setVisible(false);
}

void TfrPreviewIcon::SetVisible(bool visible) {
  TPreviewViewer::SetVisible(visible);
  QWidget::setVisible(visible);
}

bool TfrPreviewIcon::PreviewFile(const std::string&, bool) {
  try {
    // The frame's window colour is used, so the icon's transparent parts blend with the pane.
    const QColor background = palette().color(QPalette::Window);
    const TPreviewedFile& file = owner_.Engine().PreviewedFile();
    QPixmap picture;
    if (owner_.OnGetIcon) {
      // A false answer from the pane means no icon, and the frame reports failure so nothing is
      // shown.
      if (!owner_.OnGetIcon(picture, background, file.IsRecoveryList)) return false;
    } else {
      const QImage icon = ImageListIconToPicture(frGeneral().ilFiles48, link_.GetFileIconIndex(file.FileIndex));
      // A missing list entry yields a null image, and the preview is refused instead of showing an
      // empty pixmap.
      if (icon.isNull()) return false;
      picture = QPixmap(icon.size());
      picture.fill(background);
      // The icon is drawn at the top-left of a pixmap of exactly its size, so transparency becomes
      // the background colour.
      QPainter(&picture).drawImage(0, 0, icon);
    }
    imgIcon->setPixmap(picture);
    return true;
  } catch (...) {
    return false;
  }
}
