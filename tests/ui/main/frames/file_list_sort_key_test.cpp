// Natural sort keys of the file list: their byte order is the order of NaturalCompare, on a table of names
// whose order is written out, on every code point, on random names made of awkward pieces, and through
// the ordering of a large listing against the direct comparison. Needs no display.
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "tests/support/file_entries.h"
#include "ui/main/frames/file_list_order.h"

namespace {

int SignOf(int v) { return (v > 0) - (v < 0); }

// Unsigned byte order, a prefix first: how the keys are meant to be compared.
int CompareKeys(const std::string& a, const std::string& b) {
  return SignOf(std::string_view(a).compare(std::string_view(b)));
}

QString Shown(const std::string& name) {
  QString out;
  for (unsigned char c : name) out += (c >= 0x20 && c < 0x7F) ? QString(QChar(c)) : QString("\\x%1").arg(c, 2, 16, QChar('0'));
  return "\"" + out + "\"";
}

// Both orders agree on one pair, and the pair is compared both ways.
bool SameSign(const std::string& a, const std::string& b, QString& why) {
  const int reference = SignOf(NaturalCompare(a, b));
  const int byKey = CompareKeys(NaturalSortKey(a), NaturalSortKey(b));
  const int back = CompareKeys(NaturalSortKey(b), NaturalSortKey(a));
  if (reference == byKey && back == -byKey) return true;
  why = QString("%1 vs %2: comparison %3, keys %4").arg(Shown(a), Shown(b)).arg(reference).arg(byKey);
  return false;
}

std::string Utf8(char32_t c) { return QString::fromUcs4(&c, 1).toStdString(); }

std::vector<std::string> SortedByComparison(std::vector<std::string> names) {
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return NaturalCompare(a, b) < 0; });
  return names;
}

std::vector<std::string> SortedByKeys(const std::vector<std::string>& names) {
  std::vector<std::pair<std::string, size_t>> keyed;
  for (size_t i = 0; i < names.size(); ++i) keyed.emplace_back(NaturalSortKey(names[i]), i);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (const auto& k : keyed) out.push_back(names[k.second]);
  return out;
}

// Pieces that random names are made of: case pairs, leading zeros, numbers around and beyond 64 bits,
// punctuation on both sides of the digits, letters that fold to ASCII, bytes that are not UTF-8.
const std::vector<std::string>& Pieces() {
  static const std::vector<std::string> pieces = {
      "a", "A", "b", "Z", "z", "0", "00", "7", "09", "10", "999", "18446744073709551615", "18446744073709551616",
      "00000000000000000000001", std::string(260, '9'), " ", ".", "-", "_", "~", ":", "/", "é", "É", "ß", "ẞ",
      "\u212A", "k", "ſ", "s", "Ω", "ω", "日", "😀", "\x80", "\xC3", "\xED\xB2\x80", "\xFF", "\xF7\xBF\xBF\xBF",
      std::string("\0", 1)};
  return pieces;
}

std::string RandomName(std::mt19937& random) {
  std::string name;
  const size_t count = random() % 7;
  for (size_t i = 0; i < count; ++i) name += Pieces()[random() % Pieces().size()];
  return name;
}

// Names in ascending natural order, in groups of names that compare equal: runs of digits against each
// other and against letters, leading zeros, numbers beyond 64 bits and beyond 255 digits, case, letters that
// fold together, non-ASCII text and bytes that are not UTF-8.
const std::vector<std::vector<std::string>>& OrderedNameGroups() {
  static const std::vector<std::vector<std::string>> groups = {
      {""},
      {std::string("\0", 1)},
      {" "},
      {"!"},
      {"-1"},
      {".hidden", ".HIDDEN"},
      {"0", "00", "000"},
      {"0a", "00A"},
      {"1", "01", "001"},
      {"1.5"},
      {"1a", "1A", "01a"},
      {"2"},
      {"9"},
      {"10", "010"},
      {"18446744073709551615"},
      {"18446744073709551616", "0018446744073709551616"},
      {"100000000000000000000000000000"},
      {std::string(254, '9'), "000" + std::string(254, '9')},
      {"1" + std::string(254, '0')},
      {std::string(255, '9'), "0" + std::string(255, '9')},
      {"1" + std::string(300, '0') + "a"},
      {":"},
      {"_"},
      {"a", "A"},
      {"a0", "A00"},
      {"a1", "a01", "A001"},
      {"a1b", "A01B"},
      {"a2"},
      {"a10"},
      {"a10.txt"},
      {"a10b"},
      {"a_"},
      {"ab", "AB", "aB"},
      {"file2.txt"},
      {"file10.txt", "File10.TXT", "FILE010.txt"},
      {"k", "K", "\u212A"},
      {"strasse", "STRASSE", "ſtrasse"},
      {"straße", "STRAẞE"},
      {"z", "Z"},
      {"z9"},
      {"~"},
      {"é", "É"},
      {"élan2", "ÉLAN02"},
      {"élan10"},
      {"é\xFF", "É\xFF"},
      {"ω", "Ω", "\u2126"},
      {"日本"},
      {"\x80", "\xED\xB2\x80"},
      {"\xC3"},
      {"\xFF"},
      {"😀"},
      {"\xF7\xBF\xBF\xBF"},
  };
  return groups;
}

