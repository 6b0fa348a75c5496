#include "ui/output/replacement_char_field.h"

#include <QKeyEvent>
#include <QLineEdit>

#include "engine/core/files.h"

bool FilterReplacementCharKey(QLineEdit* field, QEvent* event) {
  if (field == nullptr || event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) return false;
  const QString text = key->text();
  if (text.isEmpty() || !text.at(0).isPrint()) return false;
  // One character that names may hold replaces the box's text; anything else is swallowed.
  if (Files.RightName(text.toStdString()) == 0) field->setText(text.left(text.at(0).isHighSurrogate() ? 2 : 1));
  return true;
}
