// Virtual files for outside libraries: the fake-name registry, the per-open cursor with its chunked reads,
// abort and progress, the memory-file route for libraries that only open paths, and the four library
// adapters (libarchive, FFmpeg, Qt PDF, LibRaw) each reading a real found file of a fixture image and
// answering as the library does for the same bytes as a host file.
#include <QtTest>
#include <QPdfDocument>

#include <fcntl.h>
#include <unistd.h>

#include <archive.h>
#include <archive_entry.h>
#include <libraw/libraw.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "engine/carving/carving.h"
#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/tree_view.h"
#include "foundation/language.h"
#include "platform/adapters/intercept_archive.h"
#include "platform/adapters/intercept_avio.h"
#include "platform/adapters/intercept_libraw.h"
#include "platform/intercept_files.h"
#include "platform/qt/intercept_device.h"
#include "tests/support/carving_manifest.h"
#include "tests/support/drives.h"
#include "tests/support/fixtures.h"
#include "tests/support/found_files.h"
#include "tests/support/sha256.h"
#include "ui/preview/core/preview_link.h"

namespace {

// One byte over a million, so it is no multiple of the 131072-byte chunk: 1000001 = 7 * 131072 +
// 82497, and a full read ends on a short chunk.
constexpr int64_t kSize = 1000001;

// Content depends only on the offset, so any read can be checked against its position without
// storing the file; the i / 251 term shifts the 7-step pattern, so bytes taken from 256 places
// away still differ.
uint8_t ByteAt(int64_t i) { return static_cast<uint8_t>((i * 7 + i / 251) & 0xFF); }

// In-memory found files 0..9 of kSize bytes served through the accessor's events, recording every fetch.
struct MemoryFiles {
  // Guards fetchSizes, which concurrentCursorsOnThreads fills from several threads at once.
  std::mutex lock;
  // The size of each fetch, in order; tests compare it to check how a read was split into chunks.
  std::vector<int64_t> fetchSizes;
  std::function<void(int64_t start)> onFetch;  // runs before each fetch (to abort, or to fail)
  // When it returns true for a fetch's start, that fetch appends nothing and the cursor sees
  // missing data.
  std::function<bool(int64_t start)> fails;

  // Installs the events on the global PreviewLink; ResetToDefaults drops them, so init calls this
  // again after every reset.
  void Bind() {
    // Only numbers 0..9 are valid files, which is why 42 and 77 are rejected in the tests.
    PreviewLink.OnGetIsFileWrongNumber = [](int n) { return n < 0 || n > 9; };
    // File 9 is empty; every other file has kSize bytes.
    PreviewLink.OnGetFileSize = [](int n) { return n == 9 ? int64_t{0} : kSize; };
    // Captures this, so the bindings must not outlive the member; cleanup resets them after each
    // test.
    PreviewLink.OnGetFileData = [this](int, std::vector<uint8_t>& out, int64_t start, int64_t size) {
      {
        // The fetch is recorded before onFetch and fails run, so a fetch that is aborted or fails
        // still counts.
        std::lock_guard<std::mutex> g(lock);
        fetchSizes.push_back(size);
      }
      if (onFetch) onFetch(start);
      // A failing fetch leaves out unchanged.
      if (fails && fails(start)) return;
      // Clamped at kSize, so a fetch reaching past the end appends only the bytes that exist.
      for (int64_t i = start; i < std::min(kSize, start + size); ++i) out.push_back(ByteAt(i));
    };
  }
};

// Empties the registry, after which the next registered name restarts at "0".
void DeleteAll() {
  for (const TInterceptFile& f : InterceptFiles()) DeleteInterceptFile(f.FileName);
}

// Returns the fake name written by AddInterceptFile, or an empty string when the file number is
// rejected, since a rejected number leaves the name untouched.
std::string Register(int fileIndex, TOnCanAbort abort = {}, TOnChangeProgress progress = {}) {
  std::string name;
  AddInterceptFile(fileIndex, name, std::move(abort), std::move(progress));
  return name;
}

// True when every byte matches the pattern starting at offset from; an empty vector always
// matches.
bool Same(const std::vector<uint8_t>& got, int64_t from) {
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != ByteAt(from + static_cast<int64_t>(i))) return false;
  return true;
}

// ---- the libraries, each over a path (host file) or a virtual file ---------------------------------------

