/*
 * A modal password prompt with fixed layout and localised captions, and the function that runs it.
 * The constructor ties the box's text changes to whether OK is enabled. ShowPreviewPasswordDialog
 * either leaves the answer to the prompt hook or shows the dialog centred on the main window,
 * copying the text out on OK.
 */
#include "ui/preview/preview_password_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "foundation/language.h"
#include "foundation/ui/message_box.h"
#include "ui/preview/core/preview_password.h"

namespace {

// Looks up a caption and falls back to the built-in English text when the language has none for
// that section and index.
QString Lang(const char* section, int index, const char* fallback) {
  const std::string text = LanguageText(section, index);
  return text.empty() ? QString::fromUtf8(fallback) : QString::fromStdString(text);
}

}  // namespace

TfPreviewPasswordDialog::TfPreviewPasswordDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("fPreviewPasswordDialog");
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  setFixedSize(334, 126);
  QFont font("Tahoma");
  font.setPixelSize(11);
  setFont(font);
  setWindowTitle(Lang("s_PreviewMain", 35, "Password"));
  lblCaption = new QLabel(Lang("s_PreviewMain", 36, "Enter the password:"), this);
  lblCaption->setObjectName("lblCaption");
  lblCaption->move(16, 16);
  lblCaption->adjustSize();
  edPassword = new QLineEdit(this);
  edPassword->setObjectName("edPassword");
  edPassword->setGeometry(16, 51, 294, 21);
  edPassword->setEchoMode(QLineEdit::Password);
  // Every character shows as a star, whatever the style would draw.
  edPassword->setStyleSheet("lineedit-password-character: 42");
  btnOk = new QPushButton(Lang("e_Controls", 0, "OK"), this);
  btnOk->setObjectName("btnOk");
  btnOk->setGeometry(146, 85, 75, 25);
  btnOk->setDefault(true);
  btnCancel = new QPushButton(Lang("e_Controls", 1, "Cancel"), this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setGeometry(235, 85, 75, 25);
  // Without auto-default, Cancel never becomes the Enter button when it gets focus, so Enter stays
  // with OK.
  btnCancel->setAutoDefault(false);
  connect(edPassword, &QLineEdit::textChanged, this, [this] { edPasswordChange(); });
  connect(btnOk, &QPushButton::clicked, this, [this] {
    // OK never closes an empty prompt, however the click arrived.
    if (!edPassword->text().isEmpty()) accept();
  });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Runs once before any typing, so OK starts disabled on the empty box.
  edPasswordChange();
  edPassword->setFocus();
}

void TfPreviewPasswordDialog::edPasswordChange() { btnOk->setEnabled(!edPassword->text().isEmpty()); }

bool ShowPreviewPasswordDialog(std::string& Password) {
  // With the hook set, no dialog is built, and the hook's result and its handling of Password
  // stand.
  if (OnPreviewPasswordPrompt) return AnswerPreviewPasswordPrompt(Password);
  bool result = false;
  try {
    TfPreviewPasswordDialog dialog;
    // Centring needs the dialog's final size first: the frame's centre minus half that size is its
    // top-left. Without a main window, Qt places it.
    if (QWidget* main = MainWindow()) {
      dialog.adjustSize();
      const QRect frame = main->frameGeometry();
      dialog.move(frame.center() - QPoint(dialog.width() / 2, dialog.height() / 2));
    }
    // The empty check repeats the OK guard for any other path that accepts. toStdString gives
    // UTF-8 bytes.
    if (dialog.exec() == QDialog::Accepted && !dialog.edPassword->text().isEmpty()) {
      result = true;
      Password = dialog.edPassword->text().toStdString();
    }
  } catch (...) {
  }
  return result;
}
