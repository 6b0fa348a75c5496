/*
 * Builds the wizard's closing page and keeps its layout in step with its size and options. The
 * constructor draws each share picture twice, plain and lighter, into two image lists whose
 * indexes match the label's "tag" property. The event filter swaps these on hover and sends a
 * mouse release to ShareClick, which picks one of three invitation texts and opens the share
 * address for that tag. PrepareInfo sets what is visible and then runs the three layout steps,
 * which resizeEvent repeats. LayoutButtons must see the final visibility of the share pictures,
 * and both it and LayoutCenter read FVCentered.
 */
#include "ui/output/finish_page.h"

#include <QCheckBox>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>
#include <algorithm>
#include <random>

#include "foundation/language.h"
#include "foundation/links.h"
#include "foundation/settings.h"
#include "ui/output/recovery_wizard_rules.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

constexpr int kPictureSize = 140;
constexpr int kShadowHeight = 18;
constexpr int kLeftWidth = 320;
constexpr int kImageWidth = 160;
constexpr int kBottomHeight = 40;

// A share picture: the network's colour, its initials; the hover picture is lighter.
QImage SharePicture(QColor colour, const QString& letters, bool hover) {
  QImage image(TfrmFinish::kShareWidth, TfrmFinish::kShareWidth, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(hover ? colour.lighter(125) : colour);
  painter.drawRoundedRect(QRectF(0.5, 0.5, image.width() - 1, image.height() - 1), 6, 6);
  QFont font;
  font.setBold(true);
  // Two-letter initials get a smaller font so they fit inside the 32-pixel square.
  font.setPixelSize(letters.size() > 1 ? 12 : 18);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(image.rect(), Qt::AlignCenter, letters);
  return image;
}

// The page's picture: recovered files going back into a folder.
QImage MainPicture() {
  QImage image(kPictureSize, kPictureSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient back(0, 0, 0, kPictureSize);
  back.setColorAt(0, QColor(255, 206, 84));
  back.setColorAt(1, QColor(240, 160, 40));
  painter.setPen(QPen(QColor(200, 130, 30), 2));
  painter.setBrush(back);
  QPainterPath folder;
  folder.moveTo(10, 34);
  folder.lineTo(10, 24);
  folder.lineTo(52, 24);
  folder.lineTo(62, 34);
  folder.lineTo(130, 34);
  folder.lineTo(130, 120);
  folder.lineTo(10, 120);
  folder.closeSubpath();
  painter.drawPath(folder);
  // Three overlapping white sheets, each shifted 14 pixels right and 6 down from the one before,
  // drawn after the folder so they sit in front of it.
  for (int i = 0; i < 3; ++i) {
    painter.setPen(QPen(QColor(120, 120, 120), 1));
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(34 + i * 14, 10 + i * 6, 48, 60));
  }
  painter.setPen(QPen(QColor(46, 160, 67), 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPolyline(QPolygonF({QPointF(44, 80), QPointF(64, 100), QPointF(100, 58)}));
  return image;
}

QImage ShadowPicture() {
  QImage image(kPictureSize, kShadowHeight, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // The gradient fades from a translucent black centre to fully transparent at half the picture
  // width, giving a soft oval under the main picture.
  QRadialGradient shade(QPointF(kPictureSize / 2.0, kShadowHeight / 2.0), kPictureSize / 2.0);
  shade.setColorAt(0, QColor(0, 0, 0, 90));
  shade.setColorAt(1, QColor(0, 0, 0, 0));
  painter.setPen(Qt::NoPen);
  painter.setBrush(shade);
  painter.drawEllipse(QRectF(0, 0, kPictureSize, kShadowHeight));
  return image;
}

}  // namespace


TfrmFinish::TfrmFinish(QWidget* parent) : QWidget(parent) {
  setObjectName("frmFinish");
  pnCenter = new QWidget(this);
  pnCenter->setObjectName("pnCenter");
  pnLeft = new QWidget(pnCenter);
  pnImage = new QWidget(pnCenter);
  lblMain = new QLabel(pnLeft);
  lblMain->setObjectName("lblMain");
  lblMain->setWordWrap(true);
  QFont big = lblMain->font();
  big.setPointSizeF(big.pointSizeF() * 1.4);
  lblMain->setFont(big);
  pnButtons = new QWidget(pnLeft);
  imgFacebook = new QLabel(pnButtons);
  imgTwitter = new QLabel(pnButtons);
  imgVk = new QLabel(pnButtons);
  const struct {
    QLabel* label;
    const char* name;
    const char* hint;
    QColor colour;
    const char* letters;
  } shares[] = {{imgFacebook, "imgFacebook", "Facebook", QColor(24, 119, 242), "f"},
                {imgTwitter, "imgTwitter", "Twitter", QColor(29, 161, 242), "t"},
                {imgVk, "imgVk", "VK", QColor(0, 119, 255), "VK"}};
  // Tags count 0, 1, 2 in the order the pictures are added to ilNormal and ilHover, so a label's
  // tag is also the index of its two images; both lists must keep that same order.
  int tag = 0;
  for (const auto& share : shares) {
    share.label->setObjectName(share.name);
    share.label->setProperty("tag", tag++);
    share.label->setToolTip(share.hint);
    share.label->setCursor(Qt::PointingHandCursor);
    share.label->setFixedSize(kShareWidth, kShareWidth);
    ilNormal.Add(SharePicture(share.colour, share.letters, false));
    ilHover.Add(SharePicture(share.colour, share.letters, true));
    share.label->setPixmap(QPixmap::fromImage(ilNormal.Image(share.label->property("tag").toInt())));
    share.label->installEventFilter(this);
  }
  imgMain = new QLabel(pnImage);
  imgMain->setObjectName("imgMain");
  imgMain->setPixmap(QPixmap::fromImage(MainPicture()));
  imgMain->setGeometry(0, 0, kPictureSize, kPictureSize);
  imgShadow = new QLabel(pnImage);
  imgShadow->setObjectName("imgShadow");
  imgShadow->setPixmap(QPixmap::fromImage(ShadowPicture()));
  imgShadow->setGeometry(0, kPictureSize, kPictureSize, kShadowHeight);

  pnBottom = new QWidget(this);
  cbAutoClose = new QCheckBox(pnBottom);
  cbAutoClose->setObjectName("cbAutoClose");
  cbOpenFolder = new QCheckBox(pnBottom);
  cbOpenFolder->setObjectName("cbOpenFolder");
  connect(cbAutoClose, &QCheckBox::clicked, this, [this] { cbAutoCloseClick(); });

  ChangeLanguage();
}

void TfrmFinish::ChangeLanguage() {
  lblMain->setText(Q(lang::s_Community[4]));
  cbAutoClose->setText(Q(lang::MasterFinish[2]));
  cbOpenFolder->setText(Q(lang::MasterFinish[3]));
  LayoutBottom();
}

void TfrmFinish::PrepareInfo(bool vCentered, bool showAutoClose, bool showOpenFolder) {
  // Texts are refreshed first so the check boxes have their final widths before LayoutBottom runs.
  ChangeLanguage();
  FVCentered = vCentered;
  cbAutoClose->setVisible(showAutoClose);
  cbAutoClose->setChecked(Settings.Master.AutoClose);
  // LayoutBottom places both boxes at the same spot, so at most one of them is shown.
  cbOpenFolder->setVisible(showOpenFolder && !showAutoClose);
  imgShadow->setVisible(vCentered);
  // The third share picture is offered only when IsRussianOrUkrainian holds; hiding it changes how
  // many pictures LayoutButtons centres.
  imgVk->setVisible(IsRussianOrUkrainian());
  LayoutButtons();
  LayoutCenter();
  LayoutBottom();
}

void TfrmFinish::cbAutoCloseClick() {
  // A hidden box leaves the setting alone.
  if (!cbAutoClose->isHidden()) Settings.Master.AutoClose = cbAutoClose->isChecked();
}

void TfrmFinish::ShareClick(int tag) {
  int choice = 0;
  if (OnChooseText) {
    choice = OnChooseText();
  } else {
    // Seeded once from random_device and kept between calls.
    static std::mt19937 generator{std::random_device{}()};
    choice = std::uniform_int_distribution<int>(0, 2)(generator);
  }
  // An out-of-range choice from the hook falls back to the first text, so the index into
  // s_Community stays within 5 to 7.
  if (choice < 0 || choice > 2) choice = 0;
  const std::string text = FormatLanguageText(lang::s_Community[5 + choice], {"Kestrova"});
  ShellOpen(ShareAddress(tag, text));
}

bool TfrmFinish::eventFilter(QObject* watched, QEvent* event) {
  auto* label = qobject_cast<QLabel*>(watched);
  if (label != nullptr && (label == imgFacebook || label == imgTwitter || label == imgVk)) {
    const int tag = label->property("tag").toInt();
    switch (event->type()) {
      case QEvent::Enter:
        label->setPixmap(QPixmap::fromImage(ilHover.Image(tag)));
        break;
      case QEvent::Leave:
        label->setPixmap(QPixmap::fromImage(ilNormal.Image(tag)));
        break;
      case QEvent::MouseButtonRelease:
        ShareClick(tag);
        // A release is consumed here, while Enter and Leave only swap the picture and still go on
        // to the base filter.
        return true;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TfrmFinish::LayoutButtons() {
  int visible = 0;
  for (QLabel* share : {imgFacebook, imgTwitter, imgVk})
    if (!share->isHidden()) ++visible;
  // ButtonsLeft centres the visible pictures in the left column: with three shown, (320 - (3*32 +
  // 2*8)) / 2 = 104; with two, (320 - 72) / 2 = 124.
  const int left = ButtonsLeft(kLeftWidth, visible);
  int x = 0;
  for (QLabel* share : {imgFacebook, imgTwitter, imgVk}) {
    if (share->isHidden()) continue;
    share->move(x, 0);
    x += kShareWidth + kShareMargin;
  }
  // With the shadow the block is 140 + 18 = 158 high, so lblMain gets 158 - 32 - 16 = 110 pixels
  // and the share row starts at 126, 16 pixels below it.
  const int height = kPictureSize + (FVCentered ? kShadowHeight : 0);
  lblMain->setGeometry(0, 0, kLeftWidth, height - kShareWidth - 16);
  lblMain->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
  // After three pictures x is 120, and dropping the last gap gives a row 112 wide; with none shown
  // the width clamps to 0.
  pnButtons->setGeometry(left, height - kShareWidth, std::max(0, x - kShareMargin), kShareWidth);
}

void TfrmFinish::LayoutCenter() {
  const int height = kPictureSize + (FVCentered ? kShadowHeight : 0);
  // The block is the left column, a 24-pixel gap and the picture column: 320 + 24 + 160 = 504
  // wide.
  pnCenter->resize(kLeftWidth + 24 + kImageWidth, height);
  pnLeft->setGeometry(0, 0, kLeftWidth, height);
  pnImage->setGeometry(kLeftWidth + 24, 0, kImageWidth, height);
  const int area = std::max(0, this->height() - kBottomHeight);
  const int x = (width() - pnCenter->width()) / 2;
  // Centred, the block sits in the middle of the space above the bottom strip; otherwise its
  // bottom touches that strip. Both offsets clamp to 0 when the page is smaller than the block.
  const int y = FVCentered ? (area - height) / 2 : area - height;
  pnCenter->move(std::max(0, x), std::max(0, y));
}

void TfrmFinish::LayoutBottom() {
  pnBottom->setGeometry(0, std::max(0, height() - kBottomHeight), width(), kBottomHeight);
  for (QCheckBox* box : {cbAutoClose, cbOpenFolder}) {
    // adjustSize fits each box to its current text, which is why ChangeLanguage reruns this step.
    box->adjustSize();
    box->move(12, (kBottomHeight - box->height()) / 2);
  }
}

void TfrmFinish::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutButtons();
  LayoutCenter();
  LayoutBottom();
}
