/*
 * A single crumb that draws itself into an off-screen image and only copies that image to the
 * screen when Qt asks for a paint. Every setter stores its fields and then calls UpdateWidth, Draw
 * or both. UpdateWidth fixes the widget's width to its natural width, cut to the limit. Draw
 * repaints the whole picture: first the state frame, then the caption placed by crumb::PlaceText,
 * then the arrow picture. Presses and releases are sorted into text part or arrow part by
 * crumb::HitAt and passed to the bar's callbacks through Raise.
 */
#include "ui/main/frames/breadcrumb.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// The flat colours of a hot and of a pressed crumb, with their borders.
const QColor kHotFill(229, 243, 255);
const QColor kHotBorder(204, 232, 255);
const QColor kPressedFill(204, 232, 255);
const QColor kPressedBorder(153, 209, 255);

// Both pressed states share the pressed colours; they also shift the caption by one pixel and
// choose the open arrow.
bool Pressed(TCrumbState s) { return s == TCrumbState::csButtonPressed || s == TCrumbState::csArrowPressed; }

}  // namespace

// Each picture is a transparent 9x9 image drawn with a dark, round-capped 1.3-pixel line. Any
// index other than 0 or 1 gives the overflow double chevron.
QImage CrumbArrowPicture(int index) {
  QImage picture(9, 9, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(64, 64, 64), 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  switch (index) {
    case 0:  // closed: points at the places it would list
      p.drawPolyline(QPolygonF({QPointF(3, 1.5), QPointF(6, 4.5), QPointF(3, 7.5)}));
      break;
    case 1:  // open: points down into the list
      p.drawPolyline(QPolygonF({QPointF(1.5, 3), QPointF(4.5, 6), QPointF(7.5, 3)}));
      break;
    default:  // overflow: more places to the left
      p.drawPolyline(QPolygonF({QPointF(4, 1.5), QPointF(1, 4.5), QPointF(4, 7.5)}));
      p.drawPolyline(QPolygonF({QPointF(8, 1.5), QPointF(5, 4.5), QPointF(8, 7.5)}));
      break;
  }
  return picture;
}

// UpdateWidth runs before any data is set. The default type ctBack has no text, so the first width
// is kArrowWidth, 14 pixels. The fixed horizontal policy keeps the layout from changing the width
// that setFixedWidth sets.
TfrBreadcrumb::TfrBreadcrumb(QWidget* parent) : QWidget(parent) {
  setObjectName("frBreadcrumb");
  setAttribute(Qt::WA_Hover, true);
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  UpdateWidth();
}

// The caption is measured with the widget's own font, and only for types that show text. The limit
// 1 << 20 leaves the sum uncut; for example, a 60-pixel caption on ctTextArrow gives 60 + 8 + 14 =
// 82.
int TfrBreadcrumb::NaturalWidth() const {
  const int caption = crumb::HasText(FCrumbType)
                          ? QFontMetrics(font()).horizontalAdvance(QString::fromStdString(FCaption))
                          : 0;
  return crumb::CrumbWidth(FCrumbType, caption, 1 << 20);
}

void TfrBreadcrumb::UpdateData(const std::string& caption, int imageIndex, TCrumbData data, TCrumbType type,
                               int maxWidth) {
  try {
    FImageIndex = imageIndex;
    FData = data;
    FMaxWidth = maxWidth;
    if (caption == FCaption && type == FCrumbType) return;
    FCaption = caption;
    FCrumbType = type;
    // The crumb now stands for another place, so any hot or pressed look left from the old one is
    // dropped.
    FCrumbState = TCrumbState::csNormal;
    UpdateWidth();
    Draw();
  } catch (...) {
  }
}

void TfrBreadcrumb::SetCrumbType(TCrumbType type) {
  FCrumbType = type;
  UpdateWidth();
  Draw();
}

void TfrBreadcrumb::SetCrumbState(TCrumbState state) {
  FCrumbState = state;
  Draw();
}

void TfrBreadcrumb::SetMaxWidth(int maxWidth) {
  FMaxWidth = maxWidth;
  UpdateWidth();
  Draw();
}

void TfrBreadcrumb::UpdateWidth() {
  // Clamps the width to 0..FMaxWidth; for example, natural 82 with limit 50 gives 50.
  // setFixedWidth is called only on a real change, and a size change reaches resizeEvent, which
  // redraws.
  const int w = std::max(0, std::min(NaturalWidth(), FMaxWidth));
  if (w != width()) setFixedWidth(w);
}

void TfrBreadcrumb::resizeEvent(QResizeEvent*) { Draw(); }

void TfrBreadcrumb::Draw() {
  try {
    ++drawCount_;
    // The size is at least 1x1, so the image is never null before the crumb has been laid out.
    const QSize size(std::max(1, width()), std::max(1, height()));
    if (bitmap_.size() != size) bitmap_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
    // The background is the parent's Base colour, so a crumb in normal state blends into the bar
    // behind it.
    const QColor base = parentWidget() != nullptr ? parentWidget()->palette().color(QPalette::Base)
                                                  : palette().color(QPalette::Base);
    bitmap_.fill(base);
    QPainter p(&bitmap_);
    const QRect all(0, 0, size.width(), size.height());
    // 1. The look of the state.
    if (FCrumbState != TCrumbState::csNormal) {
      const bool pressed = Pressed(FCrumbState);
      p.setPen(pressed ? kPressedBorder : kHotBorder);
      p.setBrush(pressed ? kPressedFill : kHotFill);
      // A one-pixel pen draws a rectangle one pixel wider and taller than its size, so the
      // rectangle is shrunk to keep the right and bottom border inside the image.
      p.drawRect(all.adjusted(0, 0, -1, -1));
      const int textPart = TextPartWidth();
      if (FCrumbType == TCrumbType::ctTextArrow && textPart < size.width()) {
        // The divider between text and arrow takes the colour of the border where it meets it.
        p.setPen(bitmap_.pixelColor(textPart, 0));
        p.drawLine(textPart, 0, textPart, size.height() - 1);
      }
    }
    // 2. The caption.
    if (crumb::HasText(FCrumbType)) {
      QRect r(0, 0, TextPartWidth(), size.height());
      // The text rectangle covers only the text part; a pressed crumb shifts it by (1, 1) so the
      // caption looks pushed in.
      if (Pressed(FCrumbState)) r.translate(1, 1);
      const QFontMetrics metrics(font());
      const QString caption = QString::fromStdString(FCaption);
      // For example, with a 68-pixel rectangle, a 60-pixel caption is centred over all 68 pixels,
      // while a 62-pixel one is laid left from x 4 into 60 pixels and elided.
      const crumb::TTextPlacement place = crumb::PlaceText(metrics.horizontalAdvance(caption), r.width());
      QRect text(r.left() + place.Left, r.top(), place.Width, r.height());
      p.setFont(font());
      p.setPen(palette().color(QPalette::WindowText));
      const QString shown = place.Elided ? metrics.elidedText(caption, Qt::ElideRight, text.width()) : caption;
      p.drawText(text, (place.Centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine,
                 shown);
    }
    // 3. The arrow, centred in the last 14 pixels.
    if (crumb::HasArrow(FCrumbType)) {
      // ctBack always shows the overflow picture; other types show the open arrow while pressed
      // and the closed arrow otherwise.
      const QImage arrow = CrumbArrowPicture(FCrumbType == TCrumbType::ctBack ? 2 : Pressed(FCrumbState) ? 1 : 0);
      // The x offset is width - (9 + 14) / 2 = width - 11, which puts the 9-pixel arrow 3 pixels
      // into the 14-pixel arrow part.
      p.drawImage(size.width() - (arrow.width() + crumb::kArrowWidth) / 2, (size.height() - arrow.height()) / 2,
                  arrow);
    }
    // The painter is ended before update() so the image is finished before the next paintEvent
    // copies it.
    p.end();
    update();
  } catch (...) {
  }
}

// Only copies the image. Anything that changes the look must go through Draw, or the crumb keeps
// showing the last picture.
void TfrBreadcrumb::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, bitmap_);
}

// An unset callback is skipped, and an exception from a handler is swallowed here so that it never
// leaves the Qt event handler.
void TfrBreadcrumb::Raise(const std::function<void(TfrBreadcrumb*)>& event) {
  try {
    if (event) event(this);
  } catch (...) {
  }
}

void TfrBreadcrumb::mousePressEvent(QMouseEvent* event) {
  event->accept();
  const int x = static_cast<int>(event->position().x());
  // Every press is reported: one on the text part as a button press, any other as an arrow press,
  // which is always the case for types without text.
  Raise(crumb::HitAt(FCrumbType, width(), x) == crumb::THit::hButton ? OnButtonMouseDown : OnArrowMouseDown);
}

void TfrBreadcrumb::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  const int x = static_cast<int>(event->position().x());
  // The hit is tested at the release position, so a press on the text that is released over the
  // arrow raises nothing.
  if (crumb::HitAt(FCrumbType, width(), x) == crumb::THit::hButton) Raise(OnButtonMouseUp);
}

void TfrBreadcrumb::enterEvent(QEnterEvent*) { Raise(OnMouseEnter); }

void TfrBreadcrumb::leaveEvent(QEvent*) { Raise(OnMouseLeave); }
