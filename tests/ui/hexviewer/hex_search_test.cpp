// The hex viewer's search without a window: hex digits to bytes, the byte comparison, the plan of
// 128-sector chunks and the whole search over an object held in memory (texts and byte sequences, both
// ways, F3 from each hit, chunk borders, the object's end, cancelling).
#include "ui/hexviewer/hex_search.h"

#include <QTest>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/analysis.h"

using namespace hexsearch;

Q_DECLARE_METATYPE(std::vector<uint8_t>)

namespace {

constexpr int32_t kBps = 512;
constexpr int64_t kChunk = kChunkSectors * kBps;

// An object held in memory; counts its reads and keeps the largest.
struct TMemObject {
  std::string Bytes;
  int32_t Bps = kBps;
  int Reads = 0;
  uint32_t Largest = 0;
  TObject Object() {
    TObject o;
    o.Size = static_cast<int64_t>(Bytes.size());
    o.BytesPerSector = Bps;
    o.SectorsCount = (o.Size + Bps - 1) / Bps;
    o.Read = [this](int64_t offset, uint8_t* buffer, uint32_t count) {
      ++Reads;
      Largest = std::max(Largest, count);
      std::memset(buffer, 0, count);
      if (offset < 0 || offset >= static_cast<int64_t>(Bytes.size())) return;
      const size_t n = std::min<size_t>(count, Bytes.size() - static_cast<size_t>(offset));
      std::memcpy(buffer, Bytes.data() + offset, n);
    };
    return o;
  }
  void Put(int64_t at, const std::string& s) { Bytes.replace(static_cast<size_t>(at), s.size(), s); }
};

THexViewerSearchOptions Hex(const std::string& digits, bool backward = false) {
  THexViewerSearchOptions o;
  o.Text = digits;
  o.HexData = true;
  o.Backward = backward;
  return o;
}

THexViewerSearchOptions Text(const std::string& text, bool backward = false) {
  THexViewerSearchOptions o;
  o.Text = text;
  o.Backward = backward;
  return o;
}

TCaret Caret(int64_t sector, int64_t selStart = 0, int64_t selLength = 0) {
  TCaret c;
  c.CurrentSector = sector;
  c.SelStart = selStart;
  c.SelLength = selLength;
  return c;
}

}  // namespace

class HexSearchTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { CanSearchData = true; }
  void cleanup() { CanSearchData = false; }

  void hexTextToBytes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<std::vector<uint8_t>>("bytes");
    QTest::newRow("pairs") << "4142" << true << std::vector<uint8_t>{0x41, 0x42};
    QTest::newRow("odd length gets a leading 0") << "142" << true << std::vector<uint8_t>{0x01, 0x42};
    QTest::newRow("0x prefix of a pair") << "0x41" << true << std::vector<uint8_t>{0x00, 0x41};
    QTest::newRow("lower case") << "aBcd" << true << std::vector<uint8_t>{0xAB, 0xCD};
    // Blanks stay in the text: "41 42" is "041 42", the pairs "04", "1 " and "42".
    QTest::newRow("blanks kept") << "41 42" << true << std::vector<uint8_t>{0x04, 0x01, 0x42};
    QTest::newRow("not a hex digit") << "4G" << false << std::vector<uint8_t>{};
    QTest::newRow("empty") << "" << false << std::vector<uint8_t>{};
    QTest::newRow("non-ASCII") << QString::fromUtf8("4\xC3\xA9") << false << std::vector<uint8_t>{};
  }
  void hexTextToBytes() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(std::vector<uint8_t>, bytes);
    std::vector<uint8_t> got{0x99};
    QCOMPARE(HexTextToBytes(text.toStdString(), got), ok);
    QCOMPARE(got, bytes);
  }

  void findBytes_data() {
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<bool>("backward");
    QTest::addColumn<qint64>("position");  // -1: not found
    //                          0123456789
    const QString d = QStringLiteral("abcabcabca");
    QTest::newRow("forward from 0") << d << "bc" << qint64(0) << false << qint64(1);
    QTest::newRow("forward at the start") << d << "bc" << qint64(4) << false << qint64(4);
    QTest::newRow("forward after the last hit") << d << "bc" << qint64(8) << false << qint64(-1);
    QTest::newRow("forward past the last candidate") << d << "ca" << qint64(9) << false << qint64(-1);
    QTest::newRow("pattern ending on the last byte") << d << "ca" << qint64(6) << false << qint64(8);
    QTest::newRow("backward from the start") << d << "bc" << qint64(6) << true << qint64(4);
    QTest::newRow("backward from beyond the last candidate") << d << "ca" << qint64(100) << true << qint64(8);
    QTest::newRow("backward down to 0") << d << "ab" << qint64(2) << true << qint64(0);
    QTest::newRow("backward no hit") << d << "cc" << qint64(9) << true << qint64(-1);
    QTest::newRow("pattern longer than the data") << "ab" << "abc" << qint64(0) << false << qint64(-1);
    QTest::newRow("empty pattern") << d << "" << qint64(0) << false << qint64(-1);
    QTest::newRow("negative start") << d << "ab" << qint64(-1) << false << qint64(-1);
  }
  void findBytes() {
    QFETCH(QString, data);
    QFETCH(QString, pattern);
    QFETCH(qint64, start);
    QFETCH(bool, backward);
    QFETCH(qint64, position);
    const std::string bytes = data.toStdString();
    const std::string p = pattern.toStdString();
    int64_t got = -1;
    const bool found = FindBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                 std::vector<uint8_t>(p.begin(), p.end()), start, backward, got);
    QCOMPARE(found, position >= 0);
    if (found) QCOMPARE(got, position);
  }

  void findBytesStopsWhenCancelled() {
    const std::string bytes(1000, 'a');
    int64_t got = -1;
    CanSearchData = false;
    QVERIFY(!FindBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), {'a', 'b'}, 0, false, got));
    QVERIFY(!FindBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), {'a', 'b'}, 999, true, got));
  }

  void chunkPlan_data() {
    QTest::addColumn<bool>("backward");
    QTest::addColumn<qint64>("sector");
    QTest::addColumn<qint64>("selStart");
    QTest::addColumn<qint64>("selLength");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<bool>("done");
    // 1000 sectors of 512 bytes.
    QTest::newRow("forward, no selection: the current sector") << false << qint64(5) << qint64(0) << qint64(0)
                                                               << qint64(5) << qint64(0) << false;
    QTest::newRow("forward after a selection, inside a sector") << false << qint64(0) << qint64(1000) << qint64(4)
                                                                << qint64(1) << qint64(492) << false;
    QTest::newRow("forward after a selection ending on a sector") << false << qint64(7) << qint64(1000)
                                                                  << qint64(24) << qint64(2) << qint64(0) << false;
    QTest::newRow("forward after the last byte") << false << qint64(0) << qint64(1000 * 512 - 1) << qint64(1)
                                                 << qint64(1000) << qint64(0) << true;
    QTest::newRow("backward, caret in sector 128") << true << qint64(128) << qint64(0) << qint64(0) << qint64(0)
                                                   << qint64(kChunk - 1) << false;
    QTest::newRow("backward, caret in sector 130") << true << qint64(130) << qint64(0) << qint64(0) << qint64(128)
                                                   << qint64(2 * 512 - 1) << false;
    QTest::newRow("backward, caret in sector 0") << true << qint64(0) << qint64(0) << qint64(0) << qint64(0)
                                                 << qint64(0) << true;
    QTest::newRow("backward before a selection") << true << qint64(0) << qint64(70000) << qint64(5) << qint64(128)
                                                 << qint64(70000 - 1 - kChunk) << false;
    QTest::newRow("backward from a selection at byte 0") << true << qint64(9) << qint64(0) << qint64(3)
                                                         << qint64(0) << qint64(0) << true;
    QTest::newRow("backward from a selection at byte 1") << true << qint64(9) << qint64(1) << qint64(3)
                                                         << qint64(0) << qint64(0) << false;
  }
  void chunkPlan() {
    QFETCH(bool, backward);
    QFETCH(qint64, sector);
    QFETCH(qint64, selStart);
    QFETCH(qint64, selLength);
    QFETCH(qint64, first);
    QFETCH(qint64, offset);
    QFETCH(bool, done);
    const TChunk c = FirstChunk(Caret(sector, selStart, selLength), backward, kBps, 1000);
    QCOMPARE(c.Done, done);
    if (done) return;
    QCOMPARE(c.FirstSector, first);
    QCOMPARE(c.StartOffset, offset);
  }

  void chunksWalkBothWays() {
    // Forward: 128 sectors on from an unaligned first chunk, until the object's end.
    TChunk c = FirstChunk(Caret(5), false, kBps, 300);
    std::vector<int64_t> firsts;
    for (; !c.Done; c = NextChunk(c, false, kBps, 300)) firsts.push_back(c.FirstSector);
    QCOMPARE(firsts, (std::vector<int64_t>{5, 133, 261}));
    // Backward: aligned groups from their last byte down to sector 0.
    firsts.clear();
    c = FirstChunk(Caret(290), true, kBps, 300);
    QCOMPARE(c.StartOffset, int64_t{(290 - 256) * kBps - 1});
    for (; !c.Done; c = NextChunk(c, true, kBps, 300)) {
      firsts.push_back(c.FirstSector);
      if (c.FirstSector != 256) QCOMPARE(c.StartOffset, kChunk - 1);
    }
    QCOMPARE(firsts, (std::vector<int64_t>{256, 128, 0}));
  }

  // Chunk borders: a pattern ending on a chunk's last byte, and one crossing into the next chunk, which
  // the overlap of the byte search finds as the text search does.
  void chunkBorders_data() {
    QTest::addColumn<qint64>("at");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<bool>("backward");
    QTest::newRow("hex ending on the chunk's last byte") << qint64(kChunk - 4) << true << false;
    QTest::newRow("hex crossing into the next chunk") << qint64(kChunk - 2) << true << false;
    QTest::newRow("hex crossing, backward") << qint64(kChunk - 2) << true << true;
    QTest::newRow("hex starting the next chunk, backward") << qint64(kChunk) << true << true;
    QTest::newRow("text crossing into the next chunk") << qint64(kChunk - 2) << false << false;
    QTest::newRow("text crossing, backward") << qint64(kChunk - 2) << false << true;
  }
  void chunkBorders() {
    QFETCH(qint64, at);
    QFETCH(bool, hex);
    QFETCH(bool, backward);
    TMemObject mem;
    mem.Bytes.assign(3 * kChunk, '.');
    mem.Put(at, "WXYZ");
    const TCaret caret = backward ? Caret(3 * kChunkSectors) : Caret(0);
    const TResult r = Search(hex ? Hex("5758595A", backward) : Text("WXYZ", backward), "CP1252", mem.Object(), caret);
    QCOMPARE(int(r.Status), int(TResult::Found));
    QCOMPARE(r.Start, at);
    QCOMPARE(r.Length, int64_t{4});
    // Never much more than a chunk in memory at once: the byte search reads the pattern's tail beyond it,
    // the text search a few bytes of context either side as well.
    QVERIFY(mem.Largest <= kChunk + (hex ? 3 : 64));
  }

  // F3 walks through successive matches in the chosen direction, each search starting from the last hit.
  void findNextWalksThroughMatches_data() {
    QTest::addColumn<bool>("hex");
    QTest::addColumn<bool>("backward");
    QTest::newRow("hex forward") << true << false;
    QTest::newRow("hex backward") << true << true;
    QTest::newRow("text forward") << false << false;
    QTest::newRow("text backward") << false << true;
  }
  void findNextWalksThroughMatches() {
    QFETCH(bool, hex);
    QFETCH(bool, backward);
    TMemObject mem;
    mem.Bytes.assign(2 * kChunk + 300, '.');
    const std::vector<int64_t> spots{10, 11, 700, kChunk + 5, 2 * kChunk + 290};
    for (int64_t s : spots) mem.Put(s, "A");
    mem.Put(12, "B");  // "AB" at 11
    const TObject object = mem.Object();
    TCaret caret = backward ? Caret(object.SectorsCount) : Caret(0);
    std::vector<int64_t> hits;
    for (int i = 0; i < 10; ++i) {
      const TResult r = Search(hex ? Hex("41", backward) : Text("A", backward), "CP1252", object, caret);
      if (r.Status != TResult::Found) break;
      hits.push_back(r.Start);
      caret.SelStart = r.Start;
      caret.SelLength = r.Length;
    }
    std::vector<int64_t> expected = spots;
    if (backward) std::reverse(expected.begin(), expected.end());
    QCOMPARE(hits, expected);
  }

  void forwardAfterSelectionAndBackwardFromSector128() {
    TMemObject mem;
    mem.Bytes.assign(300 * kBps, '.');
    mem.Put(10 * kBps, "needle");
    mem.Put(127 * kBps + 500, "needle");
    mem.Put(128 * kBps + 3, "needle");
    const TObject o = mem.Object();
    // Forward from the selection on the first needle: the next one, not the same.
    TResult r = Search(Hex("6E6565646C65"), "CP1252", o, Caret(0, 10 * kBps, 6));
    QCOMPARE(r.Start, int64_t{127 * kBps + 500});
    // Forward from a selection of the needle's first byte: a needle starting inside it is not found again.
    r = Search(Text("needle"), "CP1252", o, Caret(0, 10 * kBps, 1));
    QCOMPARE(r.Start, int64_t{127 * kBps + 500});
    // Backward with the caret in sector 128 and no selection: the needle of sector 127, not the one after.
    r = Search(Hex("6E6565646C65", true), "CP1252", o, Caret(128));
    QCOMPARE(r.Start, int64_t{127 * kBps + 500});
    r = Search(Text("needle", true), "CP1252", o, Caret(128));
    QCOMPARE(r.Start, int64_t{127 * kBps + 500});
    // Backward from a selection at byte 0 ends at once.
    mem.Put(0, "needle");
    const TObject o2 = mem.Object();
    for (const auto& options : {Hex("6E", true), Text("n", true)}) {
      mem.Reads = 0;
      r = Search(options, "CP1252", o2, Caret(5, 0, 6));
      QCOMPARE(int(r.Status), int(TResult::NotFound));
      QCOMPARE(mem.Reads, 0);
    }
    // Backward from a selection at byte 1 still finds what starts at byte 0.
    r = Search(Hex("6E", true), "CP1252", o2, Caret(5, 1, 1));
    QCOMPARE(r.Start, int64_t{0});
  }

  // Nothing past the object's end is searched: the zeros a read fills in after a file's last byte are not
  // the file's.
  void hitsStayInsideTheObject() {
    TMemObject mem;
    mem.Bytes.assign(700, 'x');  // a file ending inside its second sector
    const TObject o = mem.Object();
    for (bool backward : {false, true}) {
      const TCaret caret = backward ? Caret(2) : Caret(0);
      QCOMPARE(int(Search(Hex("0000", backward), "CP1252", o, caret).Status), int(TResult::NotFound));
      const TResult r = Search(Hex("7878", backward), "CP1252", o, caret);
      QCOMPARE(r.Start, backward ? int64_t{698} : int64_t{0});
    }
  }

  // Hex data leaves the text options alone: whole words and case do not change a byte search.
  void textOptionsDoNotApplyToHex() {
    TMemObject mem;
    mem.Bytes.assign(2048, '.');
    mem.Put(100, "xxabcxx");
    THexViewerSearchOptions o = Hex("616263");
    o.WholeWords = true;
    o.CaseSensitive = true;
    QCOMPARE(Search(o, "CP1252", mem.Object(), Caret(0)).Start, int64_t{102});
    o = Text("abc");
    o.WholeWords = true;
    QCOMPARE(int(Search(o, "CP1252", mem.Object(), Caret(0)).Status), int(TResult::NotFound));
    o = Text("ABC");
    QCOMPARE(Search(o, "CP1252", mem.Object(), Caret(0)).Start, int64_t{102});
    o.CaseSensitive = true;
    QCOMPARE(int(Search(o, "CP1252", mem.Object(), Caret(0)).Status), int(TResult::NotFound));
  }

  void utf16TextInTheChosenCharset() {
    TMemObject mem;
    mem.Bytes.assign(4096, '\0');
    const std::string wide("M\0A\0R\0K\0", 8);
    mem.Put(1001, "MARK");  // the narrow form does not count
    mem.Put(3000, wide);
    const TResult r = Search(Text("mark"), "UTF-16LE", mem.Object(), Caret(0));
    QCOMPARE(r.Start, int64_t{3000});
    QCOMPARE(r.Length, int64_t{8});
  }

  void badRequestsFindNothing_data() {
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("size");
    QTest::newRow("hex digits that do not convert") << true << "4G" << qint64(4096);
    QTest::newRow("empty text") << false << "" << qint64(4096);
    QTest::newRow("empty hex") << true << "" << qint64(4096);
    QTest::newRow("empty object") << true << "41" << qint64(0);
    QTest::newRow("text that is not UTF-8") << false << QString() << qint64(4096);
  }
  void badRequestsFindNothing() {
    QFETCH(bool, hex);
    QFETCH(QString, text);
    QFETCH(qint64, size);
    TMemObject mem;
    mem.Bytes.assign(static_cast<size_t>(size), 'A');
    THexViewerSearchOptions o = hex ? Hex(text.toStdString()) : Text(text.toStdString());
    if (!hex && QTest::currentDataTag() == QByteArray("text that is not UTF-8")) o.Text = "\xFF\xFE";
    const TResult r = Search(o, "CP1252", mem.Object(), Caret(0));
    QCOMPARE(int(r.Status), int(TResult::NotFound));
    QCOMPARE(mem.Reads, 0);
  }

  // The progress hears of every chunk without a hit; false from it, or CanSearchData cleared, cancels.
  void progressAndCancel() {
    TMemObject mem;
    mem.Bytes.assign(5 * kChunk, '.');
    for (bool hex : {true, false}) {
      std::vector<int64_t> sectors;
      TResult r = Search(hex ? Hex("41") : Text("A"), "CP1252", mem.Object(), Caret(0), [&](int64_t s, int64_t count) {
        sectors.push_back(s);
        return count == 5 * kChunkSectors;
      });
      QCOMPARE(int(r.Status), int(TResult::NotFound));
      QCOMPARE(sectors, (std::vector<int64_t>{0, 128, 256, 384, 512}));
      sectors.clear();
      r = Search(hex ? Hex("41") : Text("A"), "CP1252", mem.Object(), Caret(0), [&](int64_t s, int64_t) {
        sectors.push_back(s);
        if (s == 128) CanSearchData = false;
        return true;
      });
      CanSearchData = true;
      QCOMPARE(int(r.Status), int(TResult::Cancelled));
      QCOMPARE(sectors, (std::vector<int64_t>{0, 128}));
    }
  }
};

QTEST_MAIN(HexSearchTest)
#include "hex_search_test.moc"
