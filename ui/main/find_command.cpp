// Find File and About in the main window: the dialogs behind their commands, the search run over the
// window's file list with the search window, and the hover texts and file locations the frames ask for.
#include <QMessageBox>
#include <QPointer>

#include "engine/core/analysis.h"
#include "engine/core/hooks.h"
#include "engine/core/view_category.h"
#include "foundation/ui/system_icons.h"
#include "ui/main/dialogs/about_box.h"
#include "ui/main/dialogs/find_criteria.h"
#include "ui/main/dialogs/find_dialog.h"
#include "ui/main/dialogs/search_progress.h"
#include "ui/main/file_hints.h"
#include "ui/main/file_search.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/frames/recovery_list.h"
#include "ui/main/guarded.h"
#include "ui/main/main_dialogs.h"
#include "ui/main/main_routing.h"
#include "ui/main/main_window.h"
#include "ui/main/status_hint.h"

namespace {

// The search as the main window runs it: the file list frozen and emptied for the results, the search
// window over the main window, the results listed at once, the box over the main window.
class TMainSearchHost : public TFileSearchHost {
 public:
  explicit TMainSearchHost(TfMain& window) : window_(&window) {}

  void ChangeSearchingStatus(bool searching) override {
    if (window_) window_->ChangeSearchingStatus(searching);
    else CanSearchData = searching;
  }
  void BeginResults() override {
    if (!window_ || !window_->frFileList) return;
    TfrFileList* list = window_->frFileList;
    list->ListView()->setUpdatesEnabled(false);
    locked_ = list->ListView();
    list->Clear();
    list->ChangeViewCategory(TViewCategory::vcSearchResults);
  }
  void ShowSearchCaption(const std::string& caption) override {
    if (MainRoutingHooks().BreadcrumbsShowSearchResults)
      MainRoutingHooks().BreadcrumbsShowSearchResults(caption, SystemIcons().Search);
  }
  void ShowSearchWindow(const std::string& searchText, const std::function<void()>& run,
                        const std::function<void()>& cancel) override {
    ShowSearchProgress(window_, searchText, run, cancel);
  }
  void ShowResults(const std::vector<int64_t>& files) override {
    if (window_ && window_->frFileList) window_->frFileList->AddFindFilesToList(files);
  }
  void EndResults() override {
    if (locked_) locked_->setUpdatesEnabled(true);
    locked_ = nullptr;
    if (!window_) return;
    window_->UpdateStatusIcon();
    window_->CheckActionsEnabled();
    ChangeStatusHint(*window_);
  }
  void ShowNothingFound(const std::string& text, const std::string& title) override {
    QMessageBox box(QMessageBox::Information, QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::Ok, window_);
    box.setObjectName("NothingFoundBox");
    box.exec();
  }

 private:
  QPointer<TfMain> window_;
  QPointer<QWidget> locked_;
};

void RunMainFileSearch() {
  if (fMain == nullptr) return;
  // The clock is read once per search, not once per file.
  const TFilledData criteria = FilledData;
  const bool needsClock = criteria.Advanced && criteria.Date && criteria.DateType != TDateType::dtSpecify;
  const TDateTime now = needsClock ? LocalNow() : 0.0;
  TGlobalFileSearchEngine engine;
  TMainSearchHost host(*fMain);
  RunFileSearch(engine, host, [&criteria, now](const TFileInfo& f) { return MatchesFindCriteria(f, criteria, now); });
}

void ConnectFindCommand(TfMain& window) {
  OnGetFileLocation = [](std::string& text, const TFile& file) { text = GetFileLocation(file); };
  QPointer<TfMain> main(&window);
  if (TfrFileList* list = window.frFileList) {
    list->Host.FileHintText = [main](int fileNumber, bool withLocation, bool isDeleted) {
      const TFileFilter filter = main ? main->FileFilter : TFileFilter{};
      return QString::fromStdString(GetFileHintText(fileNumber, withLocation, true, isDeleted, filter));
    };
  }
  if (window.frRecoveryList != nullptr) {
    window.frRecoveryList->Host.FileHintText = [main](int fileNumber) {
      const TFileFilter filter = main ? main->FileFilter : TFileFilter{};
      return QString::fromStdString(GetFileHintText(fileNumber, true, false, false, filter));
    };
  }
}

const bool kRegistered = [] {
  TMainDialogs& d = MainDialogs();
  d.ShowFind = [](const std::string& scopeCaption) { return ShowFind(scopeCaption); };
  d.RunFileSearch = [] { RunMainFileSearch(); };
  d.ShowAbout = [] { ShowAbout(); };
  RegisterMainWindowConnector([](TfMain& window) { Guarded([&] { ConnectFindCommand(window); }); });
  return true;
}();

}  // namespace
