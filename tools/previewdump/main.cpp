// previewdump IMAGE... --file N [--thumb OUT.jpg] [--shown OUT.png] [--password P]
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
//   pages N          the page count of the PDF the PDF viewer shows
//   protected 1      the viewer shows its password notice instead of the content
//   contact N NAME   per contact the contact viewer read (from 0), then its detail lines
//                    `field N KIND VALUE` (KIND phone, email, url, work, home or note; a note line by line)
//                    and `photo N default|WxH` (the picture it shows: its own, or the default one)
// --thumb OUT.jpg writes the JPEG bytes the file list's thumbnail pass stores for the file; exit 1 when it
// stores no picture (a text thumbnail, or none). --shown OUT.png writes the picture the image viewer shows
// as PNG; exit 1 when the image viewer showed none. A password notice's button is pressed as a user would:
// its prompt, like every password prompt of the run, is answered with --password P, or cancelled without.
// Exit code 0 when something was shown, else 1 with a message on standard error.
//
// previewdump IMAGE... --file N|--drive N --find TEXT|--find-hex DIGITS [--backward] [--case] [--whole-words]
//             [--encoding ITEM] [--sector S] [--all]
// Instead of the preview, the hex viewer's search of found file N or drive N (fsdump's DRIVE, read from its
// first sector with containers followed) in the encoding the list names ITEM (default the hex viewer's),
// from the caret in sector S without a selection: `found START LENGTH` (bytes from the object's start) or
// `not-found`. --all searches again from each hit as F3 does (at most 1,000 lines). Exit 0 either way, 1
// when the object cannot be read.
#include <algorithm>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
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
#include "ui/hexviewer/encodings_table.h"
#include "ui/hexviewer/binhex_input.h"
#include "ui/hexviewer/hex_search.h"
#include "ui/hexviewer/hex_viewer_rules.h"
#include "ui/preview/contact/contact_picture.h"
#include "ui/preview/contact/contact_previewer.h"
#include "ui/preview/core/preview_engine.h"
#include "ui/preview/core/preview_link.h"
#include "ui/preview/core/preview_password.h"
#include "ui/preview/core/preview_tables.h"
#include "ui/preview/core/stub_viewers.h"
#include "ui/preview/core/text_viewer.h"
#include "ui/preview/image/image_decode.h"
#include "ui/preview/pdf/pdf_viewer.h"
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

bool IsNumber(const std::string& text) {
  return !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos;
}

// The hex viewer's search requested on the command line.
struct TSearchRequest {
  bool Wanted = false;
  THexViewerSearchOptions Options;
  std::string Encoding;  // the list's item; empty: the hex viewer's default
  int64_t Sector = 0;
  bool All = false;
};

