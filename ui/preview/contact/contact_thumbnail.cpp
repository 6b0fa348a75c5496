/*
 * Renders one contact as a small card image and answers thumbnail requests with the first contact
 * of a file. GetThumbnail asks the engine to prefill the file's bytes, parses them by the type the
 * file name gives, and hands the front contact to DrawContactThumbnail; an empty result, a parse
 * failure or an exception gives false. The drawing runs top-down: a shaded 50-pixel band with the
 * picture and name, then the short texts, the lists under their headings and the notes, each row
 * moving a shared y down until it passes the bottom margin.
 */
#include "ui/preview/contact/contact_thumbnail.h"

#include <QApplication>
#include <QPainter>
#include <string_view>

#include "foundation/language.h"
#include "foundation/ui/controls.h"
#include "foundation/ui/drawing.h"
#include "ui/preview/contact/contact_picture.h"
#include "ui/preview/core/preview_engine.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

QString Heading(int key) { return Q(LanguageText("s_PreviewMain", key)); }

}  // namespace

// A non-positive size gives a null QImage, which GetThumbnail reports as no thumbnail.
QImage DrawContactThumbnail(const TContactInfo& info, int width, int height, const QColor& background) {
  if (width <= 0 || height <= 0) return {};
  QImage bmp(width, height, QImage::Format_RGB32);
  bmp.fill(background);
  QPainter p(&bmp);
  p.fillRect(QRect(0, 0, width, 50), GetShadeColor());

  QImage picture = ContactPicture(info);
  // A contact without a picture of its own gets the default picture, drawn at the 40-pixel slot's
  // size.
  if (picture.isNull()) picture = DefaultContactPicture(40);
  const QImage fitted = FitGraphicToBitmap(picture, 40, 40);
  // The fitted picture is centred in the 40 x 40 slot at (6, 6): a 40 x 30 fit is drawn at (6,
  // 11).
  if (!fitted.isNull()) p.drawImage(6 + (40 - fitted.width()) / 2, 6 + (40 - fitted.height()) / 2, fitted);

  const QColor text = QApplication::palette().color(QPalette::WindowText);
  const QColor light30 = DarkenColor(text, -30);
  const QColor light50 = DarkenColor(text, -50);
  const QColor link = DarkenColor(QApplication::palette().color(QPalette::Link), -20);
  QFont font = QApplication::font();
  font.setPointSize(8);
  p.setFont(font);
  p.setPen(light30);
  // The name fills the band to the right of the picture, from x 52 to width - 6, word-wrapped and
  // centred vertically in the band's 40 rows.
  p.drawText(QRect(52, 6, width - 58, 40), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
             Q(info.sFormattedName));

  font.setPointSize(7);
  int y = 52;
  const int bottom = height - 6;
  // Draws one row at y and moves y down 11 pixels; once y is past bottom, 6 pixels above the foot,
  // it draws nothing and returns false. The rectangle reaches to bottom, so a multi-line text can
  // fill several rows' height while y still advances by one row.
  auto line = [&](const QString& s, const QColor& colour, bool underline, bool singleLine) {
    if (y > bottom) return false;
    QFont f = font;
    f.setUnderline(underline);
    p.setFont(f);
    p.setPen(colour);
    const QRect r(6, y, width - 12, bottom - y);
    if (singleLine) {
      QString one = s;
      // Single-line rows turn every line break into a space.
      one.replace("\r\n", " ").replace('\n', ' ').replace('\r', ' ');
      p.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, one);
    } else {
      p.drawText(r, Qt::AlignLeft | Qt::AlignTop, s);
    }
    y += 11;
    return true;
  };
  bool any = false;
  // The nickname, company and job title come first; `any` records whether one of them was drawn,
  // which adds a 4-pixel gap after them.
  for (const std::string* s : {&info.sNickName, &info.sCompany, &info.sJobTitle})
    if (!s->empty() && line(Q(*s), light30, false, true)) any = true;
  if (any) y += 4;
  // Each list carries the language key of its heading and whether its entries are drawn as
  // underlined links.
  const struct {
    const std::vector<std::string>* list;
    int key;
    bool link;
  } lists[] = {{&info.sEmails, 56, true},
               {&info.sPhones, 57, false},
               {&info.sWorkAddress, 58, false},
               {&info.sHomeAddress, 59, false},
               {&info.sUrls, 60, true}};
  for (const auto& l : lists) {
    // An empty list draws no heading, and once the card is full no later list is started.
    if (l.list->empty() || y > bottom) continue;
    line(Heading(l.key), light50, false, true);
    for (const std::string& entry : *l.list) line(Q(entry), l.link ? link : light30, l.link, true);
    y += 4;
  }
  if (!info.sNotes.empty() && y <= bottom) {
    line(Heading(61), light50, false, true);
    QString notes = Q(info.sNotes);
    // Notes keep their line breaks, normalised to "\n", and are drawn last as one multi-line row.
    notes.replace("\r\n", "\n").replace('\r', '\n');
    line(notes, light30, false, false);
  }
  p.end();
  return bmp;
}

bool TContactThumbnailViewer::GetThumbnail(const TThumbnailRequest& request, TThumbnailAnswer& answer) {
  try {
    // Only content requests are answered. A pending abort ends the work both before and after the
    // file is read.
    if (engine_.CanThumbnailAbort() || !(request.ReceiveType & rtContent)) return false;
    if (!engine_.PrefillThumbnailFile(0, 0, false)) return false;
    const std::vector<uint8_t>& data = engine_.ThumbnailFile().Data;
    if (data.empty() || engine_.CanThumbnailAbort()) return false;
    TContactInfos contacts;
    if (!ReadContacts(GetFileType(request.FileName),
                      std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), contacts) ||
        contacts.empty())
      return false;
    // Only the first contact of a file with several contacts is drawn.
    answer.DestBMP = DrawContactThumbnail(contacts.front(), request.Width, request.Height, request.BgColor);
    return !answer.DestBMP.isNull();
  } catch (...) {
    return false;
  }
}
