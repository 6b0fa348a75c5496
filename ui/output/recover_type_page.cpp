/*
 * Builds the page that chooses where the wizard's output goes. Each radio button carries a tag 0,
 * 1 or 2, and that one number indexes the setting value, the TRecoverType, the comment text and
 * the logo picture. A click (rbClick) records the type, updates the comment and starts a
 * timer-driven cross-fade of the logo that the wizard hands in through imgLogo. ApplySettings
 * moves the choice between the page and Settings.Master_Recovery in either direction, and
 * showEvent re-runs the click on the selected button so that all of these stay in step.
 */
#include "ui/output/recover_type_page.h"

#include <QCheckBox>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "foundation/language.h"
#include "foundation/settings.h"
#include "foundation/ui/system_icons.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// An icon of the theme centred on an opaque white picture of the list's size: the fade works on colour
// bytes, so the pictures carry no transparency.
QImage TargetPicture(const char* key, int width, int height) {
  QImage picture(width, height, QImage::Format_RGB32);
  picture.fill(Qt::white);
  // The theme icon is tried first and the system icon source second; if both are null the picture
  // stays plain white.
  QImage icon = QIcon::fromTheme(key).pixmap(height, height).toImage();
  if (icon.isNull()) icon = SystemIcons().Source().IconImage(key, height);
  if (!icon.isNull()) {
    QPainter painter(&picture);
    // Centres the icon; for example, a 48 x 48 icon on the 72 x 48 picture is drawn at x = (72 -
    // 48) / 2 = 12, y = 0.
    painter.drawImage((width - icon.width()) / 2, (height - icon.height()) / 2, icon);
  }
  return picture;
}

}  // namespace

// The order of the pictures must match the button tags 0, 1 and 2, because StartAnimation uses the
// tag as the picture index.
void FillRecoverTypePictures(TImageList& list) {
  list.Clear();
  list.Add(TargetPicture("folder", list.Width(), list.Height()));
  list.Add(TargetPicture("package-x-generic", list.Width(), list.Height()));
  list.Add(TargetPicture("network-server", list.Width(), list.Height()));
}

TfrmCheckRecoverType::TfrmCheckRecoverType(QWidget* parent) : QWidget(parent) {
  setObjectName("frmCheckRecoverType");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 16, 24, 16);
  layout->setSpacing(10);
  rbSave = new QRadioButton(this);
  rbCreateZIP = new QRadioButton(this);
  rbUploadFTP = new QRadioButton(this);
  rbSave->setObjectName("rbSave");
  rbCreateZIP->setObjectName("rbCreateZIP");
  rbUploadFTP->setObjectName("rbUploadFTP");
  // The tag is the single link between a button, its setting value, its comment index and its
  // picture index.
  rbSave->setProperty("tag", 0);
  rbCreateZIP->setProperty("tag", 1);
  rbUploadFTP->setProperty("tag", 2);
  lblComments = new QLabel(this);
  lblComments->setObjectName("lblComments");
  lblComments->setWordWrap(true);
  cbRememberMyChoice = new QCheckBox(this);
  cbRememberMyChoice->setObjectName("cbRememberMyChoice");
  layout->addWidget(rbSave);
  layout->addWidget(rbCreateZIP);
  layout->addWidget(rbUploadFTP);
  layout->addSpacing(12);
  layout->addWidget(lblComments);
  layout->addStretch(1);
  layout->addWidget(cbRememberMyChoice);

  for (QRadioButton* button : {rbSave, rbCreateZIP, rbUploadFTP}) {
    connect(button, &QRadioButton::clicked, this, [this, button] { rbClick(button); });
    // Buttons whose output is not available start disabled; SetRecoverType then never selects
    // them.
    button->setEnabled(IsRecoverTypeAvailable(RecoverTypeFromSetting(button->property("tag").toInt())));
  }

  FillRecoverTypePictures(ilMain);
  // Each 5 ms tick advances the fade by one step.
  tmrAnimation.setInterval(5);
  connect(&tmrAnimation, &QTimer::timeout, this, [this] { tmrAnimationTimer(); });

  rbSave->setChecked(true);
  // imgLogo is still null here, so StartAnimation returns at once and only the type and comment
  // are set; the picture appears on a later click.
  rbClick(rbSave);
  ChangeLanguage();
}

void TfrmCheckRecoverType::SetRecoverType(TRecoverType value) {
  QRadioButton* button = value == TRecoverType::rtCreateZIP   ? rbCreateZIP
                         : value == TRecoverType::rtUploadFTP ? rbUploadFTP
                                                              : rbSave;
  // A choice whose output is missing cannot be selected: the folder stands in for it.
  if (!button->isEnabled()) button = rbSave;
  // setChecked does not emit clicked, so the click handler is called by hand.
  button->setChecked(true);
  rbClick(button);
}

