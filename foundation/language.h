#pragma once
// Language tables: every caption, hint and message the user reads comes from a pair of language files,
// <language folder>/<Language>.lng (the interface file) and <language folder>/Common/<Language>.lng (the common
// file). Each section of a file fills one fixed-size global table named after the section, in namespace
// `lang`: entry N of section `e_Message` is lang::e_Message[N]. All entries start empty and always hold the
// texts of the language last loaded.
//
// Three rules apply to every value as it is loaded: blanks and control characters around it are removed; a
// value "@Section[N]" is replaced by key N of that section of the same file (once, not again for the target);
// every "<br>", in any case, becomes a line feed followed by a carriage return.
#include <array>
#include <functional>
#include <string>
#include <vector>

class TIniFile;

// Sections of the common file (engine texts, dialogs, pages of the analysis and recovery wizards).
#define KESTROVA_COMMON_LANGUAGE_SECTIONS(X) \
  X(e_General, 23)                           \
  X(e_Drives, 45)                            \
  X(e_Raid, 34)                              \
  X(e_Files, 17)                             \
  X(e_Message, 21)                           \
  X(e_Controls, 39)                          \
  X(s_About, 3)                              \
  X(s_Community, 8)                          \
  X(s_ChangeFirstCluster, 4)                 \
  X(s_SaveAnalysisInfo, 13)                  \
  X(s_MountDisk, 20)                         \
  X(s_SaveImage, 14)                         \
  X(s_CreateVirtual, 3)                      \
  X(s_DiskSize, 10)                          \
  X(s_FindPartitions, 8)                     \
  X(s_HexViewer, 64)                         \
  X(s_Goto, 12)                              \
  X(s_PreviewMain, 62)                       \
  X(s_PreviewDetails, 29)                    \
  X(s_Properties, 63)                        \
  X(s_Rename, 7)                             \
  X(s_FileExists, 2)                         \
  X(MasterChooseDrive, 3)                    \
  X(MasterAnalyseType, 19)                   \
  X(MasterFileTypes, 13)                     \
  X(MasterProgress, 10)                      \
  X(MasterRecoverType, 9)                    \
  X(MasterFinish, 4)                         \
  X(MasterSaveOptions, 11)                   \
  X(MasterSaveProgress, 5)                   \
  X(MasterZIPOptions, 15)                    \
  X(MasterZIPProgress, 8)                    \
  X(MasterFTPRecoveryOptions, 5)             \
  X(MasterFTPFiles, 6)                       \
  X(MasterFTPOptions, 12)                    \
  X(MasterFTPClient, 61)                     \
  X(MasterFTPFinalAction, 8)

// Sections of the interface file (main window, its frames, settings, the guide, the analysis wizard's frame
// and pages, the RAID wizard).
#define KESTROVA_INTERFACE_LANGUAGE_SECTIONS(X) \
  X(Main, 15)                                   \
  X(Menu, 84)                                   \
  X(StatusBar, 44)                              \
  X(Message, 6)                                 \
  X(AnalyseProgress, 2)                         \
  X(Preview, 4)                                 \
  X(RecoveryList, 23)                           \
  X(FindFile, 26)                               \
  X(DiskManager, 3)                             \
  X(ProgramSettings, 11)                        \
  X(WhereFiles, 12)                             \
  X(Master, 1)                                  \
  X(MasterWelcome, 6)                           \
  X(MasterAnalyseFinish, 7)                     \
  X(RaidWizard, 3)                              \
  X(RaidWelcome, 3)                             \
  X(RaidAnalyseType, 10)                        \
  X(RaidSelectDrives, 5)                        \
  X(RaidVendor, 2)                              \
  X(RaidManual, 12)                             \
  X(RaidProgress, 10)                           \
  X(RaidResult, 5)

namespace lang {
#define KESTROVA_DECLARE_LANGUAGE_TABLE(name, count) extern std::array<std::string, count> name;
KESTROVA_COMMON_LANGUAGE_SECTIONS(KESTROVA_DECLARE_LANGUAGE_TABLE)
KESTROVA_INTERFACE_LANGUAGE_SECTIONS(KESTROVA_DECLARE_LANGUAGE_TABLE)
#undef KESTROVA_DECLARE_LANGUAGE_TABLE
}  // namespace lang

// One section table: its name, its entries and their number.
struct TLanguageSection {
  const char* Name;
  std::string* Entries;
  int Count;
};
const std::vector<TLanguageSection>& CommonLanguageSections();
const std::vector<TLanguageSection>& InterfaceLanguageSections();

