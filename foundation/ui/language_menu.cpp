/*
 * Mirrors a TLanguageMenu model in a QMenu. Building first frees the menu and the model, lets the
 * model read the language folder, then adds one checkable action per item in model order. Each
 * action holds the item's language in its data and the item's flag as its icon. An exclusive
 * action group keeps one check at a time, and ShowDefaults re-reads the default item after each
 * trigger; freeing removes the actions and the menu's direct-child groups, then empties the model.
 */
#include "foundation/ui/language_menu.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>

#include "foundation/ui/system_icons.h"

namespace {

// Checked state and bold face follow the model's default item.
void ShowDefaults(QMenu* parent, const TLanguageMenu& model) {
  const QList<QAction*> actions = parent->actions();
  // Actions and items are paired by position, and the loop stops at the shorter list; this holds
  // because Build adds the actions in item order to a freshly emptied menu.
  for (int i = 0; i < actions.size() && i < static_cast<int>(model.Items().size()); ++i) {
    const bool isDefault = model.Items()[static_cast<size_t>(i)].Default;
    actions[i]->setChecked(isDefault);
    QFont font = actions[i]->font();
    font.setBold(isDefault);
    actions[i]->setFont(font);
  }
}

}  // namespace

void BuildLanguageMenu(QMenu* parent, TLanguageMenu& model, const std::string& languageFolder,
                       const TLanguageMenu::TApplyLanguage& applyLanguage) {
  if (!parent) return;
  FreeLanguageMenu(parent, model);
  // The model also gets a click callback and a callback that pumps pending events with
  // processEvents, both using the same applyLanguage.
  model.Build(
      languageFolder,
      [applyLanguage](TLanguageMenu& menu, int item) { LanguageItemClick(menu, item, applyLanguage); },
      applyLanguage, []() { QCoreApplication::processEvents(); });
  auto* group = new QActionGroup(parent);
  group->setExclusive(true);
  const auto& items = model.Items();
  for (size_t i = 0; i < items.size(); ++i) {
    QAction* action = parent->addAction(QString::fromStdString(items[i].Caption));
    action->setCheckable(true);
    action->setData(QString::fromStdString(items[i].Language));
    const QImage flag = frGeneral().ilLanguage.Image(items[i].ImageIndex);
    if (!flag.isNull()) action->setIcon(QIcon(QPixmap::fromImage(flag)));
    group->addAction(action);
    const int index = static_cast<int>(i);
    // The model is captured by reference, so it must outlive the action; the index is captured by
    // value.
    QObject::connect(action, &QAction::triggered, parent, [parent, &model, index, applyLanguage]() {
      LanguageItemClick(model, index, applyLanguage);
      ShowDefaults(parent, model);
    });
  }
  ShowDefaults(parent, model);
}

void FreeLanguageMenu(QMenu* parent, TLanguageMenu& model) {
  if (parent) {
    const QList<QAction*> actions = parent->actions();
    // Each action is detached from the menu before it is deleted, last one first.
    for (auto it = actions.rbegin(); it != actions.rend(); ++it) {
      parent->removeAction(*it);
      delete *it;
    }
    // Groups are created as direct children of the menu, so only those are searched.
    for (QActionGroup* group : parent->findChildren<QActionGroup*>(QString(), Qt::FindDirectChildrenOnly))
      delete group;
  }
  model.Free();
}

QString GetLanguageMenuItemName(const QAction* item) { return item ? item->data().toString() : QString(); }
