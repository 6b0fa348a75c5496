// The preview engine over scripted files and recording viewers, its timers driven by hand: dispatch,
// size limits, chunked fetching with progress, aborts, request bursts and storms, the end phase, the contact
// repetition, the hex and icon fallbacks, the keyboard filter and clearing.
#include <QtTest>

#include <algorithm>
#include <random>
#include <stdexcept>

#include "engine/core/hooks.h"
#include "foundation/settings.h"
#include "tests/ui/preview/fake_preview.h"

using previewtest::ByteAt;
using previewtest::FakeFiles;
using previewtest::RecordingViewers;
using F = TPreviewFrame;

namespace {

const char* TypeName(TPreviewType t) {
  static const char* const kNames[] = {"clear", "image",   "multimedia", "document", "spreadsheet", "pdf", "html",
                                       "archive", "exe", "mail",       "contact",  "text",        "hex"};
  return kNames[static_cast<size_t>(t)];
}

// An engine over scripted files with every event logged.
struct Rig {
  FakeFiles files;
  TPreviewEngine engine{&files.link};
  RecordingViewers viewers{engine};
  std::vector<std::string> events;
  std::function<void()> pump;

  Rig() {
    Settings.Preview.Hex = true;
    engine.Pump = [this] {
      if (pump) pump();
    };
    engine.OnPreviewStart = [this](int n) { events.push_back("start " + std::to_string(n)); };
    engine.OnPreviewFinish = [this](int n) { events.push_back("finish " + std::to_string(n)); };
    engine.OnTypeChanged = [this](TPreviewType t) { events.push_back(std::string("type ") + TypeName(t)); };
    engine.OnStatusChanged = [this](bool ended) { events.push_back(ended ? "ended" : "slow"); };
    engine.OnSetChangeFirstClusterVisible = [this](bool v) { events.push_back(v ? "clusters on" : "clusters off"); };
    viewers[F::pfHex].Accept = true;
    viewers[F::pfHex].Fetch = false;
    viewers[F::pfIcon].Fetch = false;
    viewers[F::pfText].Fetch = false;
  }
  // Runs the request timer until it stops (a bounded number of ticks).
  void Run() {
    for (int i = 0; i < 1000 && engine.RequestTimerOn(); ++i) engine.RequestTimerTick();
  }
  void Preview(int n) {
    engine.PreviewFile(n, false);
    Run();
  }
  int Count(const std::string& prefix) const {
    return static_cast<int>(std::count_if(events.begin(), events.end(),
                                          [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
  }
  void Clear() {
    events.clear();
    viewers.log.clear();
    files.reads.clear();
  }
};

bool BytesAreTheFile(const std::vector<uint8_t>& data, int64_t start) {
  for (size_t i = 0; i < data.size(); ++i)
    if (data[i] != ByteAt(start + static_cast<int64_t>(i))) return false;
  return true;
}

}  // namespace

class PreviewEngineTest : public QObject {
  Q_OBJECT
 private slots:
  // The viewers are asked in the order of the extension tables with the name as the accessor gives it; the
  // first that accepts ends the dispatch.
  void dispatchFollowsTheTables() {
    const struct {
      const char* name;
      std::vector<std::string> calls;
    } cases[] = {
        {"Photo.JPG", {"image:Photo.JPG", "text:Photo.JPG", "hex:Photo.JPG"}},
        {"shot.CR2", {"image(raw):shot.CR2", "text:shot.CR2", "hex:shot.CR2"}},
        {"x.tar.gz", {"archive:x.tar.gz", "text:x.tar.gz", "hex:x.tar.gz"}},
        {"README", {"mail:README", "text:README", "hex:README"}},
        {"dot.", {"mail:dot.", "text:dot.", "hex:dot."}},
        {"notes.xml", {"text:notes.xml", "hex:notes.xml"}},
        {"letter.rtf", {"text-rtf:letter.rtf", "text:letter.rtf", "hex:letter.rtf"}},
        {"song.mp3", {"multimedia:song.mp3", "text:song.mp3", "hex:song.mp3"}},
        {"card.vcf", {"contact:card.vcf", "text:card.vcf", "hex:card.vcf"}},
        {"page.html", {"html:page.html", "text:page.html", "hex:page.html"}},
        {"tool.exe", {"exe:tool.exe", "text:tool.exe", "hex:tool.exe"}},
    };
    for (const auto& c : cases) {
      Rig rig;
      rig.Preview(rig.files.Add(c.name, 100));
      QCOMPARE(rig.viewers.log, c.calls);
      QCOMPARE(rig.engine.PreviewType(), TPreviewType::ptHex);
      QCOMPARE(rig.viewers.Shown(), static_cast<int>(F::pfHex));
    }
    Rig rig;
    rig.viewers[F::pfImage].Accept = true;
    rig.Preview(rig.files.Add("a.png", 100));
    QCOMPARE(rig.viewers.log, std::vector<std::string>{"image:a.png"});
    QCOMPARE(rig.engine.PreviewType(), TPreviewType::ptImage);
    QCOMPARE(rig.viewers.Shown(), static_cast<int>(F::pfImage));
  }

  // A file of exactly its type's limit is read; one byte more is not read at all, reaches the viewers
  // as an empty successful fetch, and ends in the hex view, or in the icon with the hex view off.
  void sizeLimits() {
    const struct {
      const char* name;
      int64_t size;
      bool truncated;
    } cases[] = {{"page.htm", 8388608, false},  {"page.htm", 8388609, true},
                 {"pic.jpg", 67108864, false},  {"pic.jpg", 67108865, true},
                 {"a.cr2", 134217729, true},    {"a.eml", 536870913, true}};
    for (bool hexOn : {true, false}) {
      for (const auto& c : cases) {
        Rig rig;
        Settings.Preview.Hex = hexOn;
        rig.viewers[F::pfIcon].Accept = true;
        rig.Preview(rig.files.Add(c.name, c.size));
        const TPreviewFrame first = std::string(c.name).find(".htm") != std::string::npos ? F::pfHtml
                                    : std::string(c.name).find(".eml") != std::string::npos ? F::pfMail
                                                                                               : F::pfImage;
        QCOMPARE(rig.viewers[first].FetchResults, std::vector<bool>{true});
        QCOMPARE(rig.viewers[first].SeenSizes, std::vector<int64_t>{c.truncated ? 0 : c.size});
        QCOMPARE(rig.engine.RunTruncated(), c.truncated);
        QCOMPARE(rig.engine.RunFetched(), c.truncated ? 0 : c.size);
        if (c.truncated) QVERIFY(rig.files.reads.empty());
        else QCOMPARE(static_cast<int64_t>(rig.files.reads.size()), (c.size + 131071) / 131072);
        QCOMPARE(rig.viewers.Shown(), static_cast<int>(hexOn ? F::pfHex : F::pfIcon));
        QCOMPARE(rig.engine.PreviewType(), hexOn ? TPreviewType::ptHex : TPreviewType::ptClear);
      }
    }
    Settings.Preview.Hex = true;
    // With the hex view off and no icon, nothing is shown.
    Rig rig;
    Settings.Preview.Hex = false;
    rig.Preview(rig.files.Add("pic.jpg", 10));
    QCOMPARE(rig.viewers.Shown(), -1);
    QCOMPARE(rig.events.back(), std::string("finish 0"));
    Settings.Preview.Hex = true;
  }

  // Video has no size limit, but a size no memory can hold (read from a damaged disk) is not fetched: the
  // viewer gets a failed fetch at once instead of a buffer growing until the process dies.
  void anAbsurdSizeIsNotFetched() {
    for (int64_t size : {int64_t{1} << 40, INT64_MAX, int64_t{-5}}) {
      Rig rig;
      rig.Preview(rig.files.Add("film.avi", size));
      QCOMPARE(rig.viewers[F::pfMultimedia].FetchResults, std::vector<bool>{false});
      QVERIFY(rig.files.reads.empty());
      QCOMPARE(rig.engine.PreviewType(), TPreviewType::ptHex);
    }
  }

  // 128 KiB chunks, the rest last, the pump after each with the progress rising to 1.
  void chunksWithRisingProgress() {
    Rig rig;
    const int64_t size = 3 * 131072 + 5;
    std::vector<double> progress;
    rig.pump = [&] {
      if (rig.engine.ProgressTimerOn()) progress.push_back(rig.engine.Progress());
    };
    rig.Preview(rig.files.Add("a.png", size));
    const std::vector<std::pair<int64_t, int64_t>> reads = {{0, 131072}, {131072, 131072}, {262144, 131072}, {393216, 5}};
    QCOMPARE(rig.files.reads, reads);
    QCOMPARE(rig.viewers[F::pfImage].SeenSizes, std::vector<int64_t>{size});
    // The pump after each chunk runs before the new value is stored (the 400 ms tick reports it): the pumps
    // see 0, then one value per earlier chunk, and the end phase's pump sees 1.
    const std::vector<double> expected = {0, 131072.0 / size, 262144.0 / size, 393216.0 / size, 1};
    QCOMPARE(progress, expected);
  }

  // A fetch takes a range when asked: up to the file's end, the whole file for size 0, hex reads exactly.
  void rangesAndHexReads() {
    Rig rig;
    const int n = rig.files.Add("a.png", 1000);
    std::vector<std::vector<uint8_t>> seen;
    rig.viewers[F::pfImage].Fetch = false;
    rig.viewers[F::pfImage].During = [&] {
      QVERIFY(rig.engine.PrefillPreviewedFile(900, 500, false));
      seen.push_back(rig.engine.PreviewedFile().Data);
      QCOMPARE(rig.engine.PreviewedFile().DataStartingByte, int64_t{900});
      // The hex view has no file until it accepted one.
      QVERIFY(!rig.engine.PrefillPreviewedFile(10, 20, true));
    };
    rig.viewers[F::pfHex].During = [&] {
      QVERIFY(rig.engine.PrefillPreviewedFile(10, 20, true));
      QCOMPARE(rig.engine.HexFile().Data.size(), size_t{20});
      QVERIFY(BytesAreTheFile(rig.engine.HexFile().Data, 10));
      // The hex read has a window of its own: the run's buffer is untouched.
      QCOMPARE(rig.engine.PreviewedFile().Data.size(), size_t{100});
      QVERIFY(!rig.engine.PrefillPreviewedFile(-1, 10, false));
    };
    rig.Preview(n);
    QCOMPARE(seen.size(), size_t{1});
    QCOMPARE(seen[0].size(), size_t{100});
    QVERIFY(BytesAreTheFile(seen[0], 900));
  }

  // A newer request during the first chunk's pump: the fetch stops there, nothing partial is handed over,
  // the run ends as clear with the newest number, and the newest runs next.
  void abortAfterTheFirstChunk() {
    Rig rig;
    const int big = rig.files.Add("big.png", 10 * 131072);
    const int next = rig.files.Add("next.txt", 10);
    bool once = false;
    rig.pump = [&] {
      if (!once && !rig.files.reads.empty()) {
        once = true;
        rig.engine.PreviewFile(next, false);
      }
    };
    rig.engine.PreviewFile(big, false);
    rig.engine.RequestTimerTick();
    QCOMPARE(rig.files.reads.size(), size_t{1});
    QCOMPARE(rig.viewers[F::pfImage].FetchResults, std::vector<bool>{false});
    QCOMPARE(rig.viewers[F::pfImage].SeenSizes, std::vector<int64_t>{0});
    QCOMPARE(rig.viewers.log, std::vector<std::string>{"image:big.png"});
    const std::vector<std::string> firstRun = {"start 0", "clusters off", "ended", "type clear", "finish 1"};
    QCOMPARE(rig.events, firstRun);
    QVERIFY(rig.engine.RequestTimerOn());
    rig.Clear();
    rig.Run();
    QCOMPARE(rig.events.front(), std::string("start 1"));
    QCOMPARE(rig.events.back(), std::string("finish 1"));
    QCOMPARE(rig.engine.PreviewType(), TPreviewType::ptHex);
  }

  // Ten requests before the timer fires: one run, of the newest.
  void aBurstRunsTheNewestOnce() {
    Rig rig;
    for (int i = 0; i < 10; ++i) rig.files.Add("f" + std::to_string(i) + ".png", 50);
    for (int i = 0; i < 10; ++i) rig.engine.PreviewFile(i, false);
    rig.Run();
    QCOMPARE(rig.Count("start"), 1);
    QCOMPARE(rig.Count("finish"), 1);
    QCOMPARE(rig.events.front(), std::string("start 9"));
    QCOMPARE(rig.viewers.log.front(), std::string("image:f9.png"));
  }

  // A wrong number: no content viewer, no start, one finish, clear; only the icon is asked.
  void aWrongNumber() {
    for (int n : {-1, 0, 7}) {
      Rig rig;
      if (n == 0) rig.files.files.clear();
      rig.Preview(n);
      const std::vector<std::string> expected = {"ended", "type clear", "finish " + std::to_string(n)};
      QCOMPARE(rig.events, expected);
      QCOMPARE(rig.viewers.log, std::vector<std::string>{"icon:"});
      QCOMPARE(rig.viewers.Shown(), -1);
    }
  }

  // Start, the first-cluster offer, then the end: status, type, finish, in that order.
  void eventOrder() {
    Rig rig;
    rig.viewers[F::pfImage].Accept = true;
    std::vector<double> progress;
    rig.engine.OnProgressChanged = [&](double p) { progress.push_back(p); };
    rig.Preview(rig.files.Add("a.png", 10));
    const std::vector<std::string> expected = {"start 0", "clusters off", "ended", "type image", "finish 0"};
    QCOMPARE(rig.events, expected);
    QCOMPARE(progress, (std::vector<double>{0, 1}));
    QVERIFY(!rig.engine.ProgressTimerOn());
    QVERIFY(!rig.engine.IsPrepearing());
  }

  // A contact shown after another kind is previewed twice; after a contact, once.
  void aContactAfterAnotherKindRunsTwice() {
    Rig rig;
    rig.viewers[F::pfImage].Accept = true;
    rig.viewers[F::pfContact].Accept = true;
    rig.Preview(rig.files.Add("a.png", 10));
    rig.Clear();
    rig.Preview(rig.files.Add("b.vcf", 10));
    QCOMPARE(rig.Count("start"), 2);
    QCOMPARE(rig.Count("finish"), 2);
    QCOMPARE(rig.viewers.log, (std::vector<std::string>{"contact:b.vcf", "contact:b.vcf"}));
    QCOMPARE(rig.viewers.Shown(), static_cast<int>(F::pfContact));
    rig.Clear();
    rig.Preview(rig.files.Add("c.vcf", 10));
    QCOMPARE(rig.Count("start"), 1);
    QCOMPARE(rig.viewers.log, std::vector<std::string>{"contact:c.vcf"});
  }

  // The bytes live only during the run: every viewer saw them, none are left after.
  void dataIsEmptyAfterEveryRun() {
    Rig rig;
    rig.viewers[F::pfText].Fetch = true;
    for (const char* name : {"a.png", "b.doc", "c.eml", "README", "d.bin"}) {
      const int n = rig.files.Add(name, 300000);
      rig.Preview(n);
      QVERIFY(rig.engine.PreviewedFile().Data.empty());
      QVERIFY(!rig.engine.IsPrepearing());
    }
    QVERIFY(!rig.viewers[F::pfText].SeenSizes.empty());
    for (int64_t s : rig.viewers[F::pfText].SeenSizes) QCOMPARE(s, int64_t{300000});
  }

  // A read that fails half-way ends the fetch with nothing handed over; the run ends cleanly in the hex view.
  void aReadErrorMidFetch() {
    Rig rig;
    rig.viewers[F::pfText].Fetch = true;
    const int n = rig.files.Add("broken.png", 400000);
    rig.files.files[static_cast<size_t>(n)].FailFrom = 200000;
    rig.Preview(n);
    QCOMPARE(rig.viewers[F::pfImage].FetchResults, std::vector<bool>{false});
    QCOMPARE(rig.viewers[F::pfImage].SeenSizes, std::vector<int64_t>{0});
    QCOMPARE(rig.viewers[F::pfText].SeenSizes, std::vector<int64_t>{0});
    QCOMPARE(rig.engine.PreviewType(), TPreviewType::ptHex);
    QCOMPARE(rig.events.back(), std::string("finish 0"));
    // A reader that throws mid-fetch is the same.
    Rig thrower;
    const int m = thrower.files.Add("t.png", 400000);
    int reads = 0;
    thrower.files.onRead = [&] {
      if (++reads == 2) throw std::runtime_error("device gone");
    };
    thrower.Preview(m);
    QCOMPARE(thrower.viewers[F::pfImage].SeenSizes, std::vector<int64_t>{0});
    QCOMPARE(thrower.engine.PreviewType(), TPreviewType::ptHex);
  }

  // A viewer that throws: the end phase still runs and reports status, type and finish.
  void aThrowingViewerStillEndsTheRun() {
    Rig rig;
    rig.viewers[F::pfImage].During = [] { throw std::runtime_error("decoder crashed"); };
    rig.Preview(rig.files.Add("a.png", 10));
    const std::vector<std::string> expected = {"start 0", "clusters off", "ended", "type clear", "finish 0"};
    QCOMPARE(rig.events, expected);
    QVERIFY(!rig.engine.IsPrepearing());
    QVERIFY(rig.engine.PreviewedFile().Data.empty());
    QVERIFY(!rig.engine.ProgressTimerOn());
  }

  // A slow run: the first progress tick reports it and hides the old content; a quick one never does.
  void theProgressTickHidesSlowRuns() {
    Rig rig;
    rig.viewers[F::pfImage].Accept = true;
    rig.Preview(rig.files.Add("a.png", 10));
    QCOMPARE(rig.viewers.Shown(), static_cast<int>(F::pfImage));
    rig.Clear();
    int shownDuring = 99;
    rig.viewers[F::pfImage].During = [&] { shownDuring = rig.viewers.Shown(); };
    rig.Preview(rig.files.Add("b.png", 10));
    QCOMPARE(shownDuring, static_cast<int>(F::pfImage));  // the old picture stays until the new one is there
    QCOMPARE(rig.Count("slow"), 0);
    rig.Clear();
    rig.pump = [&] {
      if (rig.engine.IsPrepearing() && rig.engine.ProgressCount() == 0 && rig.engine.ProgressTimerOn())
        rig.engine.ProgressTimerTick();
    };
    rig.Preview(rig.files.Add("c.png", 10));
    QCOMPARE(shownDuring, -1);
    const std::vector<std::string> expected = {"start 2", "clusters off", "slow", "type clear", "ended", "type image",
                                               "finish 2"};
    QCOMPARE(rig.events, expected);
  }

  // While audio plays, the request first stops the player and runs on a later tick.
  void aRequestStopsThePlayerFirst() {
    Rig rig;
    rig.viewers[F::pfMultimedia].Playing = true;
    rig.engine.PreviewFile(rig.files.Add("a.png", 10), false);
    rig.engine.RequestTimerTick();
    QCOMPARE(rig.viewers.log, std::vector<std::string>{"multimedia:stop"});
    QVERIFY(rig.engine.RequestTimerOn());
    rig.Run();
    QCOMPARE(rig.Count("start"), 1);
  }

  // Clearing hides and empties everything and stops a fetch in progress at its next chunk.
  void clearing() {
    Rig rig;
    rig.viewers[F::pfImage].Accept = true;
    rig.Preview(rig.files.Add("a.png", 10));
    rig.Clear();
    rig.engine.ClearPreview();
    QCOMPARE(rig.viewers.Shown(), -1);
    QCOMPARE(rig.events, std::vector<std::string>{"type clear"});
    QCOMPARE(rig.engine.PreviewedFile().FileIndex, -1);
    for (int i = 0; i < kPreviewFrameCount; ++i) {
      const F f = static_cast<F>(i);
      QCOMPARE(rig.viewers[f].Clears, f == F::pfIcon || f == F::pfExe ? 0 : 1);
    }
    // During a fetch: the run stops after its chunk with nothing handed over and finishes as cleared.
    rig.Clear();
    bool once = false;
    rig.pump = [&] {
      if (!once && !rig.files.reads.empty()) {
        once = true;
        rig.engine.ClearPreview();
      }
    };
    rig.Preview(rig.files.Add("b.png", 5 * 131072));
    QCOMPARE(rig.files.reads.size(), size_t{1});
    QCOMPARE(rig.viewers[F::pfImage].SeenSizes.back(), int64_t{0});
    QCOMPARE(rig.events.back(), std::string("finish -1"));
    QCOMPARE(rig.viewers.Shown(), -1);
  }

  // Backspace, Enter and A are kept from the main window only while the shown viewer has the focus; every
  // key then reaches the viewers that take keys.
  void keyRouting() {
    const struct {
      bool imageShown;
      bool focused;
      bool keyDown;
      int key;
      bool handled;
      bool reached;
    } cases[] = {
        {false, true, true, 13, true, true},   {false, true, true, 8, true, true},
        {false, true, true, 65, true, true},   {false, true, true, 66, false, true},
        {false, false, true, 13, false, false}, {false, true, false, 13, false, false},
        {true, true, true, 13, false, false},
    };
    for (const auto& c : cases) {
      Rig rig;
      rig.viewers[c.imageShown ? F::pfImage : F::pfText].Accept = true;
      rig.viewers[F::pfText].Focused = c.focused;
      rig.viewers[F::pfImage].Focused = c.focused;
      rig.Preview(rig.files.Add(c.imageShown ? "a.png" : "a.txt", 10));
      TPreviewKey key{c.keyDown, c.key};
      bool handled = false;
      rig.engine.AppMessage(key, handled);
      QCOMPARE(handled, c.handled);
      QCOMPARE(rig.viewers[F::pfText].Keys.size() + rig.viewers[F::pfImage].Keys.size(), size_t{c.reached ? 1u : 0u});
    }
    // Full screen, the player takes the keys without the focus.
    Rig rig;
    rig.viewers[F::pfMultimedia].Accept = true;
    rig.Preview(rig.files.Add("a.mp3", 10));
    TPreviewKey enter{true, 13};
    bool handled = false;
    rig.engine.AppMessage(enter, handled);
    QVERIFY(!handled);
    rig.engine.IsFullScreen = true;
    rig.engine.AppMessage(enter, handled);
    QVERIFY(handled);
    QCOMPARE(rig.viewers[F::pfMultimedia].Keys, std::vector<int>{13});
  }

  // A storm of requests, clears and timer ticks while a slow file is fetched: every run ends, the newest
  // request is the one shown, nothing is left in the buffers.
  void aRequestStormDuringASlowFetch() {
    Rig rig;
    rig.viewers[F::pfText].Fetch = true;
    for (int i = 0; i < 20; ++i) rig.files.Add("f" + std::to_string(i) + (i % 3 ? ".png" : ".vcf"), 4 * 131072 + i);
    rig.viewers[F::pfContact].Accept = true;
    std::mt19937 random(42);
    int storm = 0;
    int newest = 0;
    rig.files.onRead = [&] {
      if (storm >= 400) return;
      ++storm;
      const int what = static_cast<int>(random() % 10);
      if (what < 6) {
        newest = static_cast<int>(random() % 22) - 1;  // wrong numbers too
        rig.engine.PreviewFile(newest, random() % 2 == 0);
      } else if (what < 8) {
        rig.engine.RequestTimerTick();
      } else if (what < 9) {
        rig.engine.ProgressTimerTick();
      } else {
        rig.engine.ClearPreview();
        newest = -1;
      }
    };
    // Whenever everything has settled, one more request starts a fetch for the storm to break into.
    for (int round = 0; round < 400 && storm < 400; ++round) {
      newest = round % 20;
      rig.engine.PreviewFile(newest, false);
      rig.Run();
    }
    QVERIFY(!rig.engine.RequestTimerOn());
    QVERIFY(!rig.engine.IsPrepearing());
    QVERIFY(!rig.engine.ProgressTimerOn());
    QVERIFY(rig.engine.PreviewedFile().Data.empty());
    QCOMPARE(rig.Count("finish"), rig.Count("ended"));
    QCOMPARE(storm, 400);
    QCOMPARE(rig.events.back(), "finish " + std::to_string(newest));
  }

  // Type captions for the archive and executable viewers.
  void fileTypes() {
    Rig rig;
    OnGetEngineText = [](const std::string& section, int index) { return section + "#" + std::to_string(index); };
    OnGetFileTypeCaption = [](const std::string& ext) { return ext == ".png" ? std::string("PNG picture") : std::string(); };
    QCOMPARE(rig.engine.GetFileType("Folder", true), std::string("e_General#6"));
    QCOMPARE(rig.engine.GetFileType("a.png", false), std::string("PNG picture"));
    OnGetEngineText = nullptr;
    OnGetFileTypeCaption = nullptr;
  }
};

QTEST_MAIN(PreviewEngineTest)
#include "preview_engine_test.moc"
