#pragma once
// The settings store: the user's choices between runs, kept in Settings.ini in the program folder.
//
// LoadSettings reads every key once at start-up into the global `Settings`; the windows read and change the
// members directly during the run; SaveSettings writes them all back when the main window closes. A member is
// named by its section and key: Settings.Master.ShowOnStartup is `Master`/`ShowOnStartup` of the file.
// Members start as 0, false or empty until LoadSettings fills them.
#include <functional>
#include <string>

#include "foundation/links.h"

struct TSettings {
  struct TMain {
    std::string Language;  // CurrentLanguage; empty means a first run
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool Maximize = false;
    int TreeWidth = 0, RightPanelsWidth = 0;
    bool FindFileBar = false, ImageBar = false, WhereBar = false, EncryptedInColor = false;
    bool DontAskOnClose = false;
    bool EngineerMode = false;  // only the file switches it on or off
    bool operator==(const TMain&) const = default;
  } Main;
  struct TFileList {
    int Tab = 0, ViewStyle = 0, SortIndex = 0, SortRevers = 0;
    int Column0Width = 0, Column1Width = 0, Column2Width = 0, Column3Width = 0, Column4Width = 0, Column5Width = 0;
    bool operator==(const TFileList&) const = default;
  } FileList;
  struct TFileListDisks {
    int ViewStyle = 0, SortIndex = 0, SortRevers = 0;
    int Column0Width = 0, Column1Width = 0, Column2Width = 0, Column3Width = 0, Column4Width = 0;
    bool operator==(const TFileListDisks&) const = default;
  } FileListDisks;
  struct TPreview {
    bool IsOn = false, Hex = false;
    bool operator==(const TPreview&) const = default;
  } Preview;
  struct TRecoveryList {
    bool IsOn = false;
    int Height = 0, ViewStyle = 0, SortIndex = 0, SortRevers = 0;
    int Column0Width = 0, Column1Width = 0, Column2Width = 0;
    bool operator==(const TRecoveryList&) const = default;
  } RecoveryList;
  struct THexViewer {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool Maximize = false, InfoIsOn = false, GotoIsOn = false;
    bool operator==(const THexViewer&) const = default;
  } HexViewer;
  struct TProperties {
    bool SystemAttributes = false;
    bool operator==(const TProperties&) const = default;
  } Properties;
  struct TMaster {
    bool ShowOnStartup = false, AutoClose = false;
    bool operator==(const TMaster&) const = default;
  } Master;
  struct TMasterRecovery {
    int Type = 0;  // 0 folder, 1 ZIP archive, 2 FTP server
    bool Remember = false;
    std::string Path;
    bool Folders = false, ADS = false, CanReplaceSymbols = false;
    std::string UnknownSymbols;
    bool operator==(const TMasterRecovery&) const = default;
  } Master_Recovery;
  struct TMasterZIP {
    std::string File;
    bool operator==(const TMasterZIP&) const = default;
  } Master_ZIP;
  struct TMasterFTP {
    std::string ServerName, UserName, Password;
    bool RememberPassword = false;
    std::string RemoteDir;
    bool PassiveMode = false;
    // Key of the reversible transform that keeps the server, user and password values out of plain sight in
    // the file. Only the file changes it; the program never writes it.
    std::string TransformKey;
    bool operator==(const TMasterFTP&) const = default;
  } Master_FTP;
  struct TMasterFTPProxy {
    bool Use = false;
    std::string ServerName, UserName, Password;
    bool RememberPassword = false;
    bool operator==(const TMasterFTPProxy&) const = default;
  } Master_FTP_Proxy;
  struct TDiskImage {
    std::string Path;
    int Type = 0;  // 0 a folder, 1 an FTP server
    bool operator==(const TDiskImage&) const = default;
  } DiskImage;
  struct TFind {
    bool Advanced = false;
    std::string Text;
    bool CaseSensitive = false, WholeWords = false, HiddenFiles = false, SystemFiles = false, BySize = false;
    int SizeType = 0, SizeAtLeast = 0, SizeSpecify = 0;
    bool ByDate = false;
    int DateCreated = 0, DateType = 0;
    bool operator==(const TFind&) const = default;
  } Find;
  // Section Links: the web site and the social pages (SiteRoot, Facebook, Twitter, LinkedIn, VK, YouTube,
  // SupportEmail). Only the file changes them; the program never writes them.
  TWebLinks Links;
  bool operator==(const TSettings&) const = default;
};

extern TSettings Settings;
// The base name of the language files in use (`Main`/`Language`).
extern std::string& CurrentLanguage;

// What loading needs from outside the store.
struct TSettingsEnvironment {
  // The primary screen's size in pixels, for centring the main window on a first run.
  int ScreenWidth = 0;
  int ScreenHeight = 0;
  // The installer's language; GetInstallerLanguage() when not set.
  std::function<std::string()> InstallerLanguage;
};

// Full path of Settings.ini in the given program folder (with or without its trailing slash).
std::string SettingsFilePath(const std::string& programFolder);

// Fills `settings` from the file; a missing or unreadable file gives every default.
void LoadSettingsFile(const std::string& path, TSettings& settings, const TSettingsEnvironment& environment);
// Writes `settings` to the file, created when missing, with mode 0600. A read-only file is left alone; no
// failure is reported. Keys whose value in the file already reads as the member's value keep their line
// byte for byte.
void SaveSettingsFile(const std::string& path, const TSettings& settings);

// The screen size the program's LoadSettings centres the main window on; the user interface sets it first.
void SetSettingsScreenSize(int width, int height);

// The program's own entry points: the global `Settings` and Settings.ini in the program folder. LoadSettings
// also makes the file's transform key the one the settings-text transform uses, and its web addresses the
// ones the links use.
void LoadSettings();
void SaveSettings();