// Entry names of an archive, or an empty list with ok false when the listing or a data read failed.
QStringList ListArchive(const std::string& path, bool virtualFile, bool& ok) {
  QStringList names;
  archive* a = archive_read_new();
  archive_read_support_format_all(a);
  archive_read_support_filter_all(a);
  // A virtual file is opened through the intercept adapter; a host file through libarchive's own
  // filename open with 16384-byte blocks.
  int r = virtualFile ? OpenInterceptArchive(a, path) : archive_read_open_filename(a, path.c_str(), 16384);
  ok = r == ARCHIVE_OK;
  archive_entry* entry = nullptr;
  // Stops at the first header that is not ARCHIVE_OK; a failed open skips the loop because ok is
  // already false.
  while (ok && (r = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
    names << QString::fromUtf8(archive_entry_pathname(entry));
    char buf[4096];
    la_ssize_t got;
    // Entry data is read and thrown away so a failing read inside an entry's data shows up, not
    // only one in its header.
    while ((got = archive_read_data(a, buf, sizeof buf)) > 0) {
    }
    if (got < 0) ok = false;
  }
  // Only a loop ended by ARCHIVE_EOF counts as success; a failed header or open leaves ok false
  // here.
  if (r != ARCHIVE_EOF) ok = false;
  archive_read_free(a);
  return names;
}

// Duration in microseconds and packets read to the end; a negative duration on failure. `readError` is
// the status that ended the packet loop when it was not the end of the file.
int64_t ProbeDuration(const std::string& path, bool virtualFile, int& endStatus) {
  // Stays 0 only when the intercept context cannot be made, where the duration is -1.
  endStatus = 0;
  AVFormatContext* fmt = avformat_alloc_context();
  AVIOContext* io = nullptr;
  if (virtualFile) {
    // The virtual file is read through a custom AVIOContext; AVFMT_FLAG_CUSTOM_IO keeps
    // avformat_close_input from closing it, so FreeInterceptAVIO releases it afterwards.
    io = CreateInterceptAVIO(path);
    if (!io) {
      avformat_free_context(fmt);
      return -1;
    }
    fmt->pb = io;
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
  }
  int64_t duration = -1;
  // With custom I/O there is no URL to open, so null is passed.
  if (avformat_open_input(&fmt, virtualFile ? nullptr : path.c_str(), nullptr, nullptr) == 0) {
    // The duration is kept only when stream info was found, but packets are read to the end either
    // way so every byte is pulled through the reader.
    if (avformat_find_stream_info(fmt, nullptr) >= 0) duration = fmt->duration;
    AVPacket* pkt = av_packet_alloc();
    int r;
    while ((r = av_read_frame(fmt, pkt)) >= 0) av_packet_unref(pkt);
    endStatus = r;
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
  } else {
    // A failed avformat_open_input frees the context itself, but not the custom pb, so
    // FreeInterceptAVIO below still runs.
    fmt = nullptr;  // freed by the failed open
    // A failed open reads as an I/O error, never as an end of file.
    endStatus = AVERROR(EIO);
  }
  FreeInterceptAVIO(io);
  return duration;
}

// LibRaw's answer for one file: status is the first failing LibRaw code or success (-1 before any
// call), and pixelSum adds up the raw image so decoded data, not only metadata, can be compared
// between the two routes.
struct RawAnswer {
  int status = -1;
  bool streamFailed = false;
  QString make, model;
  int rawWidth = 0, rawHeight = 0;
  int64_t pixelSum = 0;
};

RawAnswer IdentifyRaw(const std::string& path, bool virtualFile) {
  RawAnswer a;
  auto raw = std::make_unique<LibRaw>();
  // Declared outside the branch so the stream stays alive until recycle below has finished with
  // it.
  std::unique_ptr<TInterceptRawStream> stream;
  if (virtualFile) {
    stream = std::make_unique<TInterceptRawStream>(path);
    a.status = raw->open_datastream(stream.get());
  } else {
    a.status = raw->open_file(path.c_str());
  }
  // unpack runs only after a successful open; the first failing status is the one kept.
  if (a.status == LIBRAW_SUCCESS) a.status = raw->unpack();
  if (a.status == LIBRAW_SUCCESS) {
    a.make = QString::fromLatin1(raw->imgdata.idata.make);
    a.model = QString::fromLatin1(raw->imgdata.idata.model);
    a.rawWidth = raw->imgdata.sizes.raw_width;
    a.rawHeight = raw->imgdata.sizes.raw_height;
    // When LibRaw leaves raw_image null, pixelSum stays 0 for both routes.
    if (const ushort* p = raw->imgdata.rawdata.raw_image)
      for (int i = 0; i < a.rawWidth * a.rawHeight; ++i) a.pixelSum += p[i];
  }
  // A read failure inside the stream may not reach LibRaw's status, so the stream's own flag is
  // recorded too.
  a.streamFailed = stream && stream->Failed();
  raw->recycle();
  return a;
}

}  // namespace