// Orders `rows` by every column in both directions, through the sort keys and through the direct
// comparison; the first column and direction where the two orders differ, or an empty text.
QString FirstDifferenceFromTheComparison(const std::vector<int64_t>& rows) {
  for (int column = 0; column <= 5; ++column)
    for (int revers : {1, -1}) {
      TFileSortState state;
      state.SortIndex = column;
      state.SortRevers = revers;
      std::vector<int64_t> byComparison = rows, byKeys = rows;
      OrderFilesByComparison(byComparison, state);
      OrderFilesByKeys(byKeys, state);
      if (byComparison != byKeys) return QString("column %1 direction %2").arg(column).arg(revers);
    }
  return QString();
}

}  // namespace

class FileListSortKeyTest : public QObject {
  Q_OBJECT
 private slots:
  void cleanup() {
    OnGetEngineText = nullptr;
    OnGetFileTypeCaption = nullptr;
    Files = TFiles{};
  }

  // Ascending natural order; the names of one group compare equal.
  void tableOfNamesInTheirOrder() {
    const std::vector<std::vector<std::string>>& groups = OrderedNameGroups();
    std::vector<std::string> expected;
    for (size_t g = 0; g < groups.size(); ++g)
      for (const std::string& name : groups[g]) {
        expected.push_back(name);
        for (size_t h = 0; h < groups.size(); ++h)
          for (const std::string& other : groups[h]) {
            QString why;
            QVERIFY2(SameSign(name, other, why), qPrintable(why));
            QVERIFY2(SignOf(NaturalCompare(name, other)) == (g < h ? -1 : g > h ? 1 : 0),
                     qPrintable(Shown(name) + " vs " + Shown(other)));
          }
      }
    // Equal names keep their places; everything else comes out in the written order.
    std::vector<std::string> shuffled = expected;
    std::reverse(shuffled.begin(), shuffled.end());
    QVERIFY(SortedByKeys(shuffled) == SortedByComparison(shuffled));
    QVERIFY(SortedByKeys(expected) == expected);
  }

  void tableOfNamesAsListedFilesInTheirOrder() {
    // The table's names as files of a large listing, every name twice and its groups spread over the
    // listing: sorted by name, the groups come out in the table's order, each group's rows in the order they
    // were listed (equal names included); every column and direction gives the order of the comparison.
    OnGetEngineText = [](const std::string& section, int index) { return section + "#" + std::to_string(index); };
    OnGetFileTypeCaption = [](const std::string& ext) { return ext.empty() ? std::string() : "type " + ext; };
    std::vector<std::pair<std::string, size_t>> named;
    for (size_t g = 0; g < OrderedNameGroups().size(); ++g)
      for (const std::string& name : OrderedNameGroups()[g]) named.emplace_back(name, g);
    std::mt19937 random(81);
    std::vector<int64_t> rows;
    std::vector<size_t> groupOf;
    for (int copy = 0; rows.size() <= kLargeListThreshold; ++copy) {
      std::shuffle(named.begin(), named.end(), random);
      for (const auto& [name, group] : named) {
        const int64_t n = testsupport::AddFileEntry(0, name, false, 100 + static_cast<int64_t>(rows.size()), 5);
        Files.List[static_cast<size_t>(n)].FileInfo.aSize = copy % 3;
        rows.push_back(n);
        groupOf.push_back(group);
      }
    }
    std::vector<int64_t> byName = rows;
    OrderFiles(byName, TFileSortState{});
    std::vector<size_t> placeOf(Files.List.size());
    for (size_t i = 0; i < rows.size(); ++i) placeOf[static_cast<size_t>(rows[i])] = i;
    for (size_t i = 1; i < byName.size(); ++i) {
      const size_t a = placeOf[static_cast<size_t>(byName[i - 1])], b = placeOf[static_cast<size_t>(byName[i])];
      QVERIFY2(groupOf[a] < groupOf[b] || (groupOf[a] == groupOf[b] && a < b),
               qPrintable(Shown(Files.List[static_cast<size_t>(byName[i])].FileInfo.strName)));
    }
    const QString difference = FirstDifferenceFromTheComparison(rows);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
  }

