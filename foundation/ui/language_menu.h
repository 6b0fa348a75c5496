#pragma once
// The language submenu of the main window: one radio item per language file, with its own name and flag;
// the language in use is checked and bold. The decisions (which files, which captions, which item is the
// default) belong to TLanguageMenu; this only shows them.
#include <QString>
#include <functional>
#include <string>

#include "foundation/language.h"

class QAction;
class QMenu;

// Builds `model` from the language folder, fills `parent` with its items and keeps both in step: a
// triggered item runs LanguageItemClick with `applyLanguage` and the menu shows the new default item.
// The model must live as long as the menu's items (the main window owns both).
void BuildLanguageMenu(QMenu* parent, TLanguageMenu& model, const std::string& languageFolder,
                       const TLanguageMenu::TApplyLanguage& applyLanguage);
// Removes every item of the submenu and empties the model.
void FreeLanguageMenu(QMenu* parent, TLanguageMenu& model);
// The language name kept by an item; empty for no item or an item without one.
QString GetLanguageMenuItemName(const QAction* item);