// Runs the search of `source` as the hex viewer window does and prints its lines.
int RunSearch(const TSearchRequest& request, THexViewerSource source) {
  if (!HexViewerHasContent(source)) return Fail("the object cannot be read");
  TDriveInfo* drive = source.Drive;
  Drives.GetInfo(drive, true, false, true);
  hexsearch::TObject object;
  object.BytesPerSector = drive->BytesPerSector;
  if (source.IsFile) {
    object.Size = std::max<int64_t>(source.File.FileInfo.aSize, 0);
    object.SectorsCount = HexViewerSectorCount(object.Size, drive->BytesPerSector);
  } else {
    object.Size = Drives.GetSize(drive, true);
    object.SectorsCount = drive->SectorsCount;
  }
  if (object.BytesPerSector <= 0) return Fail("the object cannot be read");
  object.Read = [&source](int64_t offset, uint8_t* buffer, uint32_t count) {
    uint32_t read = 0;
    if (!HexViewerReadBuffer(source, offset, buffer, count, read)) std::fill(buffer, buffer + count, 0);
  };
  // The hex viewer starts with the first entry of its encodings list.
  int encoding = encodings::vEncANSI;
  if (!request.Encoding.empty()) {
    encoding = -1;
    for (int i = 0; i < encodings::kCount && encoding < 0; ++i)
      if (encodings::EncodingText(i) == request.Encoding) encoding = i;
    if (encoding < 0) return Fail("no such encoding: " + request.Encoding);
  }
  const std::string charset = binhex::SearchCharsetOf(encoding, encoding == encodings::vEncUnicodeBE);
  hexsearch::TCaret caret;
  caret.CurrentSector = request.Sector;
  for (int lines = 0; lines < 1000; ++lines) {
    CanSearchData = true;
    const hexsearch::TResult r = hexsearch::Search(request.Options, charset, object, caret);
    if (r.Status != hexsearch::TResult::Found) {
      std::printf("not-found\n");
      break;
    }
    std::printf("found\t%lld\t%lld\n", static_cast<long long>(r.Start), static_cast<long long>(r.Length));
    if (!request.All) break;
    // F3: the hit is the selection the next search starts from.
    caret.SelStart = r.Start;
    caret.SelLength = r.Length;
  }
  CanSearchData = false;
  return 0;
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
  const char* const kUsage =
      "usage: previewdump IMAGE... --file N [--thumb OUT.jpg] [--shown OUT.png] [--password P]\n"
      "       previewdump IMAGE... --file N|--drive N --find TEXT|--find-hex DIGITS [--backward] [--case]\n"
      "                   [--whole-words] [--encoding ITEM] [--sector S] [--all]";
  std::vector<std::string> images;
  std::string fileText;
  std::string driveText;
  std::string thumbPath;
  std::string shownPath;
  TSearchRequest search;
  bool searchOption = false;  // an option that only a search takes
  std::string sectorText = "0";
  std::string password;
  bool hasPassword = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--file" && i + 1 < argc) fileText = argv[++i];
    else if (a == "--drive" && i + 1 < argc) driveText = argv[++i];
    else if (a == "--thumb" && i + 1 < argc && thumbPath.empty()) thumbPath = argv[++i];
    else if (a == "--shown" && i + 1 < argc && shownPath.empty()) shownPath = argv[++i];
    else if ((a == "--find" || a == "--find-hex") && i + 1 < argc && !search.Wanted) {
      search.Wanted = true;
      search.Options.HexData = a == "--find-hex";
      search.Options.Text = argv[++i];
    } else if (a == "--backward") search.Options.Backward = searchOption = true;
    else if (a == "--case") search.Options.CaseSensitive = searchOption = true;
    else if (a == "--whole-words") search.Options.WholeWords = searchOption = true;
    else if (a == "--all") search.All = searchOption = true;
    else if (a == "--encoding" && i + 1 < argc) search.Encoding = argv[++i], searchOption = true;
    else if (a == "--sector" && i + 1 < argc) sectorText = argv[++i], searchOption = true;
    else if (a == "--password" && i + 1 < argc && !hasPassword) {
      hasPassword = true;
      password = argv[++i];
    }
    else if (a.rfind("--", 0) != 0) images.push_back(a);
    else return Fail(kUsage);
  }
  // A search takes one object, a found file or a drive; the preview only a file.
  const bool objectGiven = fileText.empty() != driveText.empty();
  if (images.empty() || !objectGiven || (searchOption && !search.Wanted) || (!driveText.empty() && !search.Wanted) ||
      (search.Wanted && (!thumbPath.empty() || !shownPath.empty())) || !IsNumber(sectorText))
    return Fail(kUsage);
  const std::string& objectText = fileText.empty() ? driveText : fileText;
  if (!IsNumber(objectText) || objectText.size() > 9) return Fail(kUsage);
  const int fileNumber = std::atoi(objectText.c_str());
  search.Sector = std::atoll(sectorText.c_str());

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
  if (search.Wanted) {
    THexViewerSource source;
    if (!driveText.empty()) {
      if (Drives.IsWrongNumber(fileNumber)) return Fail("no such drive: " + driveText);
      source.Drive = &Drives.List[static_cast<size_t>(fileNumber)];
    } else {
      if (Files.IsWrongNumber(fileNumber)) return Fail("no such file: " + fileText);
      source.IsFile = true;
      source.File = Files.List[static_cast<size_t>(fileNumber)];
      if (!Drives.IsWrongNumber(source.File.FileInfo.aDriveNumber))
        source.Drive = &Drives.List[static_cast<size_t>(source.File.FileInfo.aDriveNumber)];
    }
    const int status = RunSearch(search, source);
    std::fflush(stdout);
    CloseDevices();
    Folders.AssignTreeView(nullptr);
    return status;
  }
  if (Files.IsWrongNumber(fileNumber)) return Fail("no such file: " + fileText);

  // A PDF is opened by Qt PDF on the offscreen platform (no display is needed), whose own notices stay off
  // standard error; every other kind runs without a GUI application, as the program's pictures are decoded.
  static int qtArgc = 1;
  static char* qtArgv[] = {argv[0], nullptr};
  std::unique_ptr<QGuiApplication> application;
  if (IsExtInTable(PreviewExtension(PreviewLink.GetFileName(fileNumber)), TPreviewTable::ptbPdf)) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    application = std::make_unique<QGuiApplication>(qtArgc, qtArgv);
  }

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
  TPreviewPdfCore pdf(engine);
  engine.SetViewer(TPreviewFrame::pfPDF, &pdf);
  TPdfThumbnailViewer pdfThumbnails(engine);
  thumbnails.SetViewer(TPreviewFrame::pfPDF, &pdfThumbnails);
  OnPreviewPasswordPrompt = [&](std::string& answer) {
    if (!hasPassword) return false;
    answer = password;
    return true;
  };
  engine.Pump = [] {};
  TPreviewFrame shown = TPreviewFrame::pfIcon;
  bool anyShown = false;
  engine.PreviewFile(fileNumber, false);
  engine.RequestTimerTick();
  if (pdf.IsVisible() && pdf.NoticeShown()) pdf.btnPasswordClick();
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
    if (shown == TPreviewFrame::pfPDF) {
      if (pdf.NoticeShown()) std::printf("protected\t1\n");
      else std::printf("pages\t%d\n", pdf.PageCount());
    }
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
  pdf.ClearPreview();
  OnPreviewPasswordPrompt = nullptr;
  CloseDevices();
  Folders.AssignTreeView(nullptr);
  return status;
}
