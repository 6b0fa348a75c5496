#pragma once
// The name options of the upload pages (the ZIP options and the FTP upload options): whether the folder
// structure is rebuilt, and the one-character field that holds the replacement for characters names may not
// hold, beside the box that turns it on. Backspace and Enter keep their meaning in the field; a typed
// character that names may hold replaces the field's text; any other typed character is swallowed. Keys
// that type nothing (focus moves, arrows) pass.
#include <string>

class QCheckBox;
class QEvent;
class QLineEdit;
class QString;
class QVBoxLayout;
class QWidget;

// For an event filter of the page: true when the event was a key press the field swallows or handled.
bool FilterReplacementCharKey(QLineEdit* field, QEvent* event);

// The first character of `text` (both halves of a surrogate pair); empty for an empty text.
QString FirstCharacter(const QString& text);

// Adds the restore-folders box (checked) and, below it, the replace box with the field (disabled, "_") to
// `layout`; the field's keys go through `page`'s event filter.
void AddNameOptionRows(QWidget* page, QVBoxLayout* layout, QCheckBox*& restoreFolders, QCheckBox*& replaceSymbols,
                       QLineEdit*& unknownSymbols);

// The replace box's click: the field is enabled with the box and, on a page on screen, takes the focus.
void ReplaceSymbolsClick(const QWidget* page, QCheckBox* replaceSymbols, QLineEdit* unknownSymbols);
