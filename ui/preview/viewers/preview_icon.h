#pragma once
// TfrPreviewIcon: the last resort of the preview, the file's 48-pixel type icon centred in the pane, so
// that every file shows at least that.
#include <QWidget>

#include "ui/preview/core/preview_viewer.h"

class QLabel;
class TfrPreview_main;
class TPreviewLink;

class TfrPreviewIcon : public QWidget, public TPreviewViewer {
  Q_OBJECT
 public:
  TfrPreviewIcon(TfrPreview_main& owner, TPreviewLink& link);

  QLabel* imgIcon = nullptr;

  void SetVisible(bool visible) override;
  bool IsVisible() const override { return isVisibleTo(parentWidget()); }
  // Asks the pane for the icon of the list item the preview came from; without a pane, takes the file's
  // own icon from the shared 48-pixel list.
  bool PreviewFile(const std::string& fileName, bool isRaw) override;

 private:
  TfrPreview_main& owner_;
  TPreviewLink& link_;
};