  void extremeValuesOrderLikeTheComparison() {
    // The key of a row holds the sort column's value as bytes: negative, zero, byte-boundary and extreme
    // sizes; times that are negative, minus zero (equal to zero), not a number (read as zero) or infinite;
    // status under both orders of the status texts; deleted folders; a lost-and-found folder's entries by
    // cluster, negative clusters included; a single root folder among the rows, and wrong numbers.
    OnGetFileTypeCaption = [](const std::string& ext) { return ext.empty() ? std::string() : "type " + ext; };
    const int64_t sizes[] = {INT64_MIN, -256, -1, 0, 1, 255, 256, 65535, 65536, INT64_MAX};
    const double times[] = {-1e300, -2.5, -0.0, 0.0, std::nan(""), 1e-300, 40000.5, 40000.75,
                            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    const char* names[] = {"b", "A", "a10", "a9", "a.txt", "a.TXT", "z.doc"};
    std::mt19937 random(8181);
    std::vector<int64_t> rows;
    for (int i = 0; i < 1200; ++i) {
      const bool lost = i % 50 == 0;
      const bool folder = random() % 6 == 0;
      const int64_t cluster = lost ? static_cast<int64_t>(random() % 5) - 2 : 100 + i;
      const int64_t n = testsupport::AddFileEntry(0, names[random() % 7], folder, cluster, lost ? fcLostAndFound : 5);
      TFileInfo& f = Files.List[static_cast<size_t>(n)].FileInfo;
      f.aSize = sizes[random() % 10];
      f.blnDeleted = random() % 2 == 0;
      f.TimeStamp.dtModified = times[random() % 10];
      f.TimeStamp.dtCreated = times[random() % 10];
      rows.push_back(n);
    }
    rows.push_back(testsupport::AddFileEntry(0, "root", true, fcRootDir, 5));
    rows.push_back(-1);
    rows.push_back(INT64_MAX);
    std::shuffle(rows.begin(), rows.end(), random);
    for (const char* kept : {"Good", "Zapped"})
      for (bool allDeleted : {false, true})
        for (int column = 0; column <= 6; ++column)
          for (int revers : {1, -1}) {
            OnGetEngineText = [kept](const std::string& section, int index) -> std::string {
              if (section == "e_Files") return index == 0 ? kept : "Deleted";
              return section + "#" + std::to_string(index);
            };
            TFileSortState state;
            state.SortIndex = column;
            state.SortRevers = revers;
            state.AllFilesDeleted = allDeleted;
            std::vector<int64_t> byComparison = rows, byKeys = rows;
            OrderFilesByComparison(byComparison, state);
            OrderFilesByKeys(byKeys, state);
            QVERIFY2(byComparison == byKeys, qPrintable(QString("%1 column %2 direction %3 all deleted %4")
                                                            .arg(kept).arg(column).arg(revers).arg(allDeleted)));
          }
  }

  void everyCodePointOrdersLikeTheComparison() {
    // No letter may fold into the digits, and the keys must keep the order of the folded values in every
    // UTF-8 length: each code point against a digit and against the one before it.
    const std::string digit = "5", digitKey = NaturalSortKey(digit);
    std::string previous = "/", previousKey = NaturalSortKey(previous);
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      std::string s = Utf8(c), key = NaturalSortKey(s);
      if (SignOf(NaturalCompare(s, digit)) != CompareKeys(key, digitKey) ||
          SignOf(NaturalCompare(s, previous)) != CompareKeys(key, previousKey))
        QFAIL(qPrintable(QString("U+%1").arg(uint(c), 0, 16)));
      previous = std::move(s);
      previousKey = std::move(key);
    }
    for (int b = 0x80; b <= 0xFF; ++b) {
      const std::string lone(1, static_cast<char>(b));
      QString why;
      QVERIFY2(SameSign(lone, "\xEF\xBF\xBF", why), qPrintable(why));
      QVERIFY2(SameSign(lone + "2", lone + "10", why), qPrintable(why));
    }
  }

