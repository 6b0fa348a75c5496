// previewdump IMAGE... --file N [--thumb OUT.jpg] [--shown OUT.png]
//
// Mounts every IMAGE and analyses its volumes as fsdump does (N is the number fsdump lists), then previews
// found file N with the preview engine, without a window, and prints one line per fact, tab-separated:
//   type KIND        the viewer that showed the file: image, multimedia, document, spreadsheet, pdf, html,
//                    archive, exe, mail, contact, text, hex, or icon when only its type icon could be shown
//   truncated 0|1    whether the file was over the size limit of its type, so nothing of it was read
//   fetched BYTES    the most bytes a viewer got of the file in the run
//   detail GROUP NAME VALUE   one per details item, as the Properties dialog lists them
//   encoding ITEM    a plain text's encoding, as the encoding list names the detected entry
//   first-line TEXT  the first line the text viewer shows (plain text or RTF)
//   image-size WxH   the size of the picture the image viewer shows (pictures and RAW photos only)
//   contact N NAME   per contact the contact viewer read (from 0), then its detail lines
//                    `field N KIND VALUE` (KIND phone, email, url, work, home or note; a note line by line)
//                    and `photo N default|WxH` (the picture it shows: its own, or the default one)
// --thumb OUT.jpg writes the JPEG bytes the file list's thumbnail pass stores for the file; exit 1 when it
// stores no picture (a text thumbnail, or none). --shown OUT.png writes the picture the image viewer shows
// as PNG; exit 1 when the image viewer showed none.
// Exit code 0 when something was shown, else 1 with a message on standard error.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "engine/core/tree_view.h"
#include "foundation/language.h"
#include "foundation/settings.h"
#include "ui/preview/contact/contact_picture.h"
#include "ui/preview/contact/contact_previewer.h"
#include "ui/preview/core/preview_engine.h"
#include "ui/preview/core/preview_link.h"
#include "ui/preview/core/stub_viewers.h"
#include "ui/preview/core/text_viewer.h"
#include "ui/preview/image/image_decode.h"
#include "ui/preview/thumbs/image_thumbnail.h"
#include "ui/preview/thumbs/preview_thumbnails.h"
#include "ui/preview/thumbs/text_thumbnail.h"

namespace {

int Fail(const std::string& message) {
  std::cerr << "previewdump: " << message << "\n";
  return 1;
}

const char* KindName(TPreviewType type) {
  static const char* const kNames[] = {"icon", "image", "multimedia", "document", "spreadsheet", "pdf", "html",
                                       "archive", "exe", "mail", "contact", "text", "hex"};
  return kNames[static_cast<size_t>(type)];
}

// Root entries for the drive and its sub-drives, as the main window adds drive nodes.
void AddDriveNodes(int drive, TTreeNode group) {
  if (!Folders.GetRootNode(drive))
    Folders.AddParent(Drives.List[static_cast<size_t>(drive)].Caption, drive, fcRootDir, -1, group);
  for (int sub : Drives.List[static_cast<size_t>(drive)].SubDrives)
    if (!Drives.IsWrongNumber(sub) && !Folders.GetRootNode(sub))
      Folders.AddParent(Drives.List[static_cast<size_t>(sub)].Caption, sub, fcRootDir, -1, Folders.GetRootNode(drive));
}

// A detail line's text on one line of output: its own line breaks would start records of their own.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  return text;
}

