// The language submenu shows the language files with their own names and flags, checks and bolds the
// language in use, and follows clicks.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

#include "foundation/settings.h"
#include "foundation/ui/language_menu.h"

namespace {

// Writes a minimal language file so the menu finds a file by that name. The test stops if the file
// cannot be created.
void Touch(const QString& path) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("[Main]\n0=x\n");
}

}  // namespace

class LanguageMenuTest : public QObject {
  Q_OBJECT
 private slots:
  // Four files are created. ".lng" has an empty name and is skipped, and Klingon has no known
  // flag. CurrentLanguage is set before the menu is built, so Deutsch starts checked and bold.
  void showsFilesAndFollowsClicks() {
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("Common");
    for (const char* name : {"English.lng", "Deutsch.lng", "Klingon.lng", ".lng"}) Touch(dir.filePath(name));
    CurrentLanguage = "Deutsch";
    QStringList applied;
    // The callback records every language it is asked to apply and reports success.
    auto apply = [&](const std::string& language) {
      applied << QString::fromStdString(language);
      return true;
    };
    QMenu menu;
    TLanguageMenu model;
    // Building the menu applies the current language once, which is why applied holds "Deutsch"
    // before any click.
    BuildLanguageMenu(&menu, model, dir.path().toStdString(), apply);
    const QList<QAction*> items = menu.actions();
    QCOMPARE(items.size(), 3);  // ".lng" is skipped
    QStringList captions;
    for (QAction* a : items) captions << a->text();
    QVERIFY(captions.contains("Deutsch"));
    QVERIFY(captions.contains("English"));
    QVERIFY(captions.contains("Klingon"));  // unknown: its own name, no flag
    QAction* deutsch = items[captions.indexOf("Deutsch")];
    QAction* english = items[captions.indexOf("English")];
    QAction* klingon = items[captions.indexOf("Klingon")];
    QVERIFY(deutsch->isChecked());
    QVERIFY(deutsch->font().bold());
    QVERIFY(!deutsch->icon().isNull());
    QVERIFY(klingon->icon().isNull());
    QCOMPARE(applied, QStringList{"Deutsch"});
    QCOMPARE(GetLanguageMenuItemName(english), QString("English"));
    // A null action yields an empty name rather than failing.
    QCOMPARE(GetLanguageMenuItemName(nullptr), QString());

    // A click on another language makes it current, passes it to the apply callback, and moves the
    // check mark and the bold font to it.
    english->trigger();
    QCOMPARE(QString::fromStdString(CurrentLanguage), QString("English"));
    QCOMPARE(applied.last(), QString("English"));
    QVERIFY(english->isChecked());
    QVERIFY(english->font().bold());
    QVERIFY(!deutsch->font().bold());
    english->trigger();  // already the default: ignored
    QCOMPARE(applied.size(), 2);

    // Freeing the menu empties both the QMenu and the model's item list.
    FreeLanguageMenu(&menu, model);
    QVERIFY(menu.actions().isEmpty());
    QVERIFY(model.Items().empty());
  }
};

QTEST_MAIN(LanguageMenuTest)
#include "language_menu_test.moc"
