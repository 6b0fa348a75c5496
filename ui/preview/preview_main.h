#pragma once
// TfrPreview_main: the preview engine's window half. A frame without controls of its own that fills the
// preview pane; it runs the engine's 10 ms request timer and 400 ms progress timer, passes the application's
// key presses to it, and carries the events whose arguments are widgets. Until each viewer lands, stand-ins
// take the viewers' places (the icon, image, PDF, contact, text and hex viewers are the real ones); the thumbnail
// chain's image row decodes as the image viewer does, its text row is the text viewer's.
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

#include "ui/preview/contact/contact_thumbnail.h"
#include "ui/preview/core/preview_engine.h"
#include "ui/preview/core/stub_viewers.h"
#include "ui/preview/pdf/pdf_viewer.h"
#include "ui/preview/thumbs/image_thumbnail.h"
#include "ui/preview/thumbs/preview_thumbnails.h"
#include "ui/preview/thumbs/text_thumbnail.h"

class QAbstractItemView;
class QKeyEvent;
class QLabel;
class QMenu;
class QToolButton;
class TfrPreviewContact;
class TfrPreviewHex;
class TfrPreviewIcon;
class TfrPreviewText;
class TfrPreviewImage;
class TfrPreviewPDF;

class TfrPreview_main : public QWidget {
  Q_OBJECT
 public:
  // `link` answers the questions about found files: the program's accessor when null.
  explicit TfrPreview_main(QWidget* parent = nullptr, TPreviewLink* link = nullptr);

  TPreviewEngine& Engine() { return engine_; }
  // The thumbnail half: the file list's thumbnails and the Properties dialog's details.
  TPreviewThumbnails& Thumbnails() { return thumbnails_; }
  void PreviewFile(int fileIndex, bool isRecoveryList) { engine_.PreviewFile(fileIndex, isRecoveryList); }
  void ClearPreview() { engine_.ClearPreview(); }
  void SetFocusToShowed() { engine_.SetFocusToShowed(); }
  // The application-wide key filter: true when the main window must not act on the key.
  bool AppMessage(const QKeyEvent& event);

  // Events whose arguments are widgets (the others are the engine's).
  std::function<bool(QPixmap& picture, const QColor& background, bool isRecoveryList)> OnGetIcon;
  std::function<void(QLabel* image)> OnImageReceived;
  std::function<QToolButton*()> OnMultimediaGetVolumeButton;
  std::function<void(QAbstractItemView* list, int viewStyle, int& key, Qt::KeyboardModifiers shift)> OnArchiveKeyPress;

  // The pane's popup menus, offered to the viewers for their context menus.
  void AddPopupMenu(QMenu* menu) { popupMenus_.push_back(menu); }
  const std::vector<QMenu*>& PopupMenus() const { return popupMenus_; }
  TfrPreviewIcon* frPreviewIcon() const { return icon_; }
  TfrPreviewHex* frPreviewHex() const { return hex_; }
  TfrPreviewText* frPreviewText() const { return text_; }
  TfrPreviewImage* frPreviewImage() const { return image_; }
  TfrPreviewPDF* frPreviewPDF() const { return pdf_; }
  TfrPreviewContact* frPreviewContact() const { return contact_; }

  QTimer& RequestTimer() { return tmrPreview_; }
  QTimer& ProgressTimer() { return tmrProgress_; }

 private:
  TPreviewEngine engine_;
  TStubViewers stubs_;
  TPreviewThumbnails thumbnails_;
  TImageThumbnailViewer imageThumbnails_;
  TTextThumbnailViewer textThumbnails_;
  TPdfThumbnailViewer pdfThumbnails_;
  TContactThumbnailViewer contactThumbnails_;
  QTimer tmrPreview_;
  QTimer tmrProgress_;
  std::vector<QMenu*> popupMenus_;
  TfrPreviewIcon* icon_ = nullptr;
  TfrPreviewHex* hex_ = nullptr;
  TfrPreviewText* text_ = nullptr;
  TfrPreviewImage* image_ = nullptr;
  TfrPreviewPDF* pdf_ = nullptr;
  TfrPreviewContact* contact_ = nullptr;
};

// The virtual-key code the engine's key filter looks at for a Qt key (8 Backspace, 13 Return and Enter,
// letters and digits as their upper-case character); -1 for keys it has no code for.
int PreviewVirtualKey(int qtKey);
