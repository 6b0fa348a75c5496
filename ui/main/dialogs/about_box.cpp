/*
 * Builds the About dialog: a painted picture on top, then a panel with a notice, the version and
 * two link labels, and an OK button. The constructor lays the form out for a 100-high placeholder
 * and records the height below the panel's top. It then fits the layout to the real picture.
 * ApplyTexts sets the language texts and fixes the size; it runs in the constructor and on every
 * show. An event filter drives the links.
 */
#include "ui/main/dialogs/about_box.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "foundation/language.h"
#include "foundation/links.h"
#include "foundation/ui/message_box.h"

namespace {

constexpr int kPictureWidth = 374;
constexpr int kPictureHeight = 170;
constexpr char kProductName[] = "Kestrova";
constexpr char kVersion[] = "2.6";

// Reads blue from bits 16–23, green from 8–15 and red from 0–7; for example, 0x123456 gives red
// 0x56, green 0x34, blue 0x12.
QColor WindowsColour(int bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

// An empty language text falls back to the English text given here.
QString Text(const char* section, int index, const QString& english) {
  const std::string t = LanguageText(section, index);
  return t.empty() ? english : QString::fromStdString(t);
}

// The language format, or the English one when that is empty, is filled with `value` as its only
// argument.
QString Formatted(const char* section, int index, const char* englishFormat, const std::string& value) {
  std::string format = LanguageText(section, index);
  if (format.empty()) format = englishFormat;
  return QString::fromStdString(FormatLanguageText(format, {value}));
}

}  // namespace

QImage AboutPicture() {
  // RGB32 has no alpha, so the gradient fill below covers every pixel before the translucent
  // shapes blend over it.
  QImage picture(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient fill(0, 0, kPictureWidth, kPictureHeight);
  fill.setColorAt(0, QColor(30, 57, 91));
  fill.setColorAt(1, QColor(0, 120, 215));
  p.fillRect(picture.rect(), fill);
  // A kestrel's wing over a disk platter: the program's mark.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 40));
  p.drawEllipse(QPointF(300, 85), 62, 62);
  p.setBrush(QColor(255, 255, 255, 70));
  p.drawEllipse(QPointF(300, 85), 14, 14);
  QPainterPath wing;
  wing.moveTo(250, 95);
  wing.cubicTo(280, 40, 330, 35, 360, 45);
  wing.cubicTo(330, 55, 300, 70, 250, 95);
  p.setBrush(QColor(255, 255, 255, 200));
  p.drawPath(wing);
  p.setPen(Qt::white);
  QFont title;
  title.setPointSize(24);
  title.setBold(true);
  p.setFont(title);
  p.drawText(QRect(24, 40, 240, 50), Qt::AlignLeft | Qt::AlignVCenter, kProductName);
  QFont line;
  line.setPointSize(10);
  p.setFont(line);
  p.setPen(QColor(220, 232, 245));
  p.drawText(QRect(26, 92, 240, 24), Qt::AlignLeft | Qt::AlignVCenter, "Data recovery");
  return picture;
}

TfAbout::TfAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName("fAbout");
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  setAutoFillBackground(true);
  // The form as laid out before the picture is known: a placeholder picture 100 high.
  const int width = kPictureWidth;
  imgMain = new QLabel(this);
  imgMain->setObjectName("imgMain");
  imgMain->setGeometry(0, 0, width, 100);
  pnInformation = new QWidget(this);
  pnInformation->setObjectName("pnInformation");
  pnInformation->setGeometry(0, 100, width, 150);
  lblNotice = new QLabel(pnInformation);
  lblNotice->setObjectName("lblNotice");
  lblNotice->setGeometry(16, 10, width - 32, 36);
  lblNotice->setWordWrap(true);
  sh1 = new QFrame(pnInformation);
  sh1->setObjectName("sh1");
  sh1->setGeometry(16, 50, width - 32, 1);
  lblVersion = new QLabel(pnInformation);
  lblVersion->setObjectName("lblVersion");
  lblVersion->setGeometry(16, 58, width - 32, 20);
  sh2 = new QFrame(pnInformation);
  sh2->setObjectName("sh2");
  sh2->setGeometry(16, 84, width - 32, 1);
  lblWeb = new QLabel(pnInformation);
  lblWeb->setObjectName("lblWeb");
  lblWeb->setGeometry(16, 92, width - 32, 20);
  lblSupport = new QLabel(pnInformation);
  lblSupport->setObjectName("lblSupport");
  lblSupport->setGeometry(16, 116, width - 32, 20);
  // Both links get a hand cursor, the link colour and this dialog as event filter, which
  // underlines them on hover and opens them on release.
  for (QLabel* link : {lblWeb, lblSupport}) {
    link->setCursor(Qt::PointingHandCursor);
    QPalette p = link->palette();
    p.setColor(QPalette::WindowText, WindowsColour(13654566));
    link->setPalette(p);
    link->installEventFilter(this);
  }
  btnOk = new QPushButton(this);
  btnOk->setObjectName("btnOk");
  btnOk->setGeometry(width - 104, 258, 88, 28);
  btnOk->setDefault(true);
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  resize(width, 296);

  // With the 296-high form and the panel at 100 this is 196, the height below the picture that
  // ApplyTexts keeps.
  FVerticalDelta = height() - pnInformation->y();
  lblNotice->setText("Finds and recovers deleted and lost files; it only reads the disks it searches.");
  const QImage picture = AboutPicture();
  if (picture.width() > 0) resize(picture.width(), height());
  // Taken before the label's height changes: the 170-high picture gives 170 − 100 = 70, which
  // moves the button from 258 to 328.
  const int grow = picture.height() - imgMain->height();
  imgMain->setPixmap(QPixmap::fromImage(picture));
  imgMain->setFixedHeight(picture.height());
  pnInformation->move(0, imgMain->height());
  btnOk->move(btnOk->x(), btnOk->y() + grow);
  QPalette notice = lblNotice->palette();
  notice.setColor(QPalette::WindowText, WindowsColour(7956314));
  lblNotice->setPalette(notice);
  for (QFrame* line : {sh1, sh2}) {
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, WindowsColour(14277081));
    line->setPalette(p);
  }
  ApplyTexts();
}

