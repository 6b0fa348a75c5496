/*
 * Keeps the program's settings in one global TSettings and moves them to and from Settings.ini.
 * VisitKeys lists every key once with its section, member, default and, for text, its storage.
 * Both LoadSettingsFile and SaveSettingsFile walk that list, so a key added there is read and
 * written alike. Loading reads the transform key and the Links section first, then every listed
 * key, then fills first-run values. Saving rereads the file so unlisted lines survive.
 * LoadSettings needs SetSettingsScreenSize first and then hands the key and links to their
 * modules.
 */
#include "foundation/settings.h"

#include <optional>
#include <type_traits>

#include "foundation/inifile.h"
#include "foundation/language.h"
#include "foundation/paths.h"
#include "foundation/text.h"

TSettings Settings;
// An alias of Settings.Main.Language, so a change through either name is seen through the other.
std::string& CurrentLanguage = Settings.Main.Language;

namespace {

// Zero until SetSettingsScreenSize; LoadSettings passes them on for first-run centring.
int gScreenWidth = 0;
int gScreenHeight = 0;

// kTransformed values pass through TransformSettingText, with 0 when reading and 1 when writing.
enum class TStorage { kPlain, kTransformed };

// Every key of the file in the order it is read and written, with its default. `visit` is called with the
// section, the key, a reference to the member and the default.
template <class Settings, class Visitor>
void VisitKeys(Settings& s, Visitor&& visit) {
  using T = TStorage;
  auto& m = s.Main;
  // Only text keys pass a TStorage; without it the visitors take the int or bool path. The empty
  // Language default is what LoadSettingsFile treats as a first run.
  visit("Main", "Language", m.Language, "", T::kPlain);
  visit("Main", "Left", m.Left, 0);
  visit("Main", "Top", m.Top, 0);
  visit("Main", "Width", m.Width, 1024);
  visit("Main", "Height", m.Height, 768);
  visit("Main", "Maximize", m.Maximize, true);
  visit("Main", "TreeWidth", m.TreeWidth, 280);
  visit("Main", "RightPanelsWidth", m.RightPanelsWidth, 200);
  visit("Main", "FindFileBar", m.FindFileBar, true);
  visit("Main", "ImageBar", m.ImageBar, true);
  visit("Main", "WhereBar", m.WhereBar, true);
  visit("Main", "EncryptedInColor", m.EncryptedInColor, true);
  visit("Main", "DontAskOnClose", m.DontAskOnClose, false);
  visit("Main", "EngineerMode", m.EngineerMode, false);
  auto& fl = s.FileList;
  visit("FileList", "Tab", fl.Tab, 0);
  visit("FileList", "ViewStyle", fl.ViewStyle, 2);
  visit("FileList", "SortIndex", fl.SortIndex, 0);
  // Read as any number but forced to -1 or 1 after loading.
  visit("FileList", "SortRevers", fl.SortRevers, 1);
  visit("FileList", "Column0Width", fl.Column0Width, 200);
  visit("FileList", "Column1Width", fl.Column1Width, 130);
  visit("FileList", "Column2Width", fl.Column2Width, 90);
  visit("FileList", "Column3Width", fl.Column3Width, 90);
  visit("FileList", "Column4Width", fl.Column4Width, 130);
  visit("FileList", "Column5Width", fl.Column5Width, 130);
  auto& fd = s.FileListDisks;
  visit("FileListDisks", "ViewStyle", fd.ViewStyle, 4);
  visit("FileListDisks", "SortIndex", fd.SortIndex, 0);
  visit("FileListDisks", "SortRevers", fd.SortRevers, 1);
  visit("FileListDisks", "Column0Width", fd.Column0Width, 200);
  visit("FileListDisks", "Column1Width", fd.Column1Width, 160);
  visit("FileListDisks", "Column2Width", fd.Column2Width, 90);
  visit("FileListDisks", "Column3Width", fd.Column3Width, 90);
  visit("FileListDisks", "Column4Width", fd.Column4Width, 110);
  visit("Preview", "IsOn", s.Preview.IsOn, true);
  visit("Preview", "Hex", s.Preview.Hex, true);
  auto& rl = s.RecoveryList;
  visit("RecoveryList", "IsOn", rl.IsOn, false);
  visit("RecoveryList", "Height", rl.Height, 300);
  visit("RecoveryList", "ViewStyle", rl.ViewStyle, 3);
  visit("RecoveryList", "SortIndex", rl.SortIndex, 0);
  visit("RecoveryList", "SortRevers", rl.SortRevers, 1);
  visit("RecoveryList", "Column0Width", rl.Column0Width, 200);
  visit("RecoveryList", "Column1Width", rl.Column1Width, 160);
  visit("RecoveryList", "Column2Width", rl.Column2Width, 90);
  auto& hv = s.HexViewer;
  visit("HexViewer", "Left", hv.Left, 100);
  visit("HexViewer", "Top", hv.Top, 100);
  visit("HexViewer", "Width", hv.Width, 960);
  visit("HexViewer", "Height", hv.Height, 600);
  visit("HexViewer", "Maximize", hv.Maximize, true);
  visit("HexViewer", "InfoIsOn", hv.InfoIsOn, true);
  visit("HexViewer", "GotoIsOn", hv.GotoIsOn, true);
  visit("Properties", "SystemAttributes", s.Properties.SystemAttributes, false);
  visit("Master", "ShowOnStartup", s.Master.ShowOnStartup, true);
  visit("Master", "AutoClose", s.Master.AutoClose, false);
  auto& mr = s.Master_Recovery;
  visit("Master_Recovery", "Type", mr.Type, 0);
  visit("Master_Recovery", "Remember", mr.Remember, false);
  visit("Master_Recovery", "Path", mr.Path, "", T::kPlain);
  visit("Master_Recovery", "Folders", mr.Folders, true);
  visit("Master_Recovery", "ADS", mr.ADS, true);
  visit("Master_Recovery", "CanReplaceSymbols", mr.CanReplaceSymbols, false);
  visit("Master_Recovery", "UnknownSymbols", mr.UnknownSymbols, "_", T::kPlain);
  visit("Master_ZIP", "File", s.Master_ZIP.File, "", T::kPlain);
  auto& ftp = s.Master_FTP;
  visit("Master_FTP", "ServerName", ftp.ServerName, "", T::kTransformed);
  visit("Master_FTP", "UserName", ftp.UserName, "", T::kTransformed);
  visit("Master_FTP", "Password", ftp.Password, "", T::kTransformed);
  visit("Master_FTP", "RememberPassword", ftp.RememberPassword, false);
  visit("Master_FTP", "RemoteDir", ftp.RemoteDir, "", T::kTransformed);
  visit("Master_FTP", "PassiveMode", ftp.PassiveMode, true);
  auto& proxy = s.Master_FTP_Proxy;
  visit("Master_FTP_Proxy", "Use", proxy.Use, false);
  visit("Master_FTP_Proxy", "ServerName", proxy.ServerName, "", T::kTransformed);
  visit("Master_FTP_Proxy", "UserName", proxy.UserName, "", T::kTransformed);
  visit("Master_FTP_Proxy", "Password", proxy.Password, "", T::kTransformed);
  visit("Master_FTP_Proxy", "RememberPassword", proxy.RememberPassword, false);
  visit("DiskImage", "Path", s.DiskImage.Path, "C:\\", T::kPlain);
  visit("DiskImage", "Type", s.DiskImage.Type, 0);
  auto& f = s.Find;
  visit("Find", "Advanced", f.Advanced, false);
  visit("Find", "Text", f.Text, "", T::kPlain);
  visit("Find", "CaseSensitive", f.CaseSensitive, false);
  visit("Find", "WholeWords", f.WholeWords, false);
  visit("Find", "HiddenFiles", f.HiddenFiles, true);
  visit("Find", "SystemFiles", f.SystemFiles, true);
  visit("Find", "BySize", f.BySize, false);
  visit("Find", "SizeType", f.SizeType, 0);
  visit("Find", "SizeAtLeast", f.SizeAtLeast, 0);
  visit("Find", "SizeSpecify", f.SizeSpecify, 0);
  visit("Find", "ByDate", f.ByDate, false);
  visit("Find", "DateCreated", f.DateCreated, 0);
  visit("Find", "DateType", f.DateType, 0);
}

// How each type of key reads from the file. `raw` is the file's value, nullopt for a missing key.
int ReadValue(const std::optional<std::string>& raw, int fallback) {
  // A missing key, or one ParseInt rejects, gives the default.
  if (!raw) return fallback;
  return ini::ParseInt(*raw).value_or(fallback);
}

bool ReadValue(const std::optional<std::string>& raw, bool fallback) {
  if (!raw) return fallback;
  std::optional<int> n = ini::ParseInt(*raw);
  // Any nonzero number reads as true, e.g. "2"; text that is not a number keeps the default.
  return n ? *n != 0 : fallback;
}

std::string ReadValue(const std::optional<std::string>& raw, const char* fallback, TStorage storage,
                      const std::string& transformKey) {
  // A missing key gives the default as is, without the transform.
  if (!raw) return fallback;
  if (storage == TStorage::kTransformed) return TransformSettingText(*raw, 0, transformKey);
  return *raw;
}

std::string WriteForm(int value) { return std::to_string(value); }
std::string WriteForm(bool value) { return value ? "1" : "0"; }

}  // namespace

