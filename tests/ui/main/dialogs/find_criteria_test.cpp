// The Find File predicate over a table of files and criteria: names, masks and whole words, the advanced
// part (ignored while hidden), hidden and system files, the size classes at their bounds, the bounds in KB,
// the last-week, last-month and last-year windows against a fixed clock, and day ranges.
#include <QtTest>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "foundation/format.h"
#include "ui/main/dialogs/find_criteria.h"

namespace {

// Builds a TDateTime from calendar parts. The result of TryEncodeDateTime is not checked: value
// starts at 0, so a date that cannot be encoded comes back as 0 rather than as garbage.
TDateTime At(int year, int month, int day, int hour = 0, int minute = 0) {
  TDateTime value = 0;
  TryEncodeDateTime(year, month, day, hour, minute, 0, 0, value);
  return value;
}

// The clock of every date case: 15 December 2026, 14:30.
const TDateTime kNow = At(2026, 12, 15, 14, 30);

// A plain file of `size` bytes. Each time stamp is fixed at 10:00 on its own year: created 2020,
// modified 2021, accessed 2022. The range cases can then tell which field the criteria read.
// FirstCluster 100 is an ordinary value; the virtual-folder cases overwrite it with the marker
// constants.
TFileInfo File(const std::string& name, int64_t size = 1000, bool folder = false) {
  TFileInfo f;
  TFiles::ClearInfo(f, 0);
  f.strName = name;
  f.aSize = size;
  f.blnFolder = folder;
  f.FirstCluster = 100;
  f.TimeStamp.dtCreated = At(2020, 1, 1, 10);
  f.TimeStamp.dtModified = At(2021, 1, 1, 10);
  f.TimeStamp.dtAccessed = At(2022, 1, 1, 10);
  return f;
}

// Criteria on the name only, with Advanced left at its default. UpperText is filled with
// FindUpperCase, as the Find dialog does (see find_dialog_test, where "*.png" is stored with
// UpperText "*.PNG").
TFilledData Text(const std::string& text, bool caseSensitive = false, bool wholeWords = false) {
  TFilledData c;
  c.Text = text;
  c.UpperText = FindUpperCase(text);
  c.CaseSensitive = caseSensitive;
  c.WholeWords = wholeWords;
  return c;
}

// Turns on Advanced, Hidden and System so that the attribute filters let the file through and only
// the size decides. `specify` 0 means "at least" and 1 means "at most"; the table expects any
// other value to pass. `kb` is in kilobytes: for example, at least 1 KB rejects 1,023 bytes and
// accepts 1,024.
TFilledData Sized(TSizeType type, int specify = 0, int64_t kb = 0) {
  TFilledData c;
  c.Advanced = c.Hidden = c.System = true;
  c.Size = true;
  c.SizeType = type;
  c.SizeSpecify = specify;
  c.SizeValue = kb;
  return c;
}

// Criteria on one time stamp, with the attribute filters open as in Sized. `which` picks the
// field, as the range cases show: 0 is created, 1 (the default) is modified and 2 is accessed.
TFilledData Dated(TDateType type, int which = 1, TDateTime from = 0, TDateTime to = 0) {
  TFilledData c;
  c.Advanced = c.Hidden = c.System = true;
  c.Date = true;
  c.DateType = type;
  c.DateCreated = which;
  c.DateFrom = from;
  c.DateTo = to;
  return c;
}

// The file from File with only its modified time replaced. The date cases use the default `which`
// of 1 and so read exactly this field.
TFileInfo Modified(TDateTime when) {
  TFileInfo f = File("a.txt");
  f.TimeStamp.dtModified = when;
  return f;
}

// One row of the table: a label reported on failure, the file, the criteria and the expected
// verdict.
struct TCase {
  const char* what;
  TFileInfo file;
  TFilledData criteria;
  bool expected;
};

}  // namespace