void PrintContacts(const TContactInfos& contacts) {
  for (size_t n = 0; n < contacts.size(); ++n) {
    const TContactInfo& info = contacts[n];
    std::printf("contact\t%zu\t%s\n", n, OneLine(info.sFormattedName).c_str());
    for (const TContactLine& line : ContactDetailLines(info)) {
      if (!*line.Kind) continue;
      std::string text = line.Text;
      // The notes show line by line.
      for (size_t start = 0; start <= text.size();) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        std::printf("field\t%zu\t%s\t%s\n", n, line.Kind, OneLine(text.substr(start, end - start)).c_str());
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        start = end + 1;
      }
    }
    const QImage picture = ContactPicture(info);
    if (picture.isNull()) std::printf("photo\t%zu\tdefault\n", n);
    else std::printf("photo\t%zu\t%dx%d\n", n, picture.width(), picture.height());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* const kUsage = "usage: previewdump IMAGE... --file N [--thumb OUT.jpg] [--shown OUT.png]";
  std::vector<std::string> images;
  std::string fileText;
  std::string thumbPath;
  std::string shownPath;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--file" && i + 1 < argc) fileText = argv[++i];
    else if (a == "--thumb" && i + 1 < argc && thumbPath.empty()) thumbPath = argv[++i];
    else if (a == "--shown" && i + 1 < argc && shownPath.empty()) shownPath = argv[++i];
    else if (a.rfind("--", 0) != 0) images.push_back(a);
    else return Fail(kUsage);
  }
  if (images.empty() || fileText.empty() || fileText.size() > 9 ||
      fileText.find_first_not_of("0123456789") != std::string::npos)
    return Fail(kUsage);
  const int fileNumber = std::atoi(fileText.c_str());

  setenv("TZ", "UTC", 1);
  tzset();
  // Thumbnails are drawn and encoded with Qt's image classes, which need no application object (the type
  // icon of a protected file's thumbnail does, so previewdump's show the lock alone).
  LoadLanguageFileFrom(std::string(KESTROVA_SOURCE_DIR) + "/resources/Language", "English");
  Settings.Preview.Hex = true;  // the setting's default

  std::string refusal;
  OnShowMessage = [&refusal](TMessageKind, const std::string& text) {
    if (refusal.empty()) refusal = text;
    return TMessageAnswer::maOk;
  };
  Mount(Drives, images);
  OnShowMessage = nullptr;
  std::vector<int> imageDrives;
  for (const std::string& image : images) {
    int drive = -1;
    for (int d = 0; d < Drives.Count() && drive < 0; ++d)
      if (Drives.List[static_cast<size_t>(d)].Drive == image) drive = d;
    if (drive < 0) return Fail(refusal.empty() ? "cannot mount " + image : refusal);
    imageDrives.push_back(drive);
  }

  TMemoryTreeView tree;
  Folders.AssignTreeView(&tree);
  TTreeNode group = Folders.AddMountedPartitions();
  CanAnalyse = true;
  PartRecAnalyseInfo.FullAnalyse = false;
  Files.FoundCount = 0;
  Folders.FoundCount = 0;
  for (const int drive : imageDrives) {
    AddDriveNodes(drive, group);
    if (!Folders.AnalyseNode(Folders.GetRootNode(drive), false)) return Fail("the image could not be analysed");
    AddDriveNodes(drive, group);
  }
  if (Files.IsWrongNumber(fileNumber)) return Fail("no such file: " + fileText);

  // The request timer's tick runs the preview; nothing else is pending, so it runs at once.
  TPreviewEngine engine(&PreviewLink);
  TStubViewers viewers(engine, PreviewLink);
  TPreviewThumbnails thumbnails(engine, PreviewLink);
  TImageThumbnailViewer imageThumbnails(engine, thumbnails);
  TImagePreviewer imagePreview(engine);
  engine.SetViewer(TPreviewFrame::pfImage, &imagePreview);
  thumbnails.SetViewer(TPreviewFrame::pfImage, &imageThumbnails);
  TPreviewTextCore text(engine, PreviewLink);
  engine.SetViewer(TPreviewFrame::pfText, &text);
  TContactPreviewer contacts(engine);
  engine.SetViewer(TPreviewFrame::pfContact, &contacts);
  TTextThumbnailViewer textThumbnails(engine, thumbnails, PreviewLink);
  thumbnails.SetViewer(TPreviewFrame::pfText, &textThumbnails);
  engine.Pump = [] {};
  TPreviewFrame shown = TPreviewFrame::pfIcon;
  bool anyShown = false;
  engine.PreviewFile(fileNumber, false);
  engine.RequestTimerTick();
  for (int i = 0; i < kPreviewFrameCount; ++i)
    if (engine.Viewer(static_cast<TPreviewFrame>(i)).IsVisible()) {
      shown = static_cast<TPreviewFrame>(i);
      anyShown = true;
    }
  int status = 0;
  if (!anyShown) {
    status = Fail("nothing could be shown of file " + fileText);
  } else {
    std::printf("type\t%s\n", shown == TPreviewFrame::pfIcon ? "icon" : KindName(engine.PreviewType()));
    std::printf("truncated\t%d\n", engine.RunTruncated() ? 1 : 0);
    std::printf("fetched\t%lld\n", static_cast<long long>(engine.RunFetched()));
    if (shown == TPreviewFrame::pfText) {
      if (!text.ShowsRtf()) std::printf("encoding\t%s\n", text.EncodingItemText().c_str());
      std::printf("first-line\t%s\n", text.FirstLine().c_str());
    }
    const QImage& picture = imagePreview.Shown();
    const bool pictureShown = shown == TPreviewFrame::pfImage && !picture.isNull();
    if (pictureShown) std::printf("image-size\t%dx%d\n", picture.width(), picture.height());
    if (shown == TPreviewFrame::pfContact) PrintContacts(contacts.Contacts());
    std::string group;
    for (const TDetail& d : thumbnails.GetDetails(fileNumber)) {
      if (d.IsGroup) group = d.Caption;
      else std::printf("detail\t%s\t%s\t%s\n", group.c_str(), d.Caption.c_str(), d.Value.c_str());
    }
    if (!thumbPath.empty()) {
      bool aborted = false;
      PaneGetThumbnail(PreviewLink, thumbnails, fileNumber, aborted);
      const TThumbnail& t = Files.List[static_cast<size_t>(fileNumber)].FileInfo.Thumbnail;
      std::ofstream out;
      if (t.HasImage()) out.open(thumbPath, std::ios::binary | std::ios::trunc);
      const std::vector<uint8_t>* jpeg = t.HasImage() ? &t.Data.get()->Image : nullptr;
      if (!jpeg) status = Fail("no thumbnail picture of file " + fileText);
      else if (!out || !out.write(reinterpret_cast<const char*>(jpeg->data()), static_cast<std::streamsize>(jpeg->size())))
        status = Fail("cannot write " + thumbPath);
    }
  }
  if (anyShown && !shownPath.empty()) {
    const QImage& picture = imagePreview.Shown();
    if (shown != TPreviewFrame::pfImage || picture.isNull()) status = Fail("no picture shown of file " + fileText);
    else if (!picture.save(QString::fromStdString(shownPath), "PNG")) status = Fail("cannot write " + shownPath);
  }
  std::fflush(stdout);
  CloseDevices();
  Folders.AssignTreeView(nullptr);
  return status;
}