// "/opt/app" and "/opt/app/" both give "/opt/app/Settings.ini"; an empty folder gives the bare
// name, relative to the current directory.
std::string SettingsFilePath(const std::string& programFolder) {
  if (programFolder.empty() || programFolder.back() == '/') return programFolder + "Settings.ini";
  return programFolder + "/Settings.ini";
}

void LoadSettingsFile(const std::string& path, TSettings& settings, const TSettingsEnvironment& environment) {
  TIniFile file;
  file.LoadFromFile(path);  // a missing or unreadable file simply gives the defaults

  // The transform key comes first: the transformed values cannot be read without it.
  std::string key = file.Read("Master_FTP", "TransformKey").value_or(kDefaultSettingTextKey);
  // An empty key in the file counts as missing too.
  if (key.empty()) key = kDefaultSettingTextKey;
  settings.Master_FTP.TransformKey = key;

  const TWebLinks defaults;
  TWebLinks& links = settings.Links;
  // Links are stored as read; SiteRoot and GetSocialURL replace unusable values when addresses are
  // built.
  links.siteRoot = file.Read("Links", "SiteRoot").value_or(defaults.siteRoot);
  const char* const kSocial[] = {"Facebook", "Twitter", "LinkedIn", "VK", "YouTube"};
  for (size_t i = 0; i < links.social.size(); ++i)
    links.social[i] = file.Read("Links", kSocial[i]).value_or(defaults.social[i]);
  links.supportEmail = file.Read("Links", "SupportEmail").value_or(defaults.supportEmail);

  // The storage pack is empty for numbers and bools, so only text keys receive the transform key.
  VisitKeys(settings, [&](const char* section, const char* name, auto& member, auto fallback, auto... storage) {
    std::optional<std::string> raw = file.Read(section, name);
    if constexpr (sizeof...(storage) == 0) {
      member = ReadValue(raw, fallback);
    } else {
      member = ReadValue(raw, fallback, storage..., key);
    }
  });

  if (settings.Main.Language.empty()) {
    settings.Main.Language =
        environment.InstallerLanguage ? environment.InstallerLanguage() : GetInstallerLanguage();
    // E.g. a 1920x1080 screen and the default 1024x768 give Left 448 and Top 156; with no screen
    // size set they come out -512 and -384.
    settings.Main.Left = (environment.ScreenWidth - settings.Main.Width) / 2;
    settings.Main.Top = (environment.ScreenHeight - settings.Main.Height) / 2;
  }
  // Any value but -1 becomes 1, e.g. a stored 0 or 5, so only -1 and 1 leave loading.
  if (settings.FileList.SortRevers != -1) settings.FileList.SortRevers = 1;
  if (settings.FileListDisks.SortRevers != -1) settings.FileListDisks.SortRevers = 1;
}

