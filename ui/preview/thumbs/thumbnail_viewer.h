#pragma once
// The thumbnail half of the viewer-frame contract. The engine asks the viewers in its chain order; each
// call returns true when the viewer produced something: a picture drawn into DestBMP (the caller's, at the
// viewer's own size: the engine scales it), a text thumbnail, or, for a details request, the details list.
// Viewers fetch through the engine's PrefillThumbnailFile and poll its CanThumbnailAbort.
#include <QColor>
#include <QImage>
#include <string>

#include "engine/core/hooks.h"

struct TThumbnailRequest {
  std::string FileName;
  bool IsRaw = false;     // image row: the extension is a camera RAW one
  bool IsAudio = false;   // multimedia row: the extension is an audio one
  int Width = 0;          // 114 x 114 for the file list, 0 x 0 for details
  int Height = 0;
  QColor BgColor;
  int CharsCount = 256;   // how many characters a text thumbnail keeps
  TPreviewReceivedType ReceiveType = rtContent;
};

struct TThumbnailAnswer {
  QImage DestBMP;
  std::string Text;
  bool IsPasswordProtected = false;
  TDetails Details;       // filled when the request holds rtDetails
};

class TThumbnailViewer {
 public:
  virtual ~TThumbnailViewer() = default;
  // Every row but the text viewer's two.
  virtual bool GetThumbnail(const TThumbnailRequest& request, TThumbnailAnswer& answer) {
    (void)request, (void)answer;
    return false;
  }
  // The text viewer: its RTF route and its plain-text route.
  virtual bool GetThumbnailRTF(const TThumbnailRequest& request, TThumbnailAnswer& answer) {
    (void)request, (void)answer;
    return false;
  }
  virtual bool GetThumbnailText(const TThumbnailRequest& request, TThumbnailAnswer& answer) {
    (void)request, (void)answer;
    return false;
  }
};