// Every slot shares one MemoryFiles; init clears its records and hooks and rebinds it, so each
// test starts from an empty registry and the in-memory files.
class VirtualFilesTest : public QObject {
  Q_OBJECT

  MemoryFiles memory;

 private slots:
  // Failing reads are expected in several tests, so FFmpeg's log is silenced.
  void initTestCase() { av_log_set_level(AV_LOG_QUIET); }

  // Records go first, then the hooks are cleared, then PreviewLink is reset and rebound; binding
  // before the reset would lose the in-memory files.
  void init() {
    DeleteAll();
    memory.fetchSizes.clear();
    memory.onFetch = nullptr;
    memory.fails = nullptr;
    PreviewLink.ResetToDefaults();
    memory.Bind();
  }

  void cleanup() {
    DeleteAll();
    PreviewLink.ResetToDefaults();
  }

  // ---- the registry ----------------------------------------------------------------------------------

  void numbersAreLargestPlusOneAndRestartWhenEmpty() {
    // Names are the largest number in use plus one, starting from "0".
    QCOMPARE(Register(0), std::string("0"));
    QCOMPARE(Register(1), std::string("1"));
    QCOMPARE(Register(2), std::string("2"));
    DeleteInterceptFile("1");
    // With 0 and 2 left, the largest is 2, so the deleted 1 is not reused.
    QCOMPARE(Register(3), std::string("3"));  // 0 and 2 remain
    QCOMPARE(InterceptFiles().size(), size_t{3});
    // The record keeps the file index and the size the accessor reported for it.
    QCOMPARE(InterceptFiles()[2].FileIndex, 3);
    QCOMPARE(InterceptFiles()[2].iSize, kSize);
    DeleteInterceptFile("7");  // no such record: nothing changes
    QCOMPARE(InterceptFiles().size(), size_t{3});
    DeleteAll();
    // An empty registry restarts at "0" whatever the file index.
    QCOMPARE(Register(4), std::string("0"));
    // A number the accessor rejects registers nothing and leaves the caller's name alone.
    std::string name = "keep";
    // 42 is outside 0..9, so the accessor rejects it.
    AddInterceptFile(42, name, {}, {});
    QCOMPARE(name, std::string("keep"));
    QCOMPARE(InterceptFiles().size(), size_t{1});
  }

