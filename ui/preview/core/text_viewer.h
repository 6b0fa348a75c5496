#pragma once
// The text viewer's decisions without its window: the engine's last content viewer, which takes any file
// whose first bytes are text and shows it in the encoding it detects (the user can pick another from the
// encoding list), and shows "rtf" files formatted. The window half (TfrPreviewText) draws what this class
// holds; previewdump uses this class alone.
#include <string>
#include <vector>

#include "ui/hexviewer/encodings_table.h"
#include "ui/preview/core/preview_viewer.h"
#include "ui/preview/core/rtf_reader.h"

class TPreviewEngine;
class TPreviewLink;

class TPreviewTextCore : public TPreviewViewer {
 public:
  TPreviewTextCore(TPreviewEngine& engine, TPreviewLink& link);

  // The plain-text route; the file name plays no part in the decision.
  bool PreviewFile(const std::string& fileName, bool isRaw) override;
  bool PreviewRTF(const std::string& fileName) override;
  void ClearPreview() override;

  // The encoding list: every entry this machine converts, with separator items (Index -1) between groups.
  const std::vector<encodings::TListItem>& EncodingItems() const { return items_; }
  int Encoding() const { return encoding_; }
  int EncodingItemIndex() const { return itemIndex_; }
  // The text of the selected list item; empty when none is.
  std::string EncodingItemText() const;
  // Selects the first item of `encoding` and shows the current file in it; false when the text holds a NUL.
  bool SelectEncoding(int encoding);
  // The user chose item `itemIndex`: a separator puts the previous selection back and does nothing else.
  void EncodingChanged(int itemIndex);
  // Up or Down in the list at `itemIndex` next to a separator: the item to jump to, or -1 to let the key
  // move as usual.
  int EncodingKeyDown(int itemIndex, bool up) const;

  // What the view holds: plain text with the encoding bar, or an RTF document without it.
  bool ShowsRtf() const { return rtf_; }
  bool EncodingBarVisible() const { return barVisible_; }
  const std::u16string& Text() const { return text_; }
  const previewtext::TRtfDocument& Rtf() const { return rtfDoc_; }
  // The first line of what is shown (plain text or the RTF's text), as UTF-8.
  std::string FirstLine() const;

 protected:
  // The window redraws from Text()/Rtf() and the selection; called after every change.
  virtual void Display() {}
  // Shows the current file's first 512 KiB in the current encoding; false when the text holds a NUL
  // character (a rich-text control ends its text there, so the file would be shown cut).
  bool RenderText();

 private:
  void SetEncoding(int encoding);

  TPreviewEngine& engine_;
  TPreviewLink& link_;
  std::vector<encodings::TListItem> items_;
  int encoding_ = encodings::vEncANSI;
  int itemIndex_ = -1;
  bool rtf_ = false;
  bool barVisible_ = false;
  std::u16string text_;
  previewtext::TRtfDocument rtfDoc_;
};
