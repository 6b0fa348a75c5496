#pragma once
// TfrPreviewPDF: the PDF viewer's frame. The document (opened by TPreviewPdfCore over a virtual file) shows
// one page at a time in Qt PDF's view at the zoom the pane's buttons set; a protected document shows the
// password notice in its place, whose button asks for the password and opens the document with it.
#include <QWidget>

#include "ui/preview/pdf/pdf_viewer.h"

class QLabel;
class QMenu;
class QPdfView;
class QPushButton;
class TfrPreview_main;

class TfrPreviewPDF : public QWidget, public TPreviewPdfCore {
  Q_OBJECT
 public:
  TfrPreviewPDF(TfrPreview_main& owner, TPreviewEngine& engine);
  ~TfrPreviewPDF() override;

  QPdfView* WPViewPDF = nullptr;
  QWidget* pnPassword = nullptr;  // the notice: 244 x 77, centred, at a third of the height
  QLabel* imgPassword = nullptr;
  QLabel* lblPassword = nullptr;
  QPushButton* btnPassword = nullptr;
  QWidget* pnLeft = nullptr;

  void SetVisible(bool visible) override;
  bool IsVisible() const override { return isVisibleTo(parentWidget()); }
  bool PreviewFile(const std::string& fileName, bool isRaw) override;
  void SetFocusToShowed() override;
  bool IsFocused() const override;
  void AddPopup(QMenu* menu);
  // Report the zoom and centre the notice: the frame's resize.
  void FrameResize();

 protected:
  void NoticeChanged() override;
  void DocumentChanged() override;
  void ViewChanged() override;
  QSize ViewportSize() const override;
  double DotsPerInch() const override;
  bool AskPassword(std::string& password) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  TfrPreview_main& owner_;
  bool popupAttached_ = false;
};
