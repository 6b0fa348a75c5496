// The preview engine's window half with real timers and a real event loop: a request runs from the 10 ms
// timer, a slow fetch is reported by the 400 ms progress timer, and a storm of requests from a timer while a
// slow scripted file is fetched ends in one shown preview of the newest, with the sanitizers watching.
#include <QKeyEvent>
#include <QtTest>

#include <chrono>
#include <thread>

#include "engine/core/hooks.h"
#include "foundation/settings.h"
#include "tests/ui/preview/fake_preview.h"
#include "ui/preview/preview_main.h"

using previewtest::FakeFiles;

class PreviewMainTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    Settings.Preview.Hex = true;
    PumpEventsHook = [] { QCoreApplication::processEvents(); };
  }
  void cleanup() { PumpEventsHook = nullptr; }

  void aRequestRunsFromTheTimer() {
    FakeFiles files;
    const int n = files.Add("a.png", 1000);
    TfrPreview_main frame(nullptr, &files.link);
    std::vector<int> finished;
    std::vector<TPreviewType> types;
    frame.Engine().OnPreviewFinish = [&](int i) { finished.push_back(i); };
    frame.Engine().OnTypeChanged = [&](TPreviewType t) { types.push_back(t); };
    frame.PreviewFile(n, false);
    QVERIFY(frame.RequestTimer().isActive());
    QCOMPARE(frame.RequestTimer().interval(), 10);
    QVERIFY(finished.empty());  // nothing runs inside the request itself
    QTRY_COMPARE(finished, std::vector<int>{n});
    QCOMPARE(types, std::vector<TPreviewType>{TPreviewType::ptHex});
    QVERIFY(!frame.RequestTimer().isActive());
    QVERIFY(!frame.ProgressTimer().isActive());
    QVERIFY(frame.Engine().Viewer(TPreviewFrame::pfHex).IsVisible());
  }

  // A fetch slower than 400 ms: the progress timer reports a slow run and its progress.
  void aSlowRunShowsProgress() {
    FakeFiles files;
    const int n = files.Add("slow.png", 8 * 131072);
    files.onRead = [] { std::this_thread::sleep_for(std::chrono::milliseconds(70)); };
    TfrPreview_main frame(nullptr, &files.link);
    std::vector<bool> status;
    std::vector<double> progress;
    bool finished = false;
    frame.Engine().OnStatusChanged = [&](bool ended) { status.push_back(ended); };
    frame.Engine().OnProgressChanged = [&](double p) { progress.push_back(p); };
    frame.Engine().OnPreviewFinish = [&](int) { finished = true; };
    frame.PreviewFile(n, false);
    QTRY_VERIFY_WITH_TIMEOUT(finished, 10000);
    QCOMPARE(status, (std::vector<bool>{false, true}));
    QVERIFY(progress.size() >= 3);
    QCOMPARE(progress.front(), 0.0);
    QCOMPARE(progress.back(), 1.0);
    QVERIFY(std::is_sorted(progress.begin(), progress.end()));
  }

  // Requests every few milliseconds from a timer while each fetch is slow: every run ends, the last one
  // shows the newest request, and nothing stays in the buffers.
  void aRequestStormWhileASlowFileIsFetched() {
    FakeFiles files;
    for (int i = 0; i < 8; ++i) files.Add("f" + std::to_string(i) + ".png", 6 * 131072);
    files.onRead = [] { std::this_thread::sleep_for(std::chrono::milliseconds(3)); };
    TfrPreview_main frame(nullptr, &files.link);
    int starts = 0, finishes = 0, last = -2;
    frame.Engine().OnPreviewStart = [&](int) { ++starts; };
    frame.Engine().OnPreviewFinish = [&](int i) {
      ++finishes;
      last = i;
    };
    QTimer storm;
    int sent = 0, newest = -1;
    storm.setInterval(2);
    connect(&storm, &QTimer::timeout, this, [&] {
      newest = sent % 8;
      if (sent % 17 == 16) frame.ClearPreview();
      frame.PreviewFile(newest, sent % 2 == 1);
      if (++sent == 150) storm.stop();
    });
    storm.start();
    QTRY_VERIFY_WITH_TIMEOUT(sent == 150 && !frame.RequestTimer().isActive() && !frame.Engine().IsPrepearing(), 30000);
    QCOMPARE(last, newest);
    QVERIFY(starts >= 1);
    QVERIFY(finishes >= starts);
    QVERIFY(frame.Engine().PreviewedFile().Data.empty());
    QVERIFY(frame.Engine().Viewer(TPreviewFrame::pfHex).IsVisible());
    QVERIFY(!frame.ProgressTimer().isActive());
  }

  // The viewers not built yet decline without reading: a large file without an extension (the mail table's
  // first row, 512 MiB limit), an archive, a disk image and a document are read only as far as the text
  // viewer's content sample before the hex view shows them.
  void standInsReadNothing() {
    FakeFiles files;
    TfrPreview_main frame(nullptr, &files.link);
    frame.Engine().Pump = [] {};
    for (const char* name : {"noextension", "archive.zip", "disk.vmdk", "letter.doc"}) {
      const int n = files.Add(name, 300LL * 1024 * 1024);
      frame.PreviewFile(n, false);
      frame.Engine().RequestTimerTick();
      QVERIFY2(frame.Engine().Viewer(TPreviewFrame::pfHex).IsVisible(), name);
      QVERIFY2(frame.Engine().RunFetched() <= 8192, name);
    }
  }

  void keyCodes() {
    const std::pair<int, int> kCodes[] = {{Qt::Key_Backspace, 8}, {Qt::Key_Return, 13}, {Qt::Key_Enter, 13},
                                          {Qt::Key_A, 65},        {Qt::Key_Z, 90},      {Qt::Key_5, 53},
                                          {Qt::Key_F1, -1}};
    for (const auto& [qt, vk] : kCodes) QCOMPARE(PreviewVirtualKey(qt), vk);
    // Nothing is focused in an empty preview: the key goes on to the main window.
    FakeFiles files;
    TfrPreview_main frame(nullptr, &files.link);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QVERIFY(!frame.AppMessage(enter));
  }
};

QTEST_MAIN(PreviewMainTest)
#include "preview_main_test.moc"
