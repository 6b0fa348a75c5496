// The preview engine's runs driven by arbitrary scripts: scripted found files (names from disk, absurd
// sizes, reads that fail part-way) and a stream of requests, timer ticks, clears, fetches and keys, many of
// them arriving from inside the message pump of a running fetch. Whatever the script, every run ends, no
// buffer holds more than was asked or more than the size limit allows, and nothing is left after the runs.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/settings.h"
#include "ui/preview/core/preview_engine.h"
#include "ui/preview/core/preview_link.h"

namespace {

class Script {
 public:
  Script(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Done() const { return pos_ >= size_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint32_t U24() { return Byte() | (uint32_t{Byte()} << 8) | (uint32_t{Byte()} << 16); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

struct File {
  std::string Name;
  int64_t Size = 0;
  int64_t FailFrom = -1;
};

const char* const kNames[] = {"a.jpg", "b.CR2", "c.mp3", "d.avi", "e.doc", "f.xlsx", "g.pdf", "h.htm", "i.tar.gz",
                              "j.exe", "README", "dot.", "k.vcf", "l.rtf", "m.xml", "n.bin", "o.eml", "p.txt"};

// A viewer that fetches what the script says and accepts when it says so.
class ScriptedViewer : public TPreviewViewer {
 public:
  ScriptedViewer(TPreviewEngine& e, Script& s) : e_(e), s_(s) {}
  bool PreviewFile(const std::string& name, bool) override { return Run(name); }
  bool PreviewRTF(const std::string& name) override { return Run(name); }
  bool IsFocused() const override { return true; }

 private:
  bool Run(const std::string& name) {
    const uint8_t how = s_.Byte();
    if (how & 1) {
      const int64_t start = (how & 2) ? s_.U24() : 0;
      const int64_t size = (how & 4) ? s_.U24() : 0;
      const bool ok = e_.PrefillPreviewedFile(start, size, false);
      const TPreviewedFile& f = e_.PreviewedFile();
      const int64_t limit = PreviewSizeLimit(PreviewExtension(name));
      const int64_t have = static_cast<int64_t>(f.Data.size());
      if (size > 0 && have > size) __builtin_trap();
      if (limit > 0 && have > limit) __builtin_trap();
      if (f.Truncated && have != 0) __builtin_trap();
      if (!ok && have != 0) __builtin_trap();
    }
    return (how & 0xF0) == 0xF0;
  }
  TPreviewEngine& e_;
  Script& s_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Script s(data, size);
  std::vector<File> files(1 + s.Byte() % 4);
  for (File& f : files) {
    f.Name = kNames[s.Byte() % (sizeof(kNames) / sizeof(kNames[0]))];
    const uint8_t kind = s.Byte();
    // Mostly small files; sometimes sizes far beyond the limits or beyond anything a disk holds.
    f.Size = kind < 200 ? s.U24() % 600000 : kind < 250 ? (int64_t{1} << (kind % 40)) + s.Byte() : INT64_MAX - s.Byte();
    if (s.Byte() & 1) f.FailFrom = s.U24() % 600000;
    // A disk ends somewhere: past 1 MiB nothing more can be read of any file.
    if (f.FailFrom < 0 || f.FailFrom > (1 << 20)) f.FailFrom = 1 << 20;
  }

  TPreviewLink link;
  link.OnGetIsFileWrongNumber = [&](int n) { return n < 0 || static_cast<size_t>(n) >= files.size(); };
  link.OnGetFileName = [&](int n) { return files[static_cast<size_t>(n)].Name; };
  link.OnGetFileSize = [&](int n) { return files[static_cast<size_t>(n)].Size; };
  link.OnGetFileIconIndex = [&](int n) { return n % 2 ? 3 : -1; };
  TPreviewEngine engine(&link);
  int depth = 0;
  auto step = [&] {
    if (depth > 3 || s.Done()) return;
    ++depth;
    const uint8_t op = s.Byte();
    switch (op % 9) {
      case 0: engine.PreviewFile(static_cast<int>(s.Byte() % 6) - 1, op & 0x10); break;
      case 1: engine.RequestTimerTick(); break;
      case 2: engine.ProgressTimerTick(); break;
      case 3: engine.ClearPreview(); break;
      case 4: engine.PrefillPreviewedFile(s.U24(), s.U24(), true); break;
      case 5: engine.PrefillThumbnailFile(0, s.U24(), false); break;
      case 6: {
        TPreviewKey key{(op & 0x10) != 0, s.Byte()};
        bool handled = false;
        engine.AppMessage(key, handled);
        break;
      }
      case 7: engine.AbortThumbnail(); break;
      default: Settings.Preview.Hex = !Settings.Preview.Hex; break;
    }
    --depth;
  };
  link.OnGetFileData = [&](int n, std::vector<uint8_t>& r, int64_t start, int64_t count) {
    r.clear();
    const File& f = files[static_cast<size_t>(n)];
    if (count > 262144) count = 262144;  // a reader hands out what it has, not what it is asked
    int64_t end = start + count < f.Size ? start + count : f.Size;
    if (f.FailFrom >= 0 && end > f.FailFrom) end = f.FailFrom;
    for (int64_t i = start; i < end; ++i) r.push_back(static_cast<uint8_t>(i));
  };
  engine.Pump = step;
  std::vector<std::unique_ptr<ScriptedViewer>> viewers;
  for (int i = 0; i < kPreviewFrameCount; ++i) {
    viewers.push_back(std::make_unique<ScriptedViewer>(engine, s));
    engine.SetViewer(static_cast<TPreviewFrame>(i), viewers.back().get());
  }
  Settings.Preview.Hex = true;

  for (int i = 0; i < 64 && !s.Done(); ++i) step();
  for (int i = 0; i < 100 && engine.RequestTimerOn(); ++i) {
    s = Script(nullptr, 0);  // the script is spent: the last requests run undisturbed
    engine.RequestTimerTick();
  }
  if (engine.IsPrepearing() || engine.RequestTimerOn() || engine.ProgressTimerOn()) __builtin_trap();
  if (!engine.PreviewedFile().Data.empty()) __builtin_trap();
  return 0;
}
