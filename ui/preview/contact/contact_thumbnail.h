#pragma once
// The chain's contact row: the thumbnail of a contact file is its first contact drawn as a small card (a
// shaded 50-pixel band with the 40 x 40 picture and the name, the details below in small type). Contacts
// are read into a list of the row's own, so a thumbnail never touches the contact on show.
#include "ui/preview/contact/contact_reader.h"
#include "ui/preview/thumbs/thumbnail_viewer.h"

class TPreviewEngine;

class TContactThumbnailViewer : public TThumbnailViewer {
 public:
  explicit TContactThumbnailViewer(TPreviewEngine& engine) : engine_(engine) {}
  bool GetThumbnail(const TThumbnailRequest& request, TThumbnailAnswer& answer) override;

 private:
  TPreviewEngine& engine_;
};

// The card of `info` on a width x height picture over `background`.
QImage DrawContactThumbnail(const TContactInfo& info, int width, int height, const QColor& background);
