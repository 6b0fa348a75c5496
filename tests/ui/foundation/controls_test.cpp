// Text fitting, derived colours, check propagation in trees, node order and combo-box history.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QToolButton>
#include <QStandardItemModel>
#include <QtTest>

#include "foundation/ui/controls.h"

namespace {

// Every character is 10 pixels wide, "..." included (30).
int TenPerCharacter(const QString& s) { return 10 * static_cast<int>(s.size()); }

// Makes a two-state checkable item that starts unchecked; the model or parent item it is appended
// to takes ownership.
QStandardItem* Checkable(const QString& caption) {
  auto* item = new QStandardItem(caption);
  item->setCheckable(true);
  item->setCheckState(Qt::Unchecked);
  return item;
}

}  // namespace

class ControlsTest : public QObject {
  Q_OBJECT
 private slots:
  // The fake measure gives every character 10 pixels. With the ellipsis, 60 pixels leave 30 for
  // text, which is three characters plus "..."; a width of 30 or less leaves no room, so the text
  // is emptied. Without the ellipsis, 35 pixels fit floor(35/10) = 3 characters.
  void fitsTextToWidth_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("ellipsis");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("changed");
    QTest::newRow("fits: unchanged") << "abcd" << 40 << true << "abcd" << false;
    QTest::newRow("cut with ellipsis") << "abcdefgh" << 60 << true << "abc..." << true;
    QTest::newRow("narrower than ellipsis: emptied") << "abcdefgh" << 29 << true << "" << true;
    QTest::newRow("exactly the ellipsis: emptied") << "abcdefgh" << 30 << true << "" << true;
    QTest::newRow("no ellipsis: as many as fit") << "abcdefgh" << 35 << false << "abc" << true;
    QTest::newRow("no ellipsis, one pixel: none fit") << "abcdefgh" << 1 << false << "" << true;
    QTest::newRow("zero width: emptied") << "abc" << 0 << false << "" << true;
  }
  // FitTextToWidth shortens text in place through the injected measure and returns whether it
  // changed it; it returns false only when the text already fits.
  void fitsTextToWidth() {
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(bool, ellipsis);
    QFETCH(QString, expected);
    QFETCH(bool, changed);
    QCOMPARE(FitTextToWidth(text, width, TenPerCharacter, ellipsis), changed);
    QCOMPARE(text, expected);
  }

  void fitTextKeepsSurrogatePairsWhole() {
    QString text = QString::fromUtf8("ab\xF0\x9F\x98\x80\xF0\x9F\x98\x80");  // two emoji, 2 UTF-16 units each
    // 6 units wide at 10 each; 45 pixels keep "ab" + one emoji (40).
    QVERIFY(FitTextToWidth(text, 45, TenPerCharacter, false));
    // 45 pixels allow four 10-pixel units, so cutting must stop at a unit boundary that keeps the
    // first emoji whole.
    QCOMPARE(text, QString::fromUtf8("ab\xF0\x9F\x98\x80"));
  }

  // These match the DarkenColor rows in drawing_test for 2.5% and 5% of white and for -30% of
  // black (0xF9, 0xF2, 0x4D).
  void derivesSoftColoursFromTheScheme() {
    QCOMPARE(GetLightShadeColor(Qt::white), QColor(249, 249, 249));
    QCOMPARE(GetShadeColor(Qt::white), QColor(242, 242, 242));
    QCOMPARE(GetDimTextColor(Qt::black), QColor(77, 77, 77));
  }

  // The tree is grand over parent and uncle, parent over leaf, sibling and third, and leaf over
  // leaf child. Checking the leaf must check its ancestors and its own subtree but leave its
  // siblings alone.
  void checkingALeafChecksItsAncestors() {
    QStandardItemModel model;
    QStandardItem* grand = Checkable("grand");
    QStandardItem* parent = Checkable("parent");
    QStandardItem* leaf = Checkable("leaf");
    QStandardItem* sibling = Checkable("sibling");
    model.appendRow(grand);
    grand->appendRow(parent);
    grand->appendRow(Checkable("uncle"));
    parent->appendRow(leaf);
    parent->appendRow(sibling);
    leaf->appendRow(Checkable("leaf child"));
    parent->appendRow(Checkable("third"));

    // The state is set first, and PropagateNodeCheck is then called with the changed index; it
    // returns true when it propagated.
    leaf->setCheckState(Qt::Checked);
    QVERIFY(PropagateNodeCheck(&model, leaf->index()));
    QCOMPARE(parent->checkState(), Qt::Checked);
    QCOMPARE(grand->checkState(), Qt::Checked);
    QCOMPARE(leaf->child(0)->checkState(), Qt::Checked);  // the subtree follows
    QCOMPARE(sibling->checkState(), Qt::Unchecked);

    // Unchecking the top unchecks all six descendants.
    grand->setCheckState(Qt::Unchecked);
    QVERIFY(PropagateNodeCheck(&model, grand->index()));
    int checked = 0;
    // The lambda is held in a std::function so it can call itself. It counts checked items below
    // grand, not grand itself.
    std::function<void(QStandardItem*)> count = [&](QStandardItem* item) {
      for (int r = 0; r < item->rowCount(); ++r) {
        if (item->child(r)->checkState() == Qt::Checked) ++checked;
        count(item->child(r));
      }
    };
    count(grand);
    QCOMPARE(checked, 0);
  }

  // Only plain two-state checkable items are touched. The tristate child stays unchecked, the item
  // without a box gains no CheckStateRole data, and propagating from the tristate item returns
  // false.
  void otherCheckKindsAreNeverChanged() {
    QStandardItemModel model;
    QStandardItem* top = Checkable("top");
    auto* tri = new QStandardItem("tri");
    tri->setUserTristate(true);
    tri->setCheckState(Qt::Unchecked);
    auto* plain = new QStandardItem("no box");
    model.appendRow(top);
    top->appendRow(tri);
    top->appendRow(plain);
    top->setCheckState(Qt::Checked);
    QVERIFY(PropagateNodeCheck(&model, top->index()));
    QCOMPARE(tri->checkState(), Qt::Unchecked);
    QVERIFY(!plain->data(Qt::CheckStateRole).isValid());
    QVERIFY(!PropagateNodeCheck(&model, tri->index()));
  }

  // The tree is a over a0, and b over b0 and b1. A node is not before its own descendant, nodes on
  // different branches are ordered by their top-level ancestors, and an invalid index counts as
  // before any node.
  void comparesNodeOrder() {
    QStandardItemModel model;
    auto* a = new QStandardItem("a");
    auto* b = new QStandardItem("b");
    model.appendRow(a);
    model.appendRow(b);
    auto* a0 = new QStandardItem("a0");
    a->appendRow(a0);
    auto* b1 = new QStandardItem("b1");
    b->appendRow(new QStandardItem("b0"));
    b->appendRow(b1);
    QVERIFY(IsTreeNodeBefore(a->index(), b->index()));
    QVERIFY(!IsTreeNodeBefore(b->index(), a->index()));
    QVERIFY(!IsTreeNodeBefore(a->index(), a0->index()));  // a node and its own descendant
    QVERIFY(IsTreeNodeBefore(a0->index(), b1->index()));  // lifted to the top level
    QVERIFY(!IsTreeNodeBefore(b1->index(), a0->index()));
    QVERIFY(IsTreeNodeBefore(QModelIndex(), b->index()));
  }

  // A check box becomes its text advance plus 32 pixels wide, and a speed button becomes the
  // margin plus its text advance. A button with no caption keeps its size.
  void sizesControlsToTheirCaptions() {
    QCheckBox box("Do not ask again");
    FitCheckBoxWidth(&box);
    QCOMPARE(box.width(), box.fontMetrics().horizontalAdvance(box.text()) + 32);
    QToolButton button;
    button.setText("Go");
    FitSpeedButtonWidth(&button, 10);
    QCOMPARE(button.width(), 10 + button.fontMetrics().horizontalAdvance("Go"));
    QToolButton empty;
    empty.resize(33, 20);
    FitSpeedButtonWidth(&empty, 10);
    QCOMPARE(empty.width(), 33);  // no caption: unchanged
  }

  // The tool tip is set to the full text while 40 pixels cut it off, and it is cleared once the
  // label is wide enough.
  void hintShowsOnlyForTruncatedText() {
    QLabel label("A rather long caption that does not fit");
    label.resize(40, 20);
    SetHintIfTruncated(&label);
    QCOMPARE(label.toolTip(), label.text());
    label.resize(2000, 20);
    SetHintIfTruncated(&label);
    QVERIFY(label.toolTip().isEmpty());
  }

  // An existing entry is moved to index 0 rather than added again, so the count stays at 4, the
  // others shift down, and the edit text is kept. Empty edit text adds nothing.
  void comboHistoryMovesTextToTop() {
    QComboBox box;
    box.setEditable(true);
    box.addItems({"one", "two", "three", "four"});
    box.setEditText("three");
    AddComboBoxHistory(&box);
    QCOMPARE(box.count(), 4);
    QCOMPARE(box.itemText(0), QString("three"));
    QCOMPARE(box.itemText(1), QString("one"));
    QCOMPARE(box.currentText(), QString("three"));
    box.setEditText("");
    AddComboBoxHistory(&box);
    QCOMPARE(box.count(), 4);
  }
};

QTEST_MAIN(ControlsTest)
#include "controls_test.moc"
