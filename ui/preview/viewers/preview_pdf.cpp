/*
 * Wraps TPreviewPdfCore in a widget. The core opens the document and decides the page, the zoom
 * and whether the password notice shows. It reports these through NoticeChanged, DocumentChanged
 * and ViewChanged, which this frame applies to a single-page QPdfView and the notice panel. The
 * core in turn asks the frame for the viewport size, the screen resolution and the password. A
 * resize lays the view over the whole frame, keeps a 4-pixel strip on top at the left and reports
 * the zoom again.
 */
#include "ui/preview/viewers/preview_pdf.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QPushButton>
#include <QScreen>

#include "foundation/language.h"
#include "ui/preview/preview_main.h"
#include "ui/preview/preview_password_dialog.h"
#include "ui/preview/thumbs/thumbnail_image.h"

TfrPreviewPDF::TfrPreviewPDF(TfrPreview_main& owner, TPreviewEngine& engine)
    : QWidget(&owner), TPreviewPdfCore(engine), owner_(owner) {
  setObjectName("frPreviewPDF");
  WPViewPDF = new QPdfView(this);
  WPViewPDF->setObjectName("WPViewPDF");
  // With custom zoom, the view uses the factor set in ViewChanged as given instead of fitting the
  // page itself.
  WPViewPDF->setPageMode(QPdfView::PageMode::SinglePage);
  WPViewPDF->setZoomMode(QPdfView::ZoomMode::Custom);
  pnPassword = new QWidget(this);
  pnPassword->setObjectName("pnPassword");
  pnPassword->setFixedSize(244, 77);
  imgPassword = new QLabel(pnPassword);
  imgPassword->setObjectName("imgPassword");
  imgPassword->setGeometry(0, 12, 48, 48);
  imgPassword->setPixmap(QPixmap::fromImage(PasswordLockPicture()));
  lblPassword = new QLabel(pnPassword);
  lblPassword->setObjectName("lblPassword");
  lblPassword->setGeometry(68, 3, 176, 30);
  lblPassword->setWordWrap(true);
  btnPassword = new QPushButton(pnPassword);
  btnPassword->setObjectName("btnPassword");
  btnPassword->setGeometry(68, 49, 113, 25);
  connect(btnPassword, &QPushButton::clicked, this, [this] { btnPasswordClick(); });
  // The notice stays hidden until NoticeChanged shows it.
  pnPassword->hide();
  pnLeft = new QWidget(this);
  pnLeft->setObjectName("pnLeft");
  pnLeft->setAutoFillBackground(true);
  // Raised above the view, which was created earlier, so the strip covers the view's left edge.
  pnLeft->raise();
  QWidget::setVisible(false);
}

TfrPreviewPDF::~TfrPreviewPDF() {
  // The view lets go of the document before the document half closes it.
  WPViewPDF->setDocument(nullptr);
  // The preview is cleared only after the view has dropped its document pointer.
  ClearPreview();
}

void TfrPreviewPDF::SetVisible(bool visible) {
  TPreviewPdfCore::SetVisible(visible);
  QWidget::setVisible(visible);
}

void TfrPreviewPDF::AddPopup(QMenu* menu) {
  WPViewPDF->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(WPViewPDF, &QWidget::customContextMenuRequested, this,
          [this, menu](const QPoint& p) { menu->popup(WPViewPDF->mapToGlobal(p)); });
}

bool TfrPreviewPDF::PreviewFile(const std::string& fileName, bool isRaw) {
  try {
    if (!popupAttached_)
      for (QMenu* m : owner_.PopupMenus())
        if (m && m->objectName() == "pmPDF") {
          AddPopup(m);
          popupAttached_ = true;
        }
    // The button text is refreshed on each preview, so it follows the current language.
    btnPassword->setText(QString::fromStdString(LanguageText("s_PreviewMain", 37)));
    return TPreviewPdfCore::PreviewFile(fileName, isRaw);
  } catch (...) {
    return false;
  }
}

void TfrPreviewPDF::SetFocusToShowed() {
  if (WPViewPDF->isVisible()) WPViewPDF->setFocus();
  else if (btnPassword->isVisible()) btnPassword->setFocus();
}

bool TfrPreviewPDF::IsFocused() const { return WPViewPDF->hasFocus() || btnPassword->hasFocus(); }

void TfrPreviewPDF::NoticeChanged() {
  lblPassword->setText(QString::fromStdString(NoticeText()));
  // Covers the case where the notice appears before any PreviewFile has set the button text.
  if (btnPassword->text().isEmpty()) btnPassword->setText(QString::fromStdString(LanguageText("s_PreviewMain", 37)));
  // The notice and the view exclude each other: exactly one of them is visible.
  pnPassword->setVisible(NoticeShown());
  WPViewPDF->setVisible(!NoticeShown());
  FrameResize();
}

void TfrPreviewPDF::DocumentChanged() {
  WPViewPDF->setDocument(Document());
}

void TfrPreviewPDF::ViewChanged() {
  if (!Document()) return;
  WPViewPDF->setZoomFactor(DrawnZoomFactor());
  // The core counts pages from 1 and the navigator from 0, so page 3 is index 2. The view jumps
  // only when the two differ, which keeps its position on a zoom-only change, and the current zoom
  // is kept.
  if (QPdfPageNavigator* nav = WPViewPDF->pageNavigator(); nav && nav->currentPage() != GetCurrentPage() - 1)
    nav->jump(GetCurrentPage() - 1, QPointF(), nav->currentZoom());
}

QSize TfrPreviewPDF::ViewportSize() const {
  // What the view shows without scroll bars; before the frame is first shown its size is not laid out yet,
  // but it will fill the engine's frame.
  if (isVisible()) return WPViewPDF->maximumViewportSize();
  const QWidget* area = parentWidget() ? parentWidget() : this;
  const int frame = 2 * WPViewPDF->frameWidth();
  // For example, a 600x400 parent with a 1-pixel frame gives an estimate of 598x398.
  return area->size() - QSize(frame, frame);
}

double TfrPreviewPDF::DotsPerInch() const {
  // Qt PDF's view draws a 100 % page at the screen's logical resolution.
  const QScreen* screen = QGuiApplication::primaryScreen();
  // 96 is used when there is no primary screen.
  return screen ? screen->logicalDotsPerInch() : 96;
}

bool TfrPreviewPDF::AskPassword(std::string& password) { return ShowPreviewPasswordDialog(password); }

void TfrPreviewPDF::FrameResize() {
  ReportZoom(-1);
  // Centred across and a third of the way down; for example, in a 644x477 frame the notice's
  // top-left is at (200, 133).
  pnPassword->move((width() - pnPassword->width()) / 2, (height() - pnPassword->height()) / 3);
}

void TfrPreviewPDF::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  WPViewPDF->setGeometry(rect());
  pnLeft->setGeometry(0, 0, 4, height());
  FrameResize();
}
