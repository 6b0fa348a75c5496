#pragma once
// The contact viewer without its window: fetches the engine's current file whole, reads its contacts by
// the file's type (vCard or Windows Contact XML) and accepts it when at least one was read. The window
// half (TfrPreviewContact) shows what this class holds; previewdump uses it as it is.
#include <string>

#include "ui/preview/contact/contact_reader.h"
#include "ui/preview/core/preview_engine.h"

class TContactPreviewer : public TPreviewViewer {
 public:
  explicit TContactPreviewer(TPreviewEngine& engine) : engine_(engine) {}

  bool PreviewFile(const std::string& fileName, bool isRaw) override;
  void ClearPreview() override;

  const TContactInfos& Contacts() const { return arInfo; }
  TFileType ShownType() const { return FShownType; }

 protected:
  // Called after a file was accepted, to show its contacts; and after a clear.
  virtual void Display() {}

  TPreviewEngine& engine_;
  TContactInfos arInfo;
  TFileType FShownType = TFileType::ftContact;
};