  void pathsMatchByTheirFileNamePart_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("matches");
    // A path matches only when the part after its last slash, backslash or colon is exactly the
    // registered name.
    QTest::newRow("bare") << "0" << true;
    QTest::newRow("slashes") << "/a/b/0" << true;
    QTest::newRow("backslashes") << "x:\\y\\0" << true;
    QTest::newRow("drive colon") << "c:0" << true;
    QTest::newRow("extension") << "0.jpg" << false;
    QTest::newRow("leading zero") << "00" << false;
    QTest::newRow("folder named 0") << "/a/0/" << false;
    QTest::newRow("other number") << "/a/1" << false;
    QTest::newRow("empty") << "" << false;
  }
  void pathsMatchByTheirFileNamePart() {
    QFETCH(QString, path);
    QFETCH(bool, matches);
    QCOMPARE(Register(0), std::string("0"));
    QCOMPARE(TInterceptCursor::Open(path.toStdString()) != nullptr, matches);
  }

  // Progress appears to be the read's end position over the size, reported only when it beats the
  // highest value so far.
  void progressIsReportedOnlyWhenItRises() {
    std::vector<double> seen;
    const std::string name = Register(0, {}, [&](double p) { seen.push_back(p); });
    auto c = TInterceptCursor::Open(name);
    std::vector<uint8_t> buf(static_cast<size_t>(kSize));
    // Reading from the middle to the end ends at kSize, so the only report is 1.0.
    QCOMPARE(c->Seek(kSize / 2, SEEK_SET), kSize / 2);
    QCOMPARE(c->Read(buf.data(), kSize - kSize / 2), kSize - kSize / 2);
    QCOMPARE(seen, std::vector<double>{1.0});
    // The first half after the second: the fraction falls and nothing is reported.
    QCOMPARE(c->Seek(0, SEEK_SET), int64_t{0});
    // This read ends at 500000, below the 1.0 already reported, so nothing new is seen.
    QCOMPARE(c->Read(buf.data(), kSize / 2), kSize / 2);
    QCOMPARE(seen.size(), size_t{1});

    seen.clear();
    const std::string other = Register(1, {}, [&](double p) { seen.push_back(p); });
    auto d = TInterceptCursor::Open(other);
    // Two reads end at 250000 and 500000, giving the two fractions checked below.
    QCOMPARE(d->Read(buf.data(), 250000), int64_t{250000});
    QCOMPARE(d->Read(buf.data(), 250000), int64_t{250000});
    QCOMPARE(d->Read(buf.data(), 0), int64_t{0});  // no read, no report
    QCOMPARE(seen, (std::vector<double>{250000.0 / kSize, 500000.0 / kSize}));
  }

  // The abort check runs before any fetch, so the buffer stays 0xAA and the position stays at 16.
  void anAbortFailsTheNextReadAndWritesNothing() {
    std::atomic<bool> abort{false};
    const std::string name = Register(0, [&] { return abort.load(); });
    auto c = TInterceptCursor::Open(name);
    std::vector<uint8_t> buf(64, 0xAA);
    QCOMPARE(c->Read(buf.data(), 16), int64_t{16});
    abort = true;
    const size_t fetches = memory.fetchSizes.size();
    std::fill(buf.begin(), buf.end(), 0xAA);
    QCOMPARE(c->Read(buf.data(), 64), int64_t{-1});
    QVERIFY(std::all_of(buf.begin(), buf.end(), [](uint8_t b) { return b == 0xAA; }));
    QCOMPARE(memory.fetchSizes.size(), fetches);  // nothing was even fetched
    QCOMPARE(c->Tell(), int64_t{16});
  }

  // A cursor is tied to its record, not its name.
  void aDeletedFileFailsItsOpenCursorsAndCannotBeOpened() {
    const std::string name = Register(0);
    auto c = TInterceptCursor::Open(name);
    DeleteInterceptFile(name);
    uint8_t b[8];
    QCOMPARE(c->Read(b, 8), int64_t{-1});
    QVERIFY(TInterceptCursor::Open(name) == nullptr);
    // A later registration reusing the name is a different file; the old cursor stays dead.
    QCOMPARE(Register(1), name);
    QCOMPARE(c->Read(b, 8), int64_t{-1});
  }

  // ---- the cursor --------------------------------------------------------------------------------------

  void readsCrossChunkBordersInChunksOfAtMost128KiB() {
    auto c = TInterceptCursor::Open(Register(0));
    std::vector<uint8_t> buf(300000);
    QCOMPARE(c->Seek(131000, SEEK_SET), int64_t{131000});
    QCOMPARE(c->Read(buf.data(), 300000), int64_t{300000});
    QVERIFY(Same(buf, 131000));
    QCOMPARE(c->Tell(), int64_t{431000});
    QCOMPARE(memory.fetchSizes, (std::vector<int64_t>{131072, 131072, 300000 - 2 * 131072}));
  }

  void seeksFromStartCurrentAndEnd() {
    auto c = TInterceptCursor::Open(Register(0));
    std::vector<uint8_t> buf(100);
    // 22 bytes before the end is 999979, so a 100-byte read there gives only 22.
    QCOMPARE(c->Seek(-22, SEEK_END), kSize - 22);
    QCOMPARE(c->Read(buf.data(), 100), int64_t{22});
    buf.resize(22);
    QVERIFY(Same(buf, kSize - 22));
    buf.resize(100);
    QCOMPARE(c->Seek(1000, SEEK_SET), int64_t{1000});
    // 1000 back by 10 is 990; the 100-byte read leaves the cursor at 1090, which the refused seeks
    // below keep.
    QCOMPARE(c->Seek(-10, SEEK_CUR), int64_t{990});
    QCOMPARE(c->Read(buf.data(), 100), int64_t{100});
    QVERIFY(Same(buf, 990));
    // Before the start and unknown methods are refused; the position stays.
    QCOMPARE(c->Seek(-1, SEEK_SET), int64_t{-1});
    QCOMPARE(c->Seek(-2000, SEEK_CUR), int64_t{-1});
    // 7 is none of SEEK_SET, SEEK_CUR or SEEK_END.
    QCOMPARE(c->Seek(0, 7), int64_t{-1});
    QCOMPARE(c->Tell(), int64_t{1090});
    QCOMPARE(c->Size(), kSize);
  }

  void emptyReadsAndReadsAtOrPastTheEndGiveNothing() {
    auto c = TInterceptCursor::Open(Register(0));
    std::vector<uint8_t> buf(10, 0xAA);
    // A zero-length read fetches nothing and does not move.
    QCOMPARE(c->Read(buf.data(), 0), int64_t{0});
    QCOMPARE(c->Tell(), int64_t{0});
    QVERIFY(memory.fetchSizes.empty());
    QCOMPARE(c->Seek(0, SEEK_END), kSize);
    QCOMPARE(c->Read(buf.data(), 10), int64_t{0});
    // Past the end a read is an end of file, not bytes from where the last read stopped.
    QCOMPARE(c->Seek(5000, SEEK_END), kSize + 5000);
    QCOMPARE(c->Read(buf.data(), 10), int64_t{0});
    QVERIFY(std::all_of(buf.begin(), buf.end(), [](uint8_t b) { return b == 0xAA; }));
    QVERIFY(memory.fetchSizes.empty());
    // An empty found file opens and ends at once.
    auto e = TInterceptCursor::Open(Register(9));
    QCOMPARE(e->Size(), int64_t{0});
    QCOMPARE(e->Read(buf.data(), 10), int64_t{0});
  }

  void twoOpensOfOneNameHaveTheirOwnPositions() {
    const std::string name = Register(0);
    auto a = TInterceptCursor::Open(name);
    // "/tmp/0" matches by its last part, so this is a second cursor on the same record.
    auto b = TInterceptCursor::Open("/tmp/" + name);
    std::vector<uint8_t> x(1000), y(1000);
    QCOMPARE(a->Seek(500000, SEEK_SET), int64_t{500000});
    QCOMPARE(b->Read(y.data(), 1000), int64_t{1000});
    QCOMPARE(a->Read(x.data(), 1000), int64_t{1000});
    QVERIFY(Same(x, 500000));
    QVERIFY(Same(y, 0));
    // After a is closed, b goes on from 1000, where its own read left it.
    a.reset();  // closing one leaves the other working
    QCOMPARE(b->Read(y.data(), 1000), int64_t{1000});
    QVERIFY(Same(y, 1000));
  }

  void concurrentCursorsOnThreads() {
    const std::string n0 = Register(0), n1 = Register(1);
    std::atomic<int> bad{0};
    // Reads the whole file in steps, checking that the pieces are contiguous and add up to kSize;
    // failures go into an atomic counter checked once on the main thread.
    auto work = [&](const std::string& name, int64_t step) {
      auto c = TInterceptCursor::Open(name);
      std::vector<uint8_t> buf(static_cast<size_t>(step));
      int64_t at = 0;
      for (;;) {
        const int64_t got = c->Read(buf.data(), step);
        if (got < 0) ++bad;
        if (got <= 0) break;
        buf.resize(static_cast<size_t>(got));
        if (!Same(buf, at)) ++bad;
        buf.resize(static_cast<size_t>(step));
        at += got;
      }
      if (at != kSize) ++bad;
    };
    std::vector<std::thread> threads;
    // Steps are 7000, 67000, 127000 and 187000; the last is larger than one chunk, so its reads
    // span several fetches; odd threads use file 1.
    for (int i = 0; i < 4; ++i) threads.emplace_back(work, i % 2 ? n1 : n0, 7000 + 60000 * i);
    for (auto& t : threads) t.join();
    QCOMPARE(bad.load(), 0);
  }

  void anAbortMidReadFailsTheRead() {
    std::atomic<bool> abort{false};
    auto c = TInterceptCursor::Open(Register(0, [&] { return abort.load(); }));
    // The abort turns on during the first fetch; the check before the second fetch fails the whole
    // 400000-byte read, returning -1 rather than the bytes already fetched.
    memory.onFetch = [&](int64_t) { abort = true; };  // set while the first chunk is fetched
    std::vector<uint8_t> buf(400000);
    QCOMPARE(c->Read(buf.data(), 400000), int64_t{-1});
    QCOMPARE(memory.fetchSizes.size(), size_t{1});
  }

  void aReadFailureIsAnErrorNotAnEndOfFile() {
    auto c = TInterceptCursor::Open(Register(0));
    // Fetches starting at 200000 or later fail.
    memory.fails = [](int64_t start) { return start >= 200000; };
    std::vector<uint8_t> buf(300000);
    // What could be read comes first; the read after it fails where the data is missing.
    QCOMPARE(c->Read(buf.data(), 300000), int64_t{2 * 131072});
    // The next read starts at 262144, its fetch fails, and it returns -1 without moving.
    QCOMPARE(c->Read(buf.data(), 100), int64_t{-1});
    QCOMPARE(c->Tell(), int64_t{2 * 131072});
  }

  // ---- Qt device and memory file -----------------------------------------------------------------------

  void theQtDeviceReadsSeeksAndIsFreedWithItsRecord() {
    // Starts at -5 to show the call writes the registered number, here 0 as the first record.
    int number = -5;
    TInterceptDevice* dev = CreateInterceptStream(0, number);
    QVERIFY(dev);
    QCOMPARE(number, 0);
    QVERIFY(dev->isOpen());
    QVERIFY(!dev->isSequential());
    QCOMPARE(dev->size(), kSize);
    // 22 bytes before the end, so a 100-byte read gives 22 and reaches the end.
    QVERIFY(dev->seek(kSize - 22));
    const QByteArray tail = dev->read(100);
    QCOMPARE(tail.size(), 22);
    QCOMPARE(static_cast<uint8_t>(tail[0]), ByteAt(kSize - 22));
    QVERIFY(dev->atEnd());
    QVERIFY(dev->seek(0));
    const QByteArray all = dev->readAll();
    QCOMPARE(all.size(), static_cast<qsizetype>(kSize));
    QVERIFY(Same(std::vector<uint8_t>(all.begin(), all.end()), 0));
    // Freeing the device nulls the caller's pointer and removes its record.
    FreeInterceptStream(dev, number);
    QVERIFY(dev == nullptr);
    QVERIFY(InterceptFiles().empty());
    // A file number the accessor rejects gives no device and no record.
    QVERIFY(CreateInterceptStream(77, number) == nullptr);
    QCOMPARE(number, -1);
    QVERIFY(InterceptFiles().empty());
  }

  void theMemoryFileHoldsTheBytesSealedAndRespectsTheLimit() {
    const std::string name = Register(0);
    // A limit one byte below the file's size refuses the memory file.
    QCOMPARE(CreateInterceptMemfd(name, kSize - 1), -1);
    const int fd = CreateInterceptMemfd(name, kSize);
    QVERIFY(fd >= 0);
    // MemfdPath gives a path to the descriptor that code opening files by name can read.
    std::ifstream in(MemfdPath(fd), std::ios::binary);
    std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QCOMPARE(static_cast<int64_t>(got.size()), kSize);
    QVERIFY(Same(got, 0));
    QVERIFY(write(fd, "x", 1) < 0);        // sealed against writes
    QVERIFY(ftruncate(fd, 10) != 0);       // and against resizing
    close(fd);
    // A read failure gives no memory file at all.
    memory.fails = [](int64_t start) { return start >= 500000; };
    QCOMPARE(CreateInterceptMemfd(name, kSize), -1);
  }

  // ---- the libraries over found files ------------------------------------------------------------------

  void librariesReadFoundFilesAsTheyReadHostFiles() {
    // The found files here are read by the engine's defaults, not by MemoryFiles, because Carve
    // resets PreviewLink.
    Carve();
    const int zip = Found(".zip"), wav = Found(".wav"), pdf = Found(".pdf");
    QVERIFY(zip >= 0 && wav >= 0 && pdf >= 0);

    // libarchive
    bool okHost = false, okVirtual = false;
    const QStringList hostEntries = ListArchive(HostCopy(zip, "archive.zip"), false, okHost);
    std::string name = Register(zip);
    // The "/found/" prefix is ignored because only the last part of the path is matched.
    const QStringList entries = ListArchive("/found/" + name, true, okVirtual);
    QVERIFY(okHost && okVirtual);
    QVERIFY(!entries.isEmpty());
    QCOMPARE(entries, hostEntries);

    // FFmpeg
    int endHost = 0, endVirtual = 0;
    const int64_t hostDuration = ProbeDuration(HostCopy(wav, "sound.wav"), false, endHost);
    name = Register(wav);
    const int64_t duration = ProbeDuration(name, true, endVirtual);
    QVERIFY(hostDuration > 0);
    QCOMPARE(duration, hostDuration);
    // The virtual read must end on a clean end of file, not on a read error.
    QCOMPARE(endVirtual, AVERROR_EOF);

    // Qt PDF
    QPdfDocument hostDoc;
    QCOMPARE(hostDoc.load(QString::fromStdString(HostCopy(pdf, "doc.pdf"))), QPdfDocument::Error::None);
    int number = -1;
    // The device also registers a record, released by FreeInterceptStream below.
    TInterceptDevice* dev = CreateInterceptStream(pdf, number);
    QVERIFY(dev);
    {
      QPdfDocument doc;
      // The load is polled with QTRY_COMPARE until the status becomes Ready.
      doc.load(dev);
      QTRY_COMPARE(doc.status(), QPdfDocument::Status::Ready);
      QVERIFY(doc.pageCount() > 0);
      QCOMPARE(doc.pageCount(), hostDoc.pageCount());
      QCOMPARE(doc.pagePointSize(0), hostDoc.pagePointSize(0));
    }
    FreeInterceptStream(dev, number);
  }

  void libRawIdentifiesAFoundDng() {
    // Clears the engine's state, so this file index is counted from an empty list.
    const int dng = FoundOnFatImage("vfiles/vfiles.img", "photo.dng");
    QVERIFY(dng >= 0);
    const std::string host = HostCopy(dng, "photo.dng");
    // Checks the host copy against the fixture's digest, so a mismatch below comes from the
    // virtual route, not from the found bytes.
    QCOMPARE(Sha256File(host), Oracle("vfiles/photo.dng.sha256"));
    const RawAnswer onHost = IdentifyRaw(host, false);
    const RawAnswer onVirtual = IdentifyRaw(Register(dng), true);
    QCOMPARE(onHost.status, LIBRAW_SUCCESS);
    QCOMPARE(onVirtual.status, LIBRAW_SUCCESS);
    QVERIFY(!onVirtual.streamFailed);
    QCOMPARE(onVirtual.make + " " + onVirtual.model, onHost.make + " " + onHost.model);
    QCOMPARE(onVirtual.rawWidth, onHost.rawWidth);
    QCOMPARE(onVirtual.rawHeight, onHost.rawHeight);
    QCOMPARE(onVirtual.pixelSum, onHost.pixelSum);
    // raw-identify's own answer for the file the fixture script made.
    const QString oracle = QString::fromStdString(Oracle("vfiles/photo.dng.identify"));
    QVERIFY(oracle.contains("Camera: " + onVirtual.make + " " + onVirtual.model));
    QVERIFY(oracle.contains(QString("Image size:    %1 x %2").arg(onVirtual.rawWidth).arg(onVirtual.rawHeight)));
  }

  // Reads that fail from the middle of each file on end every library's call with an error.
  void readsFailingHalfwayEndEachLibraryWithAnError() {
    // keep is true below so the carved files stay in the list next to the FAT image's file.
    Carve();
    const int zip = Found(".zip"), wav = Found(".wav"), pdf = Found(".pdf");
    const int dng = FoundOnFatImage("vfiles/vfiles.img", "photo.dng", /*keep=*/true);
    QVERIFY(zip >= 0 && wav >= 0 && pdf >= 0 && dng >= 0);
    // Wraps the default reads used after Carve; a read from half the file on gets nothing.
    FailFromHalf();

    // Starts true so the false checked below must come from ListArchive.
    bool ok = true;
    ListArchive(Register(zip), true, ok);
    QVERIFY(!ok);

    int end = 0;
    ProbeDuration(Register(wav), true, end);
    QVERIFY(end < 0);
    // The packet loop must end on a read error, not on a normal end.
    QVERIFY(end != AVERROR_EOF);

    int number = -1;
    TInterceptDevice* dev = CreateInterceptStream(pdf, number);
    QVERIFY(dev);
    {
      QPdfDocument doc;
      doc.load(dev);
      // Waits until loading is over either way, then requires the error.
      QTRY_VERIFY(doc.status() == QPdfDocument::Status::Error || doc.status() == QPdfDocument::Status::Ready);
      QCOMPARE(doc.status(), QPdfDocument::Status::Error);
    }
    FreeInterceptStream(dev, number);

    const RawAnswer raw = IdentifyRaw(Register(dng), true);
    // LibRaw may not surface the failure in its status; the stream's flag counts instead.
    QVERIFY(raw.status != LIBRAW_SUCCESS || raw.streamFailed);
  }

  // Two libraries on their own threads, each reading its own virtual file, over and over.
  void twoLibrariesReadTwoVirtualFilesAtOnce() {
    Carve();
    const int zip = Found(".zip"), wav = Found(".wav");
    QVERIFY(zip >= 0 && wav >= 0);
    bool okHost = false;
    // The expected answers come from host copies before the two threads start.
    const QStringList expected = ListArchive(HostCopy(zip, "archive.zip"), false, okHost);
    int endHost = 0;
    const int64_t expectedDuration = ProbeDuration(HostCopy(wav, "sound.wav"), false, endHost);
    const std::string zipName = Register(zip), wavName = Register(wav);
    std::atomic<int> bad{0};
    std::thread archiveThread([&] {
      for (int i = 0; i < 15; ++i) {
        bool ok = false;
        // Each of the 15 passes must list the same entries and end without a read error.
        if (ListArchive(zipName, true, ok) != expected || !ok) ++bad;
      }
    });
    std::thread mediaThread([&] {
      for (int i = 0; i < 15; ++i) {
        int end = 0;
        // Each pass must give the host's duration and end on a clean end of file.
        if (ProbeDuration(wavName, true, end) != expectedDuration || end != AVERROR_EOF) ++bad;
      }
    });
    archiveThread.join();
    mediaThread.join();
    QCOMPARE(bad.load(), 0);
  }

 private:
  // The tree view the engine is reset with before each analysis.
  TMemoryTreeView tree;

  // carving.img analysed deeply: the carved files join the file list, read by the accessor's defaults.
  void Carve() {
    // Drops the MemoryFiles bindings so the carved files are read through the accessor's defaults.
    PreviewLink.ResetToDefaults();
    QVERIFY(LoadLanguageFileFrom(std::string(KESTROVA_SOURCE_DIR) + "/resources/Language", "English"));
    testsupport::ResetEngineForAnalysis(tree);
    const std::string image = testsupport::FixtureImage("carving/carving.img");
    QVERIFY(!image.empty());
    const int disk = Mount(Drives, image, false);
    QVERIFY(disk >= 0);
    TTreeNode group = Folders.AddMountedPartitions();
    Folders.AddParent(Drives.List[static_cast<size_t>(disk)].Caption, disk, fcRootDir, -1, group);
    // Analysis is allowed only for the span of the deep analysis.
    CanAnalyse = true;
    DeepAnalyseDrive(disk);
    CanAnalyse = false;
  }

  // The one carved file with that extension whose bytes are the planted file's.
  int Found(const std::string& ext) {
    // Skips folders, files not found by deep analysis and names without the extension, then hashes
    // the first manifest size bytes of each candidate, since a carved file can run past the
    // planted file's end; the first match wins, -1 when none.
    const testsupport::CarvingManifest manifest = testsupport::ReadCarvingManifest();
    for (size_t i = 0; i < Files.List.size(); ++i) {
      const TFileInfo& f = Files.List[i].FileInfo;
      if (f.blnFolder || !f.aDeepAnalyse || f.strName.size() < ext.size() ||
          f.strName.compare(f.strName.size() - ext.size(), ext.size(), ext) != 0)
        continue;
      const std::string data = testsupport::ReadFoundFile(Files.List[i]);
      for (const auto& p : manifest.files)
        if (p.ext == ext && data.size() >= static_cast<size_t>(p.size) &&
            testsupport::Sha256Hex(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()),
                                                            static_cast<size_t>(p.size))) == p.sha256)
          return static_cast<int>(i);
    }
    return -1;
  }

  // A file of a FAT image's root folder, by name; `keep` adds the image beside what is mounted.
  int FoundOnFatImage(const std::string& fixture, const std::string& fileName, bool keep = false) {
    // Without keep, the global file, folder and drive lists are emptied, so the image becomes the
    // only mounted drive.
    if (!keep) {
      PreviewLink.ResetToDefaults();
      Files = TFiles{};
      Folders = TFolders{};
      Drives.List.clear();
    }
    const int drive = Mount(Drives, testsupport::FixtureImage(fixture), false);
    if (drive < 0) return -1;
    CanAnalyse = true;
    AnalyseDrive(drive);
    CanAnalyse = false;
    for (size_t i = 0; i < Files.List.size(); ++i) {
      const TFileInfo& f = Files.List[i].FileInfo;
      // Matches on the drive number and the exact name; the first such file is returned.
      if (f.aDriveNumber == drive && !f.blnFolder && f.strName == fileName) return static_cast<int>(i);
    }
    return -1;
  }

  // The found file's bytes as a host file, for the library's own answer.
  std::string HostCopy(int fileIndex, const std::string& name) {
    // Each name gets its own temporary folder.
    const std::string path = testsupport::TempDir("host-" + name) + "/" + name;
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << testsupport::ReadFoundFile(Files.List[static_cast<size_t>(fileIndex)]);
    return path;
  }

  std::string Sha256File(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return testsupport::Sha256Hex(std::span<const uint8_t>(b));
  }

  std::string Oracle(const std::string& relative) {
    std::ifstream in(testsupport::FixtureSource(relative));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  // The accessor's default reads, refused from the middle of each file on.
  void FailFromHalf() {
    // Copies whatever OnGetFileData is bound at the call, the defaults after Carve.
    auto defaults = PreviewLink.OnGetFileData;
    // A request starting at or past half gets nothing; one crossing half is cut there: for a
    // 1000-byte file, start 400 and size 200 fetch only 100 bytes.
    PreviewLink.OnGetFileData = [defaults](int n, std::vector<uint8_t>& out, int64_t start, int64_t size) {
      const int64_t half = PreviewLink.GetFileSize(n) / 2;
      if (start >= half) return;
      defaults(n, out, start, std::min(size, half - start));
    };
  }
};

QTEST_MAIN(VirtualFilesTest)
#include "virtual_files_test.moc"
