#pragma once
// The one-character field of the options pages that holds the replacement for characters names may not
// hold. Backspace and Enter keep their meaning; a typed character that names may hold replaces the field's
// text; any other typed character is swallowed. Keys that type nothing (focus moves, arrows) pass.
class QEvent;
class QLineEdit;

// For an event filter of the page: true when the event was a key press the field swallows or handled.
bool FilterReplacementCharKey(QLineEdit* field, QEvent* event);
