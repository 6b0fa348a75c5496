#pragma once
// The target row of the save pages (the folder of a recovery, the ZIP archive, the disk image): a caption,
// the path field that takes the spare width and a "..." button that opens the page's chooser. The pages
// differ only in what the button opens and what a change of the path updates, so both come as callbacks.
#include <functional>
#include <string>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// Adds the row to `layout`: lblPath, edPath and btnPath, children of `page` made in this order, which is
// their Tab order. A click on the button calls `browse`; `edited`, when given, is called on every change
// of the field's text.
void AddPathRow(QWidget* page, QBoxLayout* layout, QLabel*& label, QLineEdit*& edit, QPushButton*& button,
                const std::function<void()>& browse, const std::function<void()>& edited = {},
                int buttonWidth = 32);

// Whether the trimmed path in `edit` lies on the drive list's current drive (the one whose files are saved),
// asked only where the drive list allows that warning; false for an empty path, without `isOnSource` and on
// any error.
bool PathOnCurrentSourceDrive(const QLineEdit* edit,
                              const std::function<bool(const std::string& target, int driveNumber)>& isOnSource);