class FindCriteriaTest : public QObject {
  Q_OBJECT
 private slots:
  // Each row goes through the three-argument MatchesFindCriteria with kNow, so the date windows do
  // not depend on the real clock.
  void predicateTable() {
    // Only the FirstCluster markers set these two folders apart from "Holiday". That folder
    // matches empty text while these two must not.
    TFileInfo deep = File("Deep analysis", 0, true);
    deep.FirstCluster = fcDeepAnalyse;
    TFileInfo lost = File("Lost and found", 0, true);
    lost.FirstCluster = fcLostAndFound;
    TFileInfo hidden = File("secret.doc");
    hidden.Atributes.blnHidden = true;
    TFileInfo system = File("boot.sys");
    system.Atributes.blnSystem = true;
    // hiddenOff and systemOff each leave one attribute flag false. hiddenOff keeps hidden files
    // out but lets system files in; systemOff does the reverse. Every other field stays at its
    // default.
    TFilledData hiddenOff;
    hiddenOff.Advanced = true;
    hiddenOff.System = true;
    TFilledData systemOff;
    systemOff.Advanced = true;
    systemOff.Hidden = true;
    // The size rule here (big, over 1,048,576 bytes) and Date=true would both fail a 1000-byte
    // file. With Advanced false, the whole advanced part is skipped, and that includes its
    // Hidden=false.
    TFilledData advancedHidden = Sized(TSizeType::stBig);
    advancedHidden.Advanced = false;
    advancedHidden.Hidden = advancedHidden.System = false;
    advancedHidden.Date = true;
    // A copy of the hidden 1000-byte file. It can pass only if the advanced part, with its Hidden
    // flag, is ignored.
    TFileInfo hiddenSmall = hidden;

    // Size bounds as traced: small is at most 102,400 bytes; not big runs from 102,400 to
    // 1,048,576 inclusive; big is above that. Against 15 Dec 14:30, last week starts at 9 Dec
    // 00:00, so 8 Dec 23:59 fails while later today and tomorrow pass. A one-day range from 4 Mar
    // to 4 Mar covers up to 23:59 and excludes 5 Mar 00:00.
    const TCase cases[] = {
        // Empty text: everything but the two virtual folders.
        {"empty text, file", File("photo.jpg"), Text(""), true},
        {"empty text, folder", File("Holiday", 0, true), Text(""), true},
        {"empty text, deep-analysis folder", deep, Text(""), false},
        {"empty text, lost-and-found folder", lost, Text(""), false},
        // Substring and mask.
        {"substring ignoring case", File("Photo.JPG"), Text("hot"), true},
        {"substring with case", File("Photo.JPG"), Text("HOT", true), false},
        {"*.jpg finds Photo.JPG", File("Photo.JPG"), Text("*.jpg"), true},
        {"*.jpg finds Photo.JPG case-sensitively", File("Photo.JPG"), Text("*.jpg", true), true},
        {"*.JPG finds photo.jpg case-sensitively", File("photo.jpg"), Text("*.JPG", true), true},
        {"*.jpg misses Photo.png", File("Photo.png"), Text("*.jpg"), false},
        {"? is one character", File("Photo.JPG"), Text("?hoto.jpg"), true},
        {"? is not two", File("Photo.JPG"), Text("?oto.jpg"), false},
        {"? takes one non-ASCII character", File("Ärger.txt"), Text("?rger.txt", true), true},
        {"non-ASCII letters in upper case", File("ärger.txt"), Text("ÄRGER"), true},
        {"set", File("Photo.JPG"), Text("[opP]hoto.*"), true},
        {"range ignoring the case of A-Z", File("Photo.JPG"), Text("[a-q]hoto.jpg", true), true},
        {"complement", File("Photo.JPG"), Text("[!p]hoto.jpg", true), false},
        {"complement, other letter", File("Motto.JPG"), Text("[!p]otto.jpg", true), true},
        {"mask is the whole name", File("Photo.JPG.bak"), Text("*.jpg"), false},
        {"runs in a row", File("a.b.c"), Text("**.c"), true},
        {"unclosed bracket matches nothing", File("Photo.JPG"), Text("[ph*"), false},
        {"unclosed bracket still finds its text", File("x[ph.txt"), Text("[ph"), true},
        // Whole words.
        {"whole words: part of the name", File("report.doc"), Text("report", false, true), false},
        {"whole words: the name", File("report.doc"), Text("report.doc", false, true), true},
        {"whole words ignoring case", File("Report.DOC"), Text("report.doc", false, true), true},
        {"whole words with case", File("Report.DOC"), Text("report.doc", true, true), false},
        {"whole words: no masks", File("report.doc"), Text("*.doc", false, true), false},
        // The advanced part.
        {"hidden advanced part is ignored", hiddenSmall, advancedHidden, true},
        {"hidden file left out", hidden, hiddenOff, false},
        {"hidden file with hidden files on", hidden, systemOff, true},
        {"system file left out", system, systemOff, false},
        {"system file with system files on", system, hiddenOff, true},
        // Size classes.
        {"small: 102,400 bytes", File("a", 102400), Sized(TSizeType::stSmall), true},
        {"small: 102,401 bytes", File("a", 102401), Sized(TSizeType::stSmall), false},
        {"not big: 102,400 bytes", File("a", 102400), Sized(TSizeType::stNotBig), true},
        {"not big: 102,399 bytes", File("a", 102399), Sized(TSizeType::stNotBig), false},
        {"not big: 1,048,576 bytes", File("a", 1048576), Sized(TSizeType::stNotBig), true},
        {"not big: 1,048,577 bytes", File("a", 1048577), Sized(TSizeType::stNotBig), false},
        {"big: 1,048,576 bytes", File("a", 1048576), Sized(TSizeType::stBig), false},
        {"big: 1,048,577 bytes", File("a", 1048577), Sized(TSizeType::stBig), true},
        {"big: 5 MB", File("a", 5 << 20), Sized(TSizeType::stBig), true},
        {"folder with size on", File("Holiday", 0, true), Sized(TSizeType::stSmall), false},
        {"at least 0 KB, empty file", File("a", 0), Sized(TSizeType::stSpecify, 0, 0), true},
        {"at least 0 KB, large file", File("a", 1 << 30), Sized(TSizeType::stSpecify, 0, 0), true},
        {"at most 0 KB, empty file", File("a", 0), Sized(TSizeType::stSpecify, 1, 0), true},
        {"at most 0 KB, one byte", File("a", 1), Sized(TSizeType::stSpecify, 1, 0), false},
        {"at least 1 KB, 1,023 bytes", File("a", 1023), Sized(TSizeType::stSpecify, 0, 1), false},
        {"at least 1 KB, 1,024 bytes", File("a", 1024), Sized(TSizeType::stSpecify, 0, 1), true},
        {"at most 2 KB, 2,049 bytes", File("a", 2049), Sized(TSizeType::stSpecify, 1, 2), false},
        {"at least a bound beyond 64 bits", File("a", 1 << 30),
         Sized(TSizeType::stSpecify, 0, std::numeric_limits<int64_t>::max()), false},
        {"other bound kind passes", File("a", 5), Sized(TSizeType::stSpecify, 7, 100), true},
        // Last week, month and year against 15 December 2026 14:30.
        {"last week: earlier today", Modified(At(2026, 12, 15, 8)), Dated(TDateType::dtLastWeek), true},
        {"last week: later today", Modified(At(2026, 12, 15, 23, 50)), Dated(TDateType::dtLastWeek), true},
        {"last week: tomorrow", Modified(At(2026, 12, 16, 1)), Dated(TDateType::dtLastWeek), true},
        {"last week: six days ago, late", Modified(At(2026, 12, 9, 23, 59)), Dated(TDateType::dtLastWeek), true},
        {"last week: seven days before midnight", Modified(At(2026, 12, 8)), Dated(TDateType::dtLastWeek), false},
        {"last week: that day, late", Modified(At(2026, 12, 8, 23, 59)), Dated(TDateType::dtLastWeek), false},
        {"last week uses the chosen time", Modified(At(2026, 12, 15)), Dated(TDateType::dtLastWeek, 0), false},
        {"last month: 29 days ago", Modified(At(2026, 11, 16)), Dated(TDateType::dtLastMonth), true},
        {"last month: 31 days ago", Modified(At(2026, 11, 14)), Dated(TDateType::dtLastMonth), false},
        {"last year: 364 days ago", Modified(At(2025, 12, 16)), Dated(TDateType::dtLastYear), true},
        {"last year: 366 days ago", Modified(At(2025, 12, 14)), Dated(TDateType::dtLastYear), false},
        {"no usable time", Modified(std::nan("")), Dated(TDateType::dtLastYear), false},
        // Day ranges.
        {"one-day range, morning", Modified(At(2026, 3, 4, 0, 1)),
         Dated(TDateType::dtSpecify, 1, At(2026, 3, 4), At(2026, 3, 4)), true},
        {"one-day range, evening", Modified(At(2026, 3, 4, 23, 59)),
         Dated(TDateType::dtSpecify, 1, At(2026, 3, 4), At(2026, 3, 4)), true},
        {"one-day range, next day", Modified(At(2026, 3, 5, 0, 0)),
         Dated(TDateType::dtSpecify, 1, At(2026, 3, 4), At(2026, 3, 4)), false},
        {"range on the created time", File("a.txt"), Dated(TDateType::dtSpecify, 0, At(2020, 1, 1), At(2020, 1, 2)), true},
        {"range on the accessed time", File("a.txt"), Dated(TDateType::dtSpecify, 2, At(2020, 1, 1), At(2020, 1, 2)), false},
        {"range on the accessed time, hit", File("a.txt"), Dated(TDateType::dtSpecify, 2, At(2022, 1, 1), At(2022, 1, 1)), true},
    };
    // QVERIFY2 prints the row's label, so a failure names its case rather than only the loop line.
    for (const TCase& c : cases)
      QVERIFY2(MatchesFindCriteria(c.file, c.criteria, kNow) == c.expected, c.what);
  }

