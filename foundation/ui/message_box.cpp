/*
 * Turns the program's numeric icon, button and result codes into Qt message boxes and back, and
 * shows those boxes over whichever window is active. Both Show functions check for a widgets
 * application, pick a parent through DialogParent, fill the box in PrepareBox and read the answer
 * in RunMessageBox. MainWindow supplies the last-resort parent and the centring target, and
 * prefers the window registered with SetMainWindow. One process-wide TFormPositions, reached
 * through FormPositions, keeps each dialog's last position by object name for
 * RestoreOrSaveFormPosition.
 */
#include "foundation/ui/message_box.h"

#include <QApplication>
#include <QCheckBox>
#include <QPointer>
#include <QWidget>

// mbOK and every unlisted code reach the default branch, so a box always has at least an OK
// button.
QMessageBox::StandardButtons MessageButtonsForCode(int buttons) {
  switch (buttons) {
    case mbOKCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case mbAbortRetryIgnore: return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case mbYesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case mbYesNo: return QMessageBox::Yes | QMessageBox::No;
    case mbRetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
    default: return QMessageBox::Ok;
  }
}

QMessageBox::Icon MessageIconForCode(int icon) {
  switch (icon) {
    case mbIconError: return QMessageBox::Critical;
    case mbIconQuestion: return QMessageBox::Question;
    case mbIconWarning: return QMessageBox::Warning;
    case mbIconInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

// Any button outside the six mapped ones, such as NoButton, reads as Cancel.
int MessageResultForButton(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Ok: return idOK;
    case QMessageBox::Abort: return idAbort;
    case QMessageBox::Retry: return idRetry;
    case QMessageBox::Ignore: return idIgnore;
    case QMessageBox::Yes: return idYes;
    case QMessageBox::No: return idNo;
    default: return idCancel;
  }
}

// Examples: with storeOnlyOnOk false the box's state is kept for any result; with it true and
// result idCancel (2), current comes back, so unticking the box and pressing Cancel changes
// nothing.
bool CheckStateAfterDialog(bool current, bool boxState, int result, bool storeOnlyOnOk) {
  if (!storeOnlyOnOk || result == idOK) return boxState;
  return current;
}

namespace {

// A QPointer, so a destroyed main window reads as null and MainWindow falls back to searching the
// top-level windows.
QPointer<QWidget> g_mainWindow;

// False for a plain QCoreApplication or QGuiApplication as well as for no application, since
// QMessageBox needs a QApplication.
bool HaveWidgetsApplication() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

QWidget* DialogParent() {
  // The active modal widget comes first so a box raised from inside a dialog stays above it; the
  // final fallback can still be null.
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* active = QApplication::activeWindow()) return active;
  return MainWindow();
}

// Runs the box and maps its answer. Escape or closing the window gives the box's escape button, which
// Qt picks among Cancel, No or the single button.
int RunMessageBox(QMessageBox& box) {
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  // clickedButton is null when exec ended without any button, which is reported as Cancel.
  if (!clicked) return idCancel;
  return MessageResultForButton(box.standardButton(clicked));
}

void PrepareBox(QMessageBox& box, const QString& text, int icon, int buttons) {
  box.setWindowTitle(QString::fromUtf8(kProgramTitle));
  box.setText(text);
  box.setIcon(MessageIconForCode(icon));
  box.setStandardButtons(MessageButtonsForCode(buttons));
  // Plain text, so markup characters in messages are shown as written.
  box.setTextFormat(Qt::PlainText);
}

}  // namespace

int ShowMessageBox(const QString& text, int icon, int buttons) {
  if (!HaveWidgetsApplication()) return idCancel;
  QMessageBox box(DialogParent());
  PrepareBox(box, text, icon, buttons);
  return RunMessageBox(box);
}

int ShowMessageWithCheckBox(const QString& text, const QString& checkCaption, int icon, int buttons,
                            bool& checked, bool storeOnlyOnOk) {
  if (!HaveWidgetsApplication()) return idCancel;
  QMessageBox box(DialogParent());
  PrepareBox(box, text, icon, buttons);
  // The box owns the check box after setCheckBox, and box lives until this function returns, so
  // the check box can still be read after exec.
  auto* check = new QCheckBox(checkCaption);
  check->setChecked(checked);
  box.setCheckBox(check);
  const int result = RunMessageBox(box);
  checked = CheckStateAfterDialog(checked, check->isChecked(), result, storeOnlyOnOk);
  return result;
}

void SetMainWindow(QWidget* window) { g_mainWindow = window; }

QWidget* MainWindow() {
  if (g_mainWindow) return g_mainWindow;
  if (!HaveWidgetsApplication()) return nullptr;
  // The first visible, non-modal plain window in Qt's list; the window-type test skips dialogs and
  // tool windows.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && !w->isModal() && w->windowType() == Qt::Window) return w;
  return nullptr;
}

// Linear search; Save never adds a second entry for a name, so the first match is the only one.
bool TFormPositions::Find(const std::string& name, QPoint& position) const {
  for (const TFormPos& entry : list_) {
    if (entry.Name == name) {
      position = QPoint(entry.Left, entry.Top);
      return true;
    }
  }
  return false;
}

void TFormPositions::Save(const std::string& name, QPoint position) {
  for (TFormPos& entry : list_) {
    if (entry.Name == name) {
      entry.Left = position.x();
      entry.Top = position.y();
      return;
    }
  }
  list_.push_back(TFormPos{name, position.x(), position.y()});
}

TFormPositions& FormPositions() {
  static TFormPositions positions;
  return positions;
}

// Example: main at (100, 50) sized 800 x 600 and a 300 x 200 form give (350, 250); a form larger
// than main gets smaller coordinates than main's corner.
QPoint CentredOver(const QRect& main, const QSize& form) {
  return QPoint(main.left() + (main.width() - form.width()) / 2, main.top() + (main.height() - form.height()) / 2);
}

void RestoreOrSaveFormPosition(QWidget* form, bool restore) {
  if (!form) return;
  const std::string name = form->objectName().trimmed().toStdString();
  if (name.empty()) return;
  if (!restore) {
    FormPositions().Save(name, form->pos());
    return;
  }
  QPoint position;
  if (FormPositions().Find(name, position)) {
    form->move(position);
    return;
  }
  // Only a form without a remembered position is centred; no main window, or the form being the
  // main window, leaves it in place.
  QWidget* main = MainWindow();
  if (!main || main == form) return;
  form->move(CentredOver(main->frameGeometry(), form->frameGeometry().size()));
}