void TfrmCheckRecoverType::ChangeLanguage() {
  rbSave->setText(Q(lang::MasterRecoverType[2]));
  rbCreateZIP->setText(Q(lang::MasterRecoverType[4]));
  rbUploadFTP->setText(Q(lang::MasterRecoverType[6]));
  cbRememberMyChoice->setText(Q(lang::MasterRecoverType[8]));
  const int tag = static_cast<int>(FRecoverType);
  // Captions use the even indexes 2, 4 and 6, and comments the odd index 3 + 2 * tag; for example,
  // tag 1 (ZIP) gives index 5.
  lblComments->setText(Q(lang::MasterRecoverType[3 + 2 * tag]));
}

void TfrmCheckRecoverType::PrepareInfo(bool showRemember) {
  ChangeLanguage();
  cbRememberMyChoice->setVisible(showRemember);
  ApplySettings(true);
}

void TfrmCheckRecoverType::ApplySettings(bool toForm) {
  auto& settings = Settings.Master_Recovery;
  if (toForm) {
    SetRecoverType(RecoverTypeFromSetting(settings.Type));
    cbRememberMyChoice->setChecked(settings.Remember);
  } else {
    // Uses the same numbering as the tags: ZIP maps to 1, FTP to 2, and anything else to 0.
    settings.Type = rbCreateZIP->isChecked() ? 1 : rbUploadFTP->isChecked() ? 2 : 0;
    // The box's own flag: the page itself may not be showing yet.
    if (!cbRememberMyChoice->isHidden()) settings.Remember = cbRememberMyChoice->isChecked();
  }
}

void TfrmCheckRecoverType::ShowInfo() {
  if (rbCreateZIP->isChecked()) rbClick(rbCreateZIP);
  else if (rbUploadFTP->isChecked()) rbClick(rbUploadFTP);
  else rbClick(rbSave);
}

void TfrmCheckRecoverType::rbClick(QObject* sender) {
  if (sender != rbSave && sender != rbCreateZIP && sender != rbUploadFTP) return;
  const int tag = sender->property("tag").toInt();
  FRecoverType = RecoverTypeFromSetting(tag);
  StartAnimation(tag);
  lblComments->setText(Q(lang::MasterRecoverType[3 + 2 * tag]));
}

void TfrmCheckRecoverType::ShowLogo(const QImage& picture) {
  AnimationBitmap = picture;
  if (imgLogo != nullptr) imgLogo->setPixmap(QPixmap::fromImage(picture));
}

void TfrmCheckRecoverType::StartAnimation(int number) {
  if (number < 0 || number >= ilMain.Count() || imgLogo == nullptr) return;
  // With nothing on the logo yet there is nothing to fade from, so the target picture is shown
  // directly.
  if (AnimationBitmap.isNull() || AnimationBitmap.width() == 0) {
    ShowLogo(ilMain.Image(number).convertToFormat(QImage::Format_RGB32));
    return;
  }
  // AnimationBitmap holds whatever the logo shows now, including a half-faded frame, so a click
  // during a fade restarts the fade from the frame that is on screen.
  AnimationNextBitmap = ilMain.Image(number).convertToFormat(QImage::Format_RGB32);
  AnimationNextBitmapNumber = number;
  AnimationIndex = 0;
  tmrAnimation.start();
}

void TfrmCheckRecoverType::tmrAnimationTimer() {
  // When the page is no longer showing, the fade stops where it is, without drawing the final
  // picture.
  if (OnIsShowing && !OnIsShowing()) {
    tmrAnimation.stop();
    return;
  }
  if (imgLogo != nullptr) ++AnimationIndex;
  if (AnimationIndex < kFadeSteps && !AnimationBitmap.isNull() && !AnimationNextBitmap.isNull()) {
    ShowLogo(FadeStep(AnimationBitmap, AnimationNextBitmap, AnimationIndex));
  }
  if (AnimationIndex >= kFadeSteps) {
    tmrAnimation.stop();
    // The last step shows the exact target picture rather than a blend.
    if (AnimationNextBitmapNumber >= 0 && AnimationNextBitmapNumber < ilMain.Count())
      ShowLogo(ilMain.Image(AnimationNextBitmapNumber).convertToFormat(QImage::Format_RGB32));
  }
}

void TfrmCheckRecoverType::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The choice, comment and picture follow the selected button whenever the page shows again (also on
  // Back), so Next never acts on another target than the one the user sees selected.
  if (!event->spontaneous()) ShowInfo();
}