  // MatchFileMask returns one of three outcomes. mmMalformed is kept apart from mmNo because the
  // predicate table expects a malformed mask such as "[ph" to still find "x[ph.txt" as plain text.
  void maskOutcomes() {
    QCOMPARE(MatchFileMask("*", ""), TMaskMatch::mmYes);
    QCOMPARE(MatchFileMask("", ""), TMaskMatch::mmYes);
    QCOMPARE(MatchFileMask("?", ""), TMaskMatch::mmNo);
    // A bracket left open, even after a range start as in "a[b-", gives mmMalformed, not mmNo.
    QCOMPARE(MatchFileMask("[", "x"), TMaskMatch::mmMalformed);
    QCOMPARE(MatchFileMask("a[b-", "ab"), TMaskMatch::mmMalformed);
    // An empty set is well formed but matches no character, so "a[]" against "a" is mmNo. A '-'
    // placed last in a set is a literal: "[a-]" matches "-".
    QCOMPARE(MatchFileMask("a[]", "a"), TMaskMatch::mmNo);
    QCOMPARE(MatchFileMask("[a-]", "-"), TMaskMatch::mmYes);
    // The mask must skip the first 'b' and match later: "xxaxxbxxbxxc" succeeds, while the same
    // name ending in 'd' fails.
    QCOMPARE(MatchFileMask("*a*b*c", "xxaxxbxxbxxc"), TMaskMatch::mmYes);
    QCOMPARE(MatchFileMask("*a*b*c", "xxaxxbxxbxxd"), TMaskMatch::mmNo);
    // A long name of the same letter against runs stays quick (returns to the last run only).
    QCOMPARE(MatchFileMask("*a*a*a*a*a*b", std::string(5000, 'a')), TMaskMatch::mmNo);
  }

  // FindUpperCase works on UTF-8 text. É becomes É, but ß stays ß; the string does not grow into
  // "SS".
  void upperCase() {
    QCOMPARE(FindUpperCase("photo.jpg"), std::string("PHOTO.JPG"));
    // Only one-to-one case mappings are applied, as the kept ß shows.
    QCOMPARE(FindUpperCase("straße émile"), std::string("STRAßE ÉMILE"));
    // A broken sequence does not stop the rest.
    QCOMPARE(FindUpperCase(std::string("a\xff" "b")), std::string("A\xEF\xBF\xBD" "B"));
  }

  // The one-argument MatchesFindCriteria and GetFindText both read the global FilledData record
  // set here.
  void globalCriteria() {
    // The global record is what the search loop tests against.
    FilledData = Text("*.PNG");
    QCOMPARE(GetFindText(), std::string("*.PNG"));
    QVERIFY(MatchesFindCriteria(File("beach.png")));
    QVERIFY(!MatchesFindCriteria(File("captions.txt")));
    // Resets the global so that later tests start from default criteria.
    FilledData = TFilledData{};
  }
};

QTEST_MAIN(FindCriteriaTest)
#include "find_criteria_test.moc"