void SaveSettingsFile(const std::string& path, const TSettings& settings) {
  TIniFile file;
  // Loading the existing file first keeps keys outside VisitKeys, such as TransformKey and the
  // Links section, on their lines.
  file.LoadFromFile(path);
  // Same empty-key rule as loading, so values are written with the key they will be read back
  // with.
  std::string key = settings.Master_FTP.TransformKey;
  if (key.empty()) key = kDefaultSettingTextKey;

  VisitKeys(settings, [&](const char* section, const char* name, const auto& member, auto fallback, auto... storage) {
    using Member = std::decay_t<decltype(member)>;
    std::optional<std::string> raw = file.Read(section, name);
    if constexpr (std::is_same_v<Member, std::string>) {
      std::string value = member;
      // A password reaches the file only while the user asked to remember it.
      if (&member == &settings.Master_FTP.Password && !settings.Master_FTP.RememberPassword) value.clear();
      if (&member == &settings.Master_FTP_Proxy.Password && !settings.Master_FTP_Proxy.RememberPassword) value.clear();
      // Comparing the decoded file value, not the raw text, keeps a transformed line unchanged
      // when it already reads as the value.
      if (raw && ReadValue(raw, fallback, storage..., key) == value) return;
      // A fold over the storage pack; an empty pack gives false.
      bool transformed = ((storage == TStorage::kTransformed) || ...);
      file.Write(section, name, transformed ? TransformSettingText(value, 1, key) : value);
    } else {
      if constexpr (std::is_same_v<Member, bool>) {
        // A false EngineerMode writes nothing, so whatever line the file has stays.
        if (&member == &settings.Main.EngineerMode && !member) return;  // only the file switches it off
      }
      // A value that already reads as the member's value keeps its line as it is.
      if (raw && ini::ParseInt(*raw) && ReadValue(raw, fallback) == member) return;
      file.Write(section, name, WriteForm(member));
    }
  });
  file.SaveToFile(path);
}

void SetSettingsScreenSize(int width, int height) {
  // Only loads that come after this call use the size.
  gScreenWidth = width;
  gScreenHeight = height;
}

void LoadSettings() {
  TSettingsEnvironment environment;
  environment.ScreenWidth = gScreenWidth;
  environment.ScreenHeight = gScreenHeight;
  LoadSettingsFile(SettingsFilePath(GetProgramPath()), Settings, environment);
  // Only from here do the settings-text transform and the links use the file's key and addresses.
  SetSettingTextKey(Settings.Master_FTP.TransformKey);
  SetWebLinks(Settings.Links);
}

// Saves to whatever folder GetProgramPath answers now, so an override set after loading redirects
// the save.
void SaveSettings() { SaveSettingsFile(SettingsFilePath(GetProgramPath()), Settings); }
