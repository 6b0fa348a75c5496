// The encodings the hex view offers (the table, what this machine can convert, the list with its separators
// and the menu) and the go-to dialog, on an offscreen display.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/format.h"
#include "tests/ui/hexviewer/binhex_test_source.h"
#include "ui/hexviewer/binhex.h"
#include "ui/hexviewer/encodings_table.h"
#include "ui/hexviewer/goto_dialog.h"

namespace {

const std::string kSeparator(20, '-');

std::vector<int> Indexes(const std::vector<encodings::TListItem>& items) {
  std::vector<int> out;
  for (const auto& item : items) out.push_back(item.Index);
  return out;
}

// The index of the item that carries entry `index` (-1: not listed).
int ItemOf(const std::vector<encodings::TListItem>& items, int index) {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].Index == index) return int(i);
  return -1;
}

// Answers the go-to dialog that opens next: `act` runs on it, then it is accepted or cancelled.
void Answer(const std::function<void(TfGoTo&)>& act, bool go) {
  QTimer::singleShot(0, [act, go] {
    auto* dialog = qobject_cast<TfGoTo*>(QApplication::activeModalWidget());
    QVERIFY(dialog != nullptr);
    act(*dialog);
    if (go)
      dialog->btnGo->click();
    else
      dialog->btnCancel->click();
  });
}

}  // namespace

class BinHexEncodingsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    TFormatSettings settings;
    settings.thousandSeparator = ",";
    SetFormatSettings(settings);
  }

  void table() {
    QCOMPARE(encodings::EncodingText(0), std::string("ANSI (Windows)"));
    QCOMPARE(encodings::EncodingText(6), std::string("Western European (IBM-850)"));
    QCOMPARE(encodings::EncodingText(26), std::string("Inited States (US OEM)"));
    QCOMPARE(encodings::EncodingText(43), std::string("Hebrew (ISO 8859-8, ISO-Logical)"));
    QCOMPARE(encodings::EncodingText(71), std::string("IBM EBCDIC (Turkish (Latin 5))"));
    QCOMPARE(encodings::EncodingText(74), std::string("Unicode (UTF-16)"));
    QCOMPARE(encodings::EncodingText(75), std::string("Unicode (UTF-16 Big Endian)"));
    QCOMPARE(encodings::EncodingText(76), std::string());
    QCOMPARE(encodings::kEncodings[21].CodePage, 20866);
    QCOMPARE(encodings::kEncodings[49].CodePage, 37);
    // Always there, whatever the machine has.
    for (const int i : {0, 1, 2, 3, 4, 5, 72, 73}) QVERIFY(encodings::EncodingAvailable(i));
    // What this machine lacks goes to the log (the closing note names it).
    QStringList absent;
    for (int i = 0; i < encodings::kCount; ++i)
      if (!encodings::IsUtf16Set(i) && !encodings::EncodingAvailable(i))
        absent << QString::fromStdString(encodings::EncodingText(i));
    qInfo("absent here: %s", qPrintable(absent.join(QStringLiteral("; "))));
    // A few tables this machine converts.
    QCOMPARE(encodings::ByteTable(19)[0x80], char16_t(0x0410));  // IBM-866: А
    QCOMPARE(encodings::ByteTable(20)[0xC0], char16_t(0x0420));  // ISO 8859-5: Р
    QCOMPARE(encodings::ByteTable(49)[0xC1], char16_t('A'));     // EBCDIC US-Canada
    QCOMPARE(encodings::ByteTable(10)[0x80], char16_t(0x20AC));  // Windows-1252: €
    QCOMPARE(encodings::ByteTable(73)[0x41], char16_t(0));       // no table for the Unicode entries
  }

  void listSeparators() {
    const auto all = encodings::ListItems([](int) { return true; }, kSeparator);
    // 76 entries and a separator before each group but the first, "Inited States" and "IBM EBCDIC".
    QCOMPARE(int(all.size()), 76 + 12);
    QCOMPARE(all[size_t(ItemOf(all, 6) - 1)].Index, -1);
    QVERIFY(all[size_t(ItemOf(all, 26) - 1)].Index != -1);
    QVERIFY(all[size_t(ItemOf(all, 49) - 1)].Index != -1);
    QCOMPARE(all[size_t(ItemOf(all, 6) - 1)].Text, kSeparator);
    QCOMPARE(all.back().Index, 75);
    // A missing KOI8-R leaves the Cyrillic separator before the first Cyrillic entry that is there.
    const auto noKoi = encodings::ListItems([](int i) { return i != 21; }, kSeparator);
    QCOMPARE(ItemOf(noKoi, 21), -1);
    QCOMPARE(noKoi[size_t(ItemOf(noKoi, 19) - 1)].Index, -1);
    const auto fewCyrillic = encodings::ListItems([](int i) { return i < 19 || i > 21; }, kSeparator);
    QCOMPARE(fewCyrillic[size_t(ItemOf(fewCyrillic, 22) - 1)].Index, -1);
    // UTF-16 is listed even when the machine has nothing else, and no list starts with a separator.
    QCOMPARE(Indexes(encodings::ListItems([](int) { return false; }, kSeparator)), (std::vector<int>{74, 75}));
  }

  void comboTakeover() {
    TATBinHex v;
    QComboBox box;
    int options = 0;
    v.OnOptionsChange = [&] { ++options; };
    v.FillEncodingsList(&box, QString::fromStdString(kSeparator));
    QCOMPARE(box.currentData().toInt(), 0);
    const int cyrillicSeparator = box.findData(19) - 1;
    QCOMPARE(box.itemData(cyrillicSeparator).toInt(), -1);
    // Choosing an entry changes the encoding; choosing a separator brings the previous item back.
    box.setCurrentIndex(box.findData(20));
    emit box.activated(box.currentIndex());
    QCOMPARE(v.TextEncoding(), 20);
    QCOMPARE(options, 1);
    box.setCurrentIndex(cyrillicSeparator);
    emit box.activated(cyrillicSeparator);
    QCOMPARE(box.currentData().toInt(), 20);
    QCOMPARE(v.TextEncoding(), 20);
    QCOMPARE(options, 1);
    // Up on the first item after a separator jumps over it; Down above a separator likewise.
    box.setCurrentIndex(box.findData(19));
    QTest::keyClick(&box, Qt::Key_Up);
    QCOMPARE(box.currentIndex(), cyrillicSeparator - 1);
    QTest::keyClick(&box, Qt::Key_Down);
    QCOMPARE(box.currentData().toInt(), 19);
    QCOMPARE(v.TextEncoding(), 19);
    // The last item is UTF-16 big-endian; "Unicode (UTF-16)" is little-endian.
    box.setCurrentIndex(box.count() - 1);
    emit box.activated(box.count() - 1);
    QCOMPARE(v.TextEncoding(), 75);
    QCOMPARE(v.FileUnicodeFormat(), TATUnicodeFormat::vbUnicodeFmtBE);
    QCOMPARE(v.TextEncodingName(), QStringLiteral("Unicode (UTF-16 Big Endian)"));
    box.setCurrentIndex(box.findData(74));
    emit box.activated(box.currentIndex());
    QCOMPARE(v.FileUnicodeFormat(), TATUnicodeFormat::vbUnicodeFmtLE);
    QCOMPARE(v.TextEncodingName(), QStringLiteral("Unicode (UTF-16)"));
    // Filled again, the box starts from the current encoding.
    v.FillEncodingsList(&box, QString::fromStdString(kSeparator));
    QCOMPARE(box.currentData().toInt(), 74);
  }

  void menu() {
    const auto layout = TATBinHex::EncodingsMenuLayout();
    int entries = 0, separators = 0;
    std::vector<int> breaksBefore;
    for (size_t i = 0; i < layout.size(); ++i) {
      if (layout[i].Kind == TATBinHex::TEncodingMenuItem::Entry) ++entries;
      if (layout[i].Kind == TATBinHex::TEncodingMenuItem::Separator) ++separators;
      if (layout[i].Kind == TATBinHex::TEncodingMenuItem::ColumnBreak) breaksBefore.push_back(layout[i + 1].Index);
    }
    QCOMPARE(entries, 74);
    QCOMPARE(separators, 12);
    QCOMPARE(breaksBefore, (std::vector<int>{26, 49}));

    TATBinHex v;
    int options = 0;
    v.OnOptionsChange = [&] { ++options; };
    v.SetTextEncoding(20);
    QMenu* m = v.EncodingsMenu();
    QAction* koi = nullptr;
    for (QAction* a : m->actions()) {
      if (a->data().toInt() == 20 && a->isCheckable()) QVERIFY(a->isChecked());
      if (a->data().toInt() == 21 && a->isCheckable()) koi = a;
    }
    QVERIFY(koi != nullptr);
    QCOMPARE(koi->isEnabled(), encodings::EncodingAvailable(21));
    for (QAction* a : m->actions())
      if (a->data().toInt() == 23 && a->isCheckable() && a->isEnabled()) a->trigger();
    QCOMPARE(v.TextEncoding(), encodings::EncodingAvailable(23) ? 23 : 20);
    // With UTF-16 the menu holds the two byte orders and changes only the order.
    v.SetTextEncoding(74);
    QMenu* un = v.EncodingsMenu();
    QCOMPARE(un->actions().size(), 2);
    un->actions().at(1)->trigger();
    QCOMPARE(v.TextEncoding(), 74);
    QCOMPARE(v.FileUnicodeFormat(), TATUnicodeFormat::vbUnicodeFmtBE);
    QVERIFY(options >= 1);
  }

  void charactersOfCodePages() {
    TATBinHex v;
    binhextest::TSource s;
    s.Bytes = {0xC1, 0x80, 0xC0, 0x41};
    s.Size = 4;
    binhextest::ShowLines(v, TATBinHexMode::vbmodeHex, 4);
    v.OnReadBuffer = s.Callback();
    QVERIFY(v.OpenBuf(s.Size, true));
    v.SetTextEncoding(49);
    QCOMPARE(v.GetChar(0), QChar('A'));
    v.SetTextEncoding(19);
    QCOMPARE(v.GetChar(1), QChar(0x0410));
    v.SetTextEncoding(20);
    QCOMPARE(v.GetChar(2), QChar(0x0420));
  }

  // ---- Go-to dialog ----

  void typingPositions_data() {
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qlonglong>("position");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("bad");
    QTest::newRow("blanks") << false << "1 234" << 1234LL << "1234" << false;
    QTest::newRow("thousands separator") << false << "1,234" << 1234LL << "1234" << false;
    QTest::newRow("negative") << false << "-5" << 0LL << "0" << false;
    QTest::newRow("empty") << false << "" << 0LL << "0" << false;
    QTest::newRow("beyond 64 bits") << false << "99999999999999999999" << 0LL << "99999999999999999999" << true;
    QTest::newRow("hex with prefix") << true << "0x1f" << 31LL << "1F" << false;
    QTest::newRow("not hex") << true << "1G" << 0LL << "1G" << true;
  }

  void typingPositions() {
    QFETCH(bool, hex);
    QFETCH(QString, typed);
    QFETCH(qlonglong, position);
    QFETCH(QString, shown);
    QFETCH(bool, bad);
    TfGoTo dialog;
    dialog.SetHexMode(hex);
    dialog.edPosition->setText(typed);
    QCOMPARE(qlonglong(dialog.Position()), position);
    QCOMPARE(dialog.edPosition->text(), shown);
    QCOMPARE(dialog.EntryBad(), bad);
    QCOMPARE(dialog.edPosition->palette().color(QPalette::Text) == QColor(Qt::red), bad);
  }

  void stepsAndBase() {
    TfGoTo dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClick(dialog.edPosition, Qt::Key_Down);
    QCOMPARE(dialog.Position(), int64_t{0});
    dialog.SetHexMode(true);
    dialog.edPosition->setText("1F");
    QTest::keyClick(dialog.edPosition, Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(dialog.edPosition->text(), QStringLiteral("2F"));
    dialog.SetHexMode(false);
    QCOMPARE(dialog.edPosition->text(), QStringLiteral("47"));
    QTest::keyClick(dialog.edPosition, Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(dialog.Position(), int64_t{37});
    dialog.udUp->click();
    QCOMPARE(dialog.Position(), int64_t{38});
    dialog.SetPosition(255);
    dialog.SetHexMode(true);
    QCOMPARE(dialog.edPosition->text(), QStringLiteral("FF"));
    dialog.SetHexMode(false);
    QCOMPARE(dialog.edPosition->text(), QStringLiteral("255"));
    // A bad entry keeps the dialog open.
    dialog.SetHexMode(true);
    dialog.edPosition->setText("1G");
    dialog.btnGo->click();
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
  }

  void rememberedChoices() {
    ResetGoToChoices();
    int64_t position = -1;
    TGotoType type = TGotoType::gtByte;
    TGotoOffsetType offset = TGotoOffsetType::gotAbsolute;
    Answer(
        [](TfGoTo& d) {
          QCOMPARE(d.Position(), int64_t{0});
          d.edPosition->setText("12");
          d.cmbBytes->setCurrentIndex(1);
          d.rbRelative->setChecked(true);
        },
        true);
    QVERIFY(ShowGoTo(position, type, offset));
    QCOMPARE(position, int64_t{12});
    QCOMPARE(type, TGotoType::gtSector);
    QCOMPARE(offset, TGotoOffsetType::gotRelative);
    // The next question opens with those choices; a cancelled one changes nothing.
    Answer(
        [](TfGoTo& d) {
          QCOMPARE(d.edPosition->text(), QStringLiteral("12"));
          QCOMPARE(d.GotoType(), TGotoType::gtSector);
          QCOMPARE(d.OffsetType(), TGotoOffsetType::gotRelative);
          d.edPosition->setText("99");
          d.cmbBytes->setCurrentIndex(2);
        },
        false);
    position = -1;
    QVERIFY(!ShowGoTo(position, type, offset));
    QCOMPARE(position, int64_t{-1});
    Answer([](TfGoTo& d) { QCOMPARE(d.Position(), int64_t{12}); }, false);
    QVERIFY(!ShowGoTo(position, type, offset));
  }
};

QTEST_MAIN(BinHexEncodingsTest)
#include "binhex_encodings_test.moc"
