/*
 * Builds the community dialog: a painted picture, a row of round network buttons, an info line, a
 * separator and OK. Each button is a QLabel tagged with its index 0–4; the dialog's event filter
 * swaps its picture on hover and opens the network's link on a left click. The constructor fits
 * the form to the picture and records the height below it. LayOut, run on each show, places only
 * buttons whose link is not empty and centres the row. ShowCommunity is stored in MainDialogs() at
 * static initialisation.
 */
#include "ui/main/dialogs/community.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include "foundation/language.h"
#include "foundation/links.h"
#include "foundation/ui/message_box.h"
#include "ui/main/main_dialogs.h"

namespace {

constexpr char kMakerName[] = "Quillmere";
constexpr int kButtonWidth = 63;
constexpr int kButtonHeight = 69;
constexpr int kPictureWidth = 420;
constexpr int kPictureHeight = 140;

// One network button: object name, tooltip, the mark drawn in the circle, and the circle's colour
// while hovered.
struct TNetwork {
  const char* Name;
  const char* Hint;
  const char* Mark;
  QColor Colour;
};
// A row's index is the button's tag and the index passed to GetSocialURL and OpenSocialLink.
const TNetwork kNetworks[5] = {{"imgFacebook", "Facebook", "f", QColor(59, 89, 152)},
                               {"imgTwitter", "Twitter", "t", QColor(29, 161, 242)},
                               {"imgLinkedin", "Linkedin", "in", QColor(0, 119, 181)},
                               {"imgVk", "VK", "vk", QColor(76, 117, 163)},
                               {"imgYoutube", "YouTube", "\u25B6", QColor(230, 33, 23)}};

QColor WindowsColour(int bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

QString Text(const char* section, int index, const char* english) {
  const std::string t = LanguageText(section, index);
  return t.empty() ? QString(english) : QString::fromStdString(t);
}

}  // namespace

QImage CommunityPicture() {
  QImage picture(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient fill(0, 0, kPictureWidth, kPictureHeight);
  fill.setColorAt(0, QColor(30, 57, 91));
  fill.setColorAt(1, QColor(0, 120, 215));
  p.fillRect(picture.rect(), fill);
  // People around a shared disk: the community.
  p.setPen(Qt::NoPen);
  const QPointF heads[] = {{130, 60}, {210, 48}, {290, 60}};
  for (const QPointF& h : heads) {
    p.setBrush(QColor(255, 255, 255, 210));
    p.drawEllipse(h, 16, 16);
    p.drawRoundedRect(QRectF(h.x() - 26, h.y() + 22, 52, 40), 18, 18);
  }
  p.setBrush(QColor(255, 255, 255, 60));
  p.drawEllipse(QPointF(210, 128), 60, 18);
  return picture;
}

QImage CommunityButtonPicture(int index, bool hover) {
  QImage picture(kButtonWidth, kButtonHeight, QImage::Format_ARGB32);
  picture.fill(Qt::white);
  // An index outside 0–4 gets a plain white picture of button size. Otherwise the circle is grey,
  // or the network's colour while hovered.
  if (index < 0 || index > 4) return picture;
  const TNetwork& n = kNetworks[index];
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(hover ? n.Colour : QColor(190, 198, 208));
  p.drawEllipse(QRectF(6, 6, 51, 51));
  p.setPen(Qt::white);
  QFont mark("Sans");
  mark.setPixelSize(index == 4 ? 20 : 22);
  mark.setBold(true);
  p.setFont(mark);
  p.drawText(QRectF(6, 6, 51, 51), Qt::AlignCenter, QString::fromUtf8(n.Mark));
  return picture;
}

TfCommunity::TfCommunity(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName("fCommunity");
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  setAutoFillBackground(true);
  // The form as designed, before the picture is known: a placeholder picture 100 high.
  const int width = 360;
  imgMain = new QLabel(this);
  imgMain->setObjectName("imgMain");
  imgMain->setGeometry(0, 0, width, 100);
  pnInformation = new QWidget(this);
  pnInformation->setObjectName("pnInformation");
  pnButtons = new QWidget(pnInformation);
  pnButtons->setObjectName("pnButtons");
  pnButtonsInner = new QWidget(pnButtons);
  pnButtonsInner->setObjectName("pnButtonsInner");
  for (int i = 0; i < 5; ++i) {
    auto* button = new QLabel(pnButtonsInner);
    button->setObjectName(kNetworks[i].Name);
    button->setFixedSize(kButtonWidth, kButtonHeight);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(kNetworks[i].Hint);
    // The event filter recognises a button by this "tag" property and reads its index from it.
    button->setProperty("tag", i);
    button->installEventFilter(this);
    buttons_[static_cast<size_t>(i)] = button;
  }
  lblInfo = new QLabel(pnInformation);
  lblInfo->setObjectName("lblInfo");
  lblInfo->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  lblInfo->setWordWrap(true);
  lblInfo->setText("Thousands of satisfied people are using our software. Join our community!");
  QPalette info = lblInfo->palette();
  info.setColor(QPalette::WindowText, WindowsColour(7956314));
  lblInfo->setPalette(info);
  sh2 = new QFrame(pnInformation);
  sh2->setObjectName("sh2");
  sh2->setAutoFillBackground(true);
  QPalette line = sh2->palette();
  line.setColor(QPalette::Window, WindowsColour(10987431));
  sh2->setPalette(line);
  btnOk = new QPushButton(this);
  btnOk->setObjectName("btnOk");
  btnOk->setDefault(true);
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  resize(width, 100 + 190);
  pnInformation->setGeometry(0, 100, width, 190);
  // 290 − 100 = 190, the height below the picture that LayOut keeps for the information panel.
  VerticalDelta = height() - pnInformation->y();

  const QImage picture = CommunityPicture();
  // The 420-wide picture widens the form from 360 to 420, and the panel moves under the 140-high
  // picture.
  if (picture.width() > 0) resize(picture.width(), height());
  imgMain->setPixmap(QPixmap::fromImage(picture));
  imgMain->setGeometry(0, 0, picture.width(), picture.height());
  pnInformation->move(0, imgMain->height());
  for (int i = 0; i < 5; ++i) SetButtonImage(i, false);
  ApplyTexts();
}

void TfCommunity::ApplyTexts() {
  setWindowTitle(QString::fromStdString(
      FormatLanguageText(Text("s_Community", 2, "%s Community").toStdString(), {kMakerName})));
  btnOk->setText(Text("e_Controls", 0, "Ok"));
  lblInfo->setText(Text("s_Community", 3, "Thousands of satisfied people are using our software. Join our community!"));
}

void TfCommunity::SetButtonImage(int index, bool hover) {
  // Precondition: index in 0–4, since it indexes both arrays directly.
  hover_[static_cast<size_t>(index)] = hover;
  buttons_[static_cast<size_t>(index)]->setPixmap(QPixmap::fromImage(CommunityButtonPicture(index, hover)));
}

void TfCommunity::LayOut() {
  const int width = this->width();
  pnInformation->setGeometry(0, imgMain->height(), width, VerticalDelta);
  pnButtons->setGeometry(0, 12, width, kButtonHeight);
  // Only networks with a page get a button (the YouTube link is empty); the shown ones side by side.
  int x = 0;
  for (int i = 0; i < 5; ++i) {
    QLabel* b = buttons_[static_cast<size_t>(i)];
    const bool shown = !GetSocialURL(i).empty();
    b->setVisible(shown);
    if (!shown) continue;
    b->move(x, 0);
    // Each shown button takes 63 px plus an 8 px gap.
    x += kButtonWidth + 8;
  }
  // The gap after the last button is dropped. With four shown, x ends at 4 × 71 = 284, the row is
  // 276 wide and starts at (420 − 276) / 2 = 72.
  const int innerWidth = x > 0 ? x - 8 : 0;
  pnButtonsInner->setGeometry((pnButtons->width() - innerWidth) / 2, 0, innerWidth, kButtonHeight);
  // QRect::bottom() is top + height − 1, so the info line starts at 12 + 69 − 1 + 12 = 92 and ends
  // at 131. The separator then sits at 141.
  lblInfo->setGeometry(16, pnButtons->geometry().bottom() + 12, width - 32, 40);
  sh2->setGeometry(16, lblInfo->geometry().bottom() + 10, width - 32, 1);
  // The button is a child of the dialog, not of the panel, so the panel's top is added: 140 + 141
  // + 12 = 293.
  btnOk->setGeometry(width - 104, pnInformation->y() + sh2->geometry().bottom() + 12, 88, 28);
  // Fixed at the picture height plus the kept 190, for example 330; a fixed size also stops the
  // user resizing the form.
  setFixedSize(width, imgMain->height() + VerticalDelta);
}

void TfCommunity::showEvent(QShowEvent* event) {
  LayOut();
  QDialog::showEvent(event);
}

void TfCommunity::imgButtonClick(int index) { OpenSocialLink(index); }

bool TfCommunity::eventFilter(QObject* watched, QEvent* event) {
  const QVariant tag = watched->property("tag");
  // Only labels carrying the "tag" property are handled; every other object and event goes to
  // QDialog.
  if (tag.isValid() && qobject_cast<QLabel*>(watched) != nullptr) {
    const int index = tag.toInt();
    switch (event->type()) {
      case QEvent::Enter: SetButtonImage(index, true); break;
      case QEvent::Leave: SetButtonImage(index, false); break;
      case QEvent::MouseButtonRelease:
        // Only a left-button release opens the link and is consumed; other buttons fall through to
        // the base class.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
          imgButtonClick(index);
          return true;
        }
        break;
      default: break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Same modal pattern as ShowAbout: the position call with true comes before, the one with false
// after, exceptions are swallowed, and the window is deleted either way.
void ShowCommunity() {
  TfCommunity* window = nullptr;
  try {
    window = new TfCommunity(nullptr);
    RestoreOrSaveFormPosition(window, true);
    window->exec();
    RestoreOrSaveFormPosition(window, false);
  } catch (...) {
  }
  delete window;
}

namespace {

// Runs once at static initialisation, storing ShowCommunity in MainDialogs(); the flag only gives
// the lambda a place to run.
const bool kRegistered = [] {
  MainDialogs().ShowCommunity = [] { ShowCommunity(); };
  return true;
}();

}  // namespace