void TfAbout::ApplyTexts() {
  setWindowTitle(Formatted("s_About", 0, "About %s", kProductName));
  btnOk->setText(Text("e_Controls", 0, "OK"));
  lblVersion->setText(Formatted("s_About", 2, "Version %s", kVersion));
  lblWeb->setText(QString::fromStdString(GetSiteCaption()));
  lblWeb->setToolTip(QString::fromStdString(GetSiteLink()));
  lblSupport->setText(QString::fromStdString(GetSupportURL()));
  // The height is the panel's top plus the kept delta; with the drawn picture that is 170 + 196 =
  // 366.
  setFixedSize(width(), FVerticalDelta + pnInformation->y());
}

void TfAbout::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Texts and the fixed size are applied again after the base class has handled the show.
  ApplyTexts();
}

void TfAbout::lblWebClick() { ShellOpen(GetSiteLink()); }
void TfAbout::lblSupportClick() { ShellOpen(GetSupportURL()); }

bool TfAbout::eventFilter(QObject* watched, QEvent* event) {
  auto* link = qobject_cast<QLabel*>(watched);
  if (link == lblWeb || link == lblSupport) {
    switch (event->type()) {
      case QEvent::Enter:
      case QEvent::Leave: {
        QFont f = link->font();
        f.setUnderline(event->type() == QEvent::Enter);
        link->setFont(f);
        break;
      }
      case QEvent::MouseButtonRelease:
        if (link == lblWeb) lblWebClick();
        else lblSupportClick();
        // Any mouse button's release opens the link; returning true keeps the release from being
        // handled further.
        return true;
      default: break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// The position call with true comes before the modal run and the one with false after it. Any
// exception is swallowed, and the box is deleted either way; deleting the still-null pointer after
// a failed construction does nothing.
void ShowAbout() {
  TfAbout* box = nullptr;
  try {
    box = new TfAbout(nullptr);
    RestoreOrSaveFormPosition(box, true);
    box->exec();
    RestoreOrSaveFormPosition(box, false);
  } catch (...) {
  }
  delete box;
}