  void randomNamesOrderLikeTheComparison() {
    std::mt19937 random(20261214);
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i) names.push_back(RandomName(random));
    for (size_t i = 0; i < 300; ++i)
      for (size_t j = 0; j < 300; ++j) {
        QString why;
        QVERIFY2(SameSign(names[i], names[j], why), qPrintable(why));
      }
    QVERIFY(SortedByKeys(names) == SortedByComparison(names));
  }

  void namesAlikeFarIntoTheirKeysOrderLikeTheComparison() {
    // Keys are sorted sixteen bytes at a time: names that agree up to and past those steps, end right before,
    // at or after one (also in zero bytes, which the padding of a short key must not confuse with a longer
    // key), or are the same long name many times, in every column and direction.
    OnGetEngineText = [](const std::string& section, int index) { return section + "#" + std::to_string(index); };
    OnGetFileTypeCaption = [](const std::string& ext) { return ext.empty() ? std::string() : "type " + ext; };
    const std::string endings[] = {"", std::string(1, '\0'), std::string(2, '\0'), "a", "B", "1", "01", "10", ".txt"};
    std::mt19937 random(1681);
    std::vector<int64_t> rows;
    for (size_t length : {0, 1, 6, 7, 8, 9, 14, 15, 16, 17, 23, 24, 25, 31, 32, 33, 47, 48, 49, 64, 65, 200})
      for (const char* filler : {"x", "7", "Ab"})
        for (const std::string& ending : endings) {
          std::string name;
          while (name.size() < length) name += filler;
          name.resize(length);
          name += ending;
          for (int copy = 0; copy < 2; ++copy) {
            const int64_t cluster = 100 + static_cast<int64_t>(rows.size());
            const int64_t n = testsupport::AddFileEntry(0, name, random() % 9 == 0, cluster, 5);
            TFileInfo& f = Files.List[static_cast<size_t>(n)].FileInfo;
            f.aSize = random() % 2;
            f.blnDeleted = random() % 2 == 0;
            f.TimeStamp.dtModified = random() % 2;
            rows.push_back(n);
          }
        }
    rows.push_back(-1);
    std::shuffle(rows.begin(), rows.end(), random);
    QVERIFY(rows.size() > kLargeListThreshold);
    const QString difference = FirstDifferenceFromTheComparison(rows);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
  }

  void largeListingWithAwkwardNamesOrdersLikeTheComparison() {
    // Names decide the name column and break the ties of the others; ties in size, status and times are
    // frequent here, equal names too, and folders, lost-and-found entries and wrong numbers are mixed in.
    OnGetEngineText = [](const std::string& section, int index) { return section + "#" + std::to_string(index); };
    OnGetFileTypeCaption = [](const std::string& ext) { return ext.empty() ? std::string() : "type " + ext; };
    std::mt19937 random(42);
    std::vector<int64_t> rows;
    for (int i = 0; i < 1500; ++i) {
      const bool lost = i % 97 == 0;
      const bool folder = random() % 8 == 0;
      std::string name = RandomName(random);
      if (!folder && random() % 2 == 0) name += random() % 2 ? ".JPG" : ".jpg";
      const int64_t n = testsupport::AddFileEntry(0, name, folder, lost ? 7 : 100 + i, lost ? fcLostAndFound : 5);
      TFileInfo& f = Files.List[static_cast<size_t>(n)].FileInfo;
      f.aSize = random() % 3;
      f.blnDeleted = random() % 2 == 0;
      f.TimeStamp.dtModified = random() % 3;
      f.TimeStamp.dtCreated = random() % 3;
      rows.push_back(n);
    }
    rows.push_back(-5);
    rows.push_back(99999);
    QVERIFY(rows.size() > kLargeListThreshold);
    const QString difference = FirstDifferenceFromTheComparison(rows);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
  }
};

QTEST_MAIN(FileListSortKeyTest)
#include "file_list_sort_key_test.moc"
