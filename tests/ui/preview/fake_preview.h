#pragma once
// Scripted found files and recording viewers for the preview engine's tests.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/preview/core/preview_engine.h"
#include "ui/preview/core/preview_link.h"

namespace previewtest {

// Byte `offset` of every scripted file.
inline uint8_t ByteAt(int64_t offset) { return static_cast<uint8_t>((offset * 7 + offset / 251) & 0xFF); }

struct FakeFile {
  std::string Name;
  int64_t Size = 0;
  int64_t FailFrom = -1;   // reads at or past this offset come back empty
  int IconIndex = 5;
};

// An accessor over scripted files; numbers index `files`.
struct FakeFiles {
  std::vector<FakeFile> files;
  TPreviewLink link;
  std::vector<std::pair<int64_t, int64_t>> reads;  // (start, size) of every data read
  std::function<void()> onRead;                    // runs inside every data read (a slow disk, a storm)

  FakeFiles() {
    auto valid = [this](int n) { return n >= 0 && static_cast<size_t>(n) < files.size(); };
    link.OnGetIsFileWrongNumber = [valid](int n) { return !valid(n); };
    link.OnGetFileName = [this, valid](int n) { return valid(n) ? files[static_cast<size_t>(n)].Name : std::string(); };
    link.OnGetFileSize = [this, valid](int n) { return valid(n) ? files[static_cast<size_t>(n)].Size : int64_t{0}; };
    link.OnGetFileIconIndex = [this, valid](int n) { return valid(n) ? files[static_cast<size_t>(n)].IconIndex : -1; };
    link.OnGetFirstClusters = [](int) { return false; };
    link.OnGetFileData = [this, valid](int n, std::vector<uint8_t>& r, int64_t start, int64_t size) {
      r.clear();
      reads.emplace_back(start, size);
      if (onRead) onRead();
      if (!valid(n)) return;
      const FakeFile& f = files[static_cast<size_t>(n)];
      int64_t end = std::min(start + size, f.Size);
      if (f.FailFrom >= 0) end = std::min(end, f.FailFrom);
      for (int64_t i = start; i < end; ++i) r.push_back(ByteAt(i));
    };
  }
  int Add(const std::string& name, int64_t size) {
    files.push_back({name, size});
    return static_cast<int>(files.size()) - 1;
  }
};

// A viewer that logs its calls, optionally fetches the whole file first (as most viewers do), and accepts
// when told to.
class RecordingViewer : public TPreviewViewer {
 public:
  RecordingViewer(TPreviewEngine& engine, std::vector<std::string>& log, std::string tag)
      : engine_(engine), log_(log), tag_(std::move(tag)) {}
  bool Accept = false;
  bool Fetch = true;
  bool Focused = false;
  bool Playing = false;
  std::function<void()> During;     // runs inside the preview call, after the fetch
  std::vector<int64_t> SeenSizes;   // the buffer's size each time the viewer looked at it
  std::vector<bool> FetchResults;
  std::vector<int> Keys;
  int Clears = 0;

  bool PreviewFile(const std::string& name, bool isRaw) override {
    log_.push_back(tag_ + (isRaw ? "(raw)" : "") + ":" + name);
    return Run();
  }
  bool PreviewRTF(const std::string& name) override {
    log_.push_back(tag_ + "-rtf:" + name);
    return Run();
  }
  void ClearPreview() override { ++Clears; }
  bool IsFocused() const override { return Focused; }
  bool VideoPanelFocused() const override { return Focused; }
  void AppMessage(TPreviewKey& key, bool&) override { Keys.push_back(key.VirtualKey); }
  bool IsPlaying() const override { return Playing; }
  void StopPlayer() override {
    log_.push_back(tag_ + ":stop");
    Playing = false;
  }

 private:
  bool Run() {
    if (Fetch) {
      FetchResults.push_back(engine_.PrefillPreviewedFile(0, 0, false));
      SeenSizes.push_back(static_cast<int64_t>(engine_.PreviewedFile().Data.size()));
    }
    if (During) During();
    return Accept;
  }
  TPreviewEngine& engine_;
  std::vector<std::string>& log_;
  std::string tag_;
};

// Every frame a recording viewer tagged with its kind.
struct RecordingViewers {
  std::vector<std::string> log;
  std::vector<std::unique_ptr<RecordingViewer>> v;
  explicit RecordingViewers(TPreviewEngine& engine) {
    static const char* const kTags[kPreviewFrameCount] = {"icon", "image", "multimedia", "document", "spreadsheet",
                                                          "pdf",  "html",  "archive",    "exe",      "mail",
                                                          "contact", "text", "hex"};
    for (int i = 0; i < kPreviewFrameCount; ++i) {
      v.push_back(std::make_unique<RecordingViewer>(engine, log, kTags[i]));
      engine.SetViewer(static_cast<TPreviewFrame>(i), v.back().get());
    }
  }
  RecordingViewer& operator[](TPreviewFrame f) { return *v[static_cast<size_t>(f)]; }
  // The frame shown now, -1 none.
  int Shown() const {
    int shown = -1;
    for (int i = 0; i < kPreviewFrameCount; ++i)
      if (v[static_cast<size_t>(i)]->IsVisible()) shown = shown == -1 ? i : -2;
    return shown;
  }
};

}  // namespace previewtest
