#pragma once
// Every message of the program reaches the user through these routines: a plain message box with the
// program's title, and a question or notice with a check box that lets the user turn it off. Beside them
// the memory of dialog positions, kept for the life of the process only.
//
// Icon, button and result codes keep their classic numeric values because callers across the program
// (and the engine's message service) pass and test them as numbers.
#include <QMessageBox>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <string>
#include <vector>

class QWidget;

inline constexpr char kProgramTitle[] = "Kestrova 2.6";

// Icon codes.
inline constexpr int mbIconError = 16;
inline constexpr int mbIconQuestion = 32;
inline constexpr int mbIconWarning = 48;
inline constexpr int mbIconInformation = 64;
// Button codes.
inline constexpr int mbOK = 0;
inline constexpr int mbOKCancel = 1;
inline constexpr int mbAbortRetryIgnore = 2;
inline constexpr int mbYesNoCancel = 3;
inline constexpr int mbYesNo = 4;
inline constexpr int mbRetryCancel = 5;
// Results.
inline constexpr int idOK = 1;
inline constexpr int idCancel = 2;
inline constexpr int idAbort = 3;
inline constexpr int idRetry = 4;
inline constexpr int idIgnore = 5;
inline constexpr int idYes = 6;
inline constexpr int idNo = 7;

// The pieces of a message box, decided from the codes (any other code: OK only / no icon).
QMessageBox::StandardButtons MessageButtonsForCode(int buttons);
QMessageBox::Icon MessageIconForCode(int icon);
int MessageResultForButton(QMessageBox::StandardButton button);
// The check state after the dialog closed with `result`: the box's state is kept unless only OK may
// store it and the result is not OK.
bool CheckStateAfterDialog(bool current, bool boxState, int result, bool storeOnlyOnOk);

// A modal message box titled "Kestrova 2.6"; returns the result code, Cancel (2) when it cannot be shown.
int ShowMessageBox(const QString& text, int icon, int buttons);
// The same with a check box under the text, pre-set from `checked`; `checked` takes the box's final
// state unless `storeOnlyOnOk` is set and the result is not OK. A failure gives Cancel and leaves
// `checked` alone.
int ShowMessageWithCheckBox(const QString& text, const QString& checkCaption, int icon, int buttons,
                            bool& checked, bool storeOnlyOnOk);

// The window dialogs are centred over when they have no remembered position. Set by the main window;
// until then the application's first visible top-level window serves.
void SetMainWindow(QWidget* window);
QWidget* MainWindow();

// Remembered dialog positions, by the dialog's object name (case-sensitive).
struct TFormPos {
  std::string Name;
  int Left = 0;
  int Top = 0;
};

class TFormPositions {
 public:
  // The remembered position of `name`, or false.
  bool Find(const std::string& name, QPoint& position) const;
  void Save(const std::string& name, QPoint position);
  void Clear() { list_.clear(); }
  int Count() const { return static_cast<int>(list_.size()); }

 private:
  std::vector<TFormPos> list_;
};

TFormPositions& FormPositions();

// Top-left corner that centres a window of size `form` over `main` (halves truncated toward zero).
QPoint CentredOver(const QRect& main, const QSize& form);

// restore: move the form to its remembered position, or centre it over the main window; otherwise
// remember where it is now. Nothing for a missing form or a form without a name.
void RestoreOrSaveFormPosition(QWidget* form, bool restore);
