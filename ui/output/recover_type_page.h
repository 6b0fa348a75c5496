#pragma once
// The first page of the recovery wizard: where the found files go (a folder, a ZIP archive, an FTP
// server), a comment on the choice, and a cross-fade of the wizard's logo to the picture of the chosen
// target. Choices whose output the program does not have are shown disabled.
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "foundation/ui/image_list.h"
#include "ui/output/recovery_wizard_rules.h"

class QCheckBox;
class QLabel;
class QRadioButton;

class TfrmCheckRecoverType : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmCheckRecoverType(QWidget* parent = nullptr);

  TRecoverType RecoverType() const { return FRecoverType; }
  // Selects the radio button of the value (which then acts as clicked).
  void SetRecoverType(TRecoverType value);

  // Texts; the remember box shown as asked; then the stored choice.
  void PrepareInfo(bool showRemember);
  // true: the page takes the settings; false: the settings take the page's choice (Remember only when
  // its box is shown).
  void ApplySettings(bool toForm);
  // Acts as a click on the selected choice, so that comment and picture match it.
  void ShowInfo();
  void PostInfo() {}
  void ChangeLanguage();

  // The wizard's logo, animated by the page; the wizard hands it over.
  QLabel* imgLogo = nullptr;
  // When set and answering false, the fade stops.
  std::function<bool()> OnIsShowing;

  QRadioButton* rbSave = nullptr;
  QRadioButton* rbCreateZIP = nullptr;
  QRadioButton* rbUploadFTP = nullptr;
  QCheckBox* cbRememberMyChoice = nullptr;
  QLabel* lblComments = nullptr;
  TImageList ilMain{72, 48};  // one picture per target, in TRecoverType order
  QTimer tmrAnimation;

  // Fade state, public for tests: the logo's present picture, the picture being faded in and its number,
  // and the step (0 to 128).
  QImage AnimationBitmap;
  QImage AnimationNextBitmap;
  int AnimationIndex = 0;
  int AnimationNextBitmapNumber = -1;

  void rbClick(QObject* sender);
  void StartAnimation(int number);
  void tmrAnimationTimer();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowLogo(const QImage& picture);

  TRecoverType FRecoverType = TRecoverType::rtSave;
};

// The pictures of the three targets at 72 x 48, drawn from the icon theme.
void FillRecoverTypePictures(TImageList& list);
