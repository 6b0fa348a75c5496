#pragma once
// The viewer frames as the preview engine sees them. Every viewer implements the calls its kind has; the
// others keep their defaults (decline, nothing, 0). A preview call returns true when the viewer accepted
// the file and shows it, false to pass the file on. Viewers fetch the file through the engine's
// PrefillPreviewedFile, poll its CanPreviewAbort, and take what they need of the bytes during the call:
// the engine empties its buffer when the run ends.
#include <string>

// A key-down message as the application's keyboard filter sees it (virtual-key codes: 8 Backspace,
// 13 Return and Enter, 65 the letter A).
struct TPreviewKey {
  bool KeyDown = true;
  int VirtualKey = 0;
};

class TPreviewViewer {
 public:
  virtual ~TPreviewViewer() = default;

  // Frame visibility: the engine shows one frame at a time.
  virtual void SetVisible(bool visible) { visible_ = visible; }
  virtual bool IsVisible() const { return visible_; }

  // Preview calls: the icon, PDF and HTML viewers ignore the name; the image viewer is told whether the
  // extension is a camera RAW one; the text viewer has two routes.
  virtual bool PreviewFile(const std::string& fileName, bool isRaw) {
    (void)fileName, (void)isRaw;
    return false;
  }
  virtual bool PreviewRTF(const std::string& fileName) {
    (void)fileName;
    return false;
  }

  virtual void ClearPreview() {}
  virtual void SetFocusToShowed() {}
  virtual bool IsFocused() const { return false; }
  virtual void AppMessage(TPreviewKey& key, bool& handled) { (void)key, (void)handled; }

  // Multimedia: the player runs beside the engine until it is stopped.
  virtual bool IsPlaying() const { return false; }
  virtual void StopPlayer() {}
  virtual bool VideoPanelFocused() const { return false; }
  virtual void Play() {}
  virtual void Stop() {}
  virtual void Rew() {}
  virtual void Fwd() {}
  virtual void ShowVolume(int x) { (void)x; }
  virtual void BeforeFullScreen() {}

  // Image.
  virtual void RotateLeft() {}
  virtual void Rotate180() {}
  virtual void RotateRight() {}

  // PDF.
  virtual bool CanShowMenuButtons() const { return false; }  // also the archive viewer's
  virtual int GetCurrentPage() const { return 0; }
  virtual void GoPage(int page) { (void)page; }
  virtual void GoFirstPage() {}
  virtual void GoPrevPage() {}
  virtual void GoNextPage() {}
  virtual void GoLastPage() {}
  virtual double GetCurrentZoom() const { return 1; }
  virtual void SetZoom(double zoom) { (void)zoom; }
  virtual void ZoomOut() {}
  virtual void ZoomIn() {}
  virtual void ZoomFitWidth() {}
  virtual void ZoomFitPage() {}

  // Archive.
  virtual void ChangeViewStyle(int style) { (void)style; }
  virtual void SetNextViewStyle() {}

  // Mail.
  virtual void SaveAttach() {}
  virtual void SaveAllAttach() {}

  // Contact.
  virtual int GetHeadersHeight() const { return 0; }
  virtual void SetHeadersHeight(int height) { (void)height; }

 private:
  bool visible_ = false;
};

// The thirteen frames in the order they are created, shown and hidden, and freed.
enum class TPreviewFrame : uint8_t {
  pfIcon, pfImage, pfMultimedia, pfDocument, pfSpreadsheet, pfPDF, pfHtml, pfArchive, pfExe, pfMail, pfContact,
  pfText, pfHex
};
constexpr int kPreviewFrameCount = 13;