// Entry `index` of the table named `section` (of either file); empty for an unknown section or index.
std::string LanguageText(const std::string& section, int index);

// Fills a text's place holders in order: each "%s" or "%d" takes the next argument (nothing once they run
// out), "%%" gives "%". Other characters, including a "%" before anything else, stay as they are.
std::string FormatLanguageText(const std::string& format, const std::vector<std::string>& args);

// Reads keys 0 to lastIndex of one section of an open file into `table`, applying the three value rules.
// Nothing happens when lastIndex is negative.
void ReadLanguageSection(const TIniFile& file, std::string* table, int lastIndex, const std::string& section);

// True for a language name that can name a file: not empty, no path separator, not "." or "..", no control
// characters. Names from the settings file are used only when they pass.
bool IsPlainLanguageName(const std::string& language);

// Load the common file and the interface file of a language into their tables. False, tables unchanged, when
// the file does not exist or the name is not a plain name. The folder is the language folder (with or without
// its trailing slash). Loading the common file also hands its size units (e_General 0 to 4) to the size
// formatting.
bool LoadLanguageFileFrom(const std::string& languageFolder, const std::string& language);
bool LoadInterfaceLanguageFileFrom(const std::string& languageFolder, const std::string& language);
// The same in the program's own language folder.
bool LoadLanguageFile(const std::string& language);
bool LoadInterfaceLanguageFile(const std::string& language);

// The language name of a Windows locale identifier in decimal text; "English" for anything not in the map.
std::string LanguageNameFromLCID(const std::string& text);

// The language the user's environment asks for, from LC_ALL, LC_MESSAGES and LANG in that order of precedence
// (the first one set and not empty decides), mapped to a language name; "English" when none maps.
// `getenv` looks up one variable and returns nullptr when it is not set.
std::string GetInstallerLanguage(const std::function<const char*(const char*)>& getenv);
std::string GetInstallerLanguage();

// The language menu, without any widgets: the user interface shows one radio item per entry of `Items`.
struct TLanguageCaption {
  std::string sLanguage;  // language name
  std::string sCaption;   // the language's own name, shown in the menu
  int ImageIndex = -1;    // its flag in the shared language image list; -1 for none
};
using TLanguageCaptions = std::vector<TLanguageCaption>;

// The captions table: the languages the program knows by their own names, with their flags.
TLanguageCaptions FillLanguageCaptions();
// Caption and flag of a language (case does not matter); the name itself and -1 when unknown.
TLanguageCaption FindLanguageCaption(const TLanguageCaptions& captions, const std::string& language);

struct TLanguageMenuItem {
  std::string Language;  // the name the item keeps
  std::string Caption;
  int ImageIndex = -1;
  bool Default = false;  // the default (bold) item: the language in use
};

class TLanguageMenu {
 public:
  // Called when an item is clicked (by the user, or by BuildLanguageMenu for the current language).
  using TClickHandler = std::function<void(TLanguageMenu& menu, int item)>;
  // The main window's apply routine: loads a language, true when its files were found.
  using TApplyLanguage = std::function<bool(const std::string& language)>;

  // Fills the menu from the .lng files of the language folder (sorted by name; folders and names of four
  // characters or less skipped) and clicks the item of CurrentLanguage (exact case). When no item matches and
  // an apply routine is given, it is called with CurrentLanguage and, when that fails, with "English";
  // CurrentLanguage itself is not changed here. `pump`, when given, runs after each item.
  void Build(const std::string& languageFolder, const TClickHandler& onClick, const TApplyLanguage& applyLanguage,
             const std::function<void()>& pump = {});
  void Free() { items_.clear(); }

  std::vector<TLanguageMenuItem>& Items() { return items_; }
  const std::vector<TLanguageMenuItem>& Items() const { return items_; }
  // The language name kept by an item; empty for an item that does not exist.
  std::string GetLanguageMenuItemName(int item) const;

 private:
  std::vector<TLanguageMenuItem> items_;
};

// The main window's reaction to a click in the language menu: an item that is already the default is
// ignored; otherwise CurrentLanguage becomes the item's language, the language is applied, and the clicked
// item becomes the only default item.
void LanguageItemClick(TLanguageMenu& menu, int item, const TLanguageMenu::TApplyLanguage& applyLanguage);

// The main window's apply routine: loads the interface file and, only when that succeeded, the common file,
// then calls `renewTexts` (the drive list, file list and folder tree captions and every window's texts).
// Returns whether the interface file loaded; CurrentLanguage is not changed.
bool ApplyLanguageFiles(const std::string& languageFolder, const std::string& language,
                        const std::function<void()>& renewTexts);
