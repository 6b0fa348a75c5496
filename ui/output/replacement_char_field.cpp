/*
 * Filters the keys typed into the replacement-character box and builds the name-option rows that
 * hold it. The page that owns the box installs itself as the box's event filter, and that filter
 * hands each event to FilterReplacementCharKey. The box stays disabled until ReplaceSymbolsClick
 * enables it along with its checkbox.
 */
#include "ui/output/replacement_char_field.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include "engine/core/files.h"

bool FilterReplacementCharKey(QLineEdit* field, QEvent* event) {
  // Returning false passes the event on, so events other than key presses reach the box unchanged.
  if (field == nullptr || event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) return false;
  const QString text = key->text();
  // Keys with no printable text, such as arrows, Tab or Ctrl chords, pass so that editing and
  // focus moves still work.
  if (text.isEmpty() || !text.at(0).isPrint()) return false;
  // One character that names may hold replaces the box's text; anything else is swallowed.
  if (Files.RightName(text.toStdString()) == 0) field->setText(FirstCharacter(text));
  // True even when the character was refused, so the box never inserts typed text itself and
  // always holds at most one character.
  return true;
}

QString FirstCharacter(const QString& text) {
  // Keeping two units for a high surrogate means a character outside the BMP, such as U+1F600,
  // stays whole rather than being cut to half a pair.
  return text.isEmpty() ? QString() : text.left(text.at(0).isHighSurrogate() ? 2 : 1);
}

void AddNameOptionRows(QWidget* page, QVBoxLayout* layout, QCheckBox*& restoreFolders, QCheckBox*& replaceSymbols,
                       QLineEdit*& unknownSymbols) {
  restoreFolders = new QCheckBox(page);
  restoreFolders->setObjectName("cbRestoreFolders");
  restoreFolders->setChecked(true);
  layout->addWidget(restoreFolders);
  auto* replaceRow = new QHBoxLayout;
  replaceSymbols = new QCheckBox(page);
  replaceSymbols->setObjectName("cbReplaceSymbols");
  unknownSymbols = new QLineEdit("_", page);
  unknownSymbols->setObjectName("edUnknownSymbols");
  unknownSymbols->setFixedWidth(32);
  unknownSymbols->setAlignment(Qt::AlignCenter);
  unknownSymbols->setEnabled(false);
  // The box's events go to the page, not to a subclass of the box, so the page's eventFilter is
  // where FilterReplacementCharKey must be called.
  unknownSymbols->installEventFilter(page);
  replaceRow->addWidget(replaceSymbols);
  replaceRow->addWidget(unknownSymbols);
  replaceRow->addStretch(1);
  layout->addLayout(replaceRow);
}

void ReplaceSymbolsClick(const QWidget* page, QCheckBox* replaceSymbols, QLineEdit* unknownSymbols) {
  unknownSymbols->setEnabled(replaceSymbols->isChecked());
  // Focus is moved only when the page is on screen; the enabled state follows the checkbox either
  // way.
  if (replaceSymbols->isChecked() && page->isVisible()) unknownSymbols->setFocus();
}
