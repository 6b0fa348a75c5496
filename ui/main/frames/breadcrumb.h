#pragma once
// One crumb of the breadcrumb bar: a small self-drawn widget showing the name of a place with a
// drop-down arrow after it, the name alone, an arrow alone, or the overflow symbol that stands for crumbs
// hidden for lack of room. It draws into a picture of its own size, reports presses on its text part and
// on its arrow part separately and keeps a look (normal, hot, pressed). The bar creates, places, sizes and
// wires every crumb; a crumb has no behaviour of its own beyond drawing and reporting.
#include <QImage>
#include <QWidget>
#include <functional>
#include <string>

#include "ui/main/frames/breadcrumb_layout.h"

class TfrBreadcrumb : public QWidget {
  Q_OBJECT
 public:
  explicit TfrBreadcrumb(QWidget* parent = nullptr);

  // Stores the picture index, place and limit; only when the caption or the type differs does it take
  // them, return to the normal look, recompute its width and redraw (a call that changes only the limit
  // keeps the present width).
  void UpdateData(const std::string& caption, int imageIndex, TCrumbData data, TCrumbType type, int maxWidth);

  const std::string& Caption() const { return FCaption; }
  int ImageIndex() const { return FImageIndex; }
  TCrumbData Data() const { return FData; }
  TCrumbType CrumbType() const { return FCrumbType; }
  void SetCrumbType(TCrumbType type);
  TCrumbState CrumbState() const { return FCrumbState; }
  void SetCrumbState(TCrumbState state);
  int MaxWidth() const { return FMaxWidth; }
  void SetMaxWidth(int maxWidth);
  // The width the crumb would take without a limit.
  int NaturalWidth() const;
  int TextPartWidth() const { return crumb::TextPartWidth(FCrumbType, width()); }

  // The drawing and how often it was made (tests look at both).
  const QImage& Bitmap() const { return bitmap_; }
  int DrawCount() const { return drawCount_; }

  std::function<void(TfrBreadcrumb*)> OnArrowMouseDown;
  std::function<void(TfrBreadcrumb*)> OnButtonMouseDown;
  std::function<void(TfrBreadcrumb*)> OnButtonMouseUp;
  std::function<void(TfrBreadcrumb*)> OnMouseEnter;
  std::function<void(TfrBreadcrumb*)> OnMouseLeave;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void UpdateWidth();
  void Draw();
  void Raise(const std::function<void(TfrBreadcrumb*)>& event);

  std::string FCaption;
  int FImageIndex = -1;
  TCrumbData FData = 0;
  TCrumbType FCrumbType = TCrumbType::ctBack;
  TCrumbState FCrumbState = TCrumbState::csNormal;
  int FMaxWidth = 1 << 20;
  QImage bitmap_;
  int drawCount_ = 0;
};

// The three pictures of the crumbs and the bar's buttons: 0 the arrow of a closed drop-down, 1 that of
// an open one, 2 the overflow symbol.
QImage CrumbArrowPicture(int index);
