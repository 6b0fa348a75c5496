#pragma once
// Addresses of the online help, the web site, the support page and the social-network pages, and opening
// them. Help pages and the home and support pages have translated copies for some interface languages.
#include <array>
#include <functional>
#include <string>

// The addresses come from the settings (section Links of Settings.ini, never written by the program); each
// value that is not an address of its kind stands for its default, so the file cannot make the program
// open anything but a web page or a mail address.
struct TWebLinks {
  // The site root: begins with "https://" (or "http://") and ends with "/". Any other value stands for the
  // default.
  std::string siteRoot = "https://www.kestrova.com/";
  // Social pages by index: Facebook, Twitter, LinkedIn, VK, YouTube (empty: no page).
  std::array<std::string, 5> social = {"https://www.facebook.com/kestrova", "https://twitter.com/kestrova",
                                       "https://www.linkedin.com/company/kestrova", "https://vk.com/kestrova", ""};
  // What any other social index gives.
  std::string supportEmail = "mailto:support@kestrova.com";
  bool operator==(const TWebLinks&) const = default;
};
void SetWebLinks(const TWebLinks& links);
const TWebLinks& WebLinks();

// The addresses for an interface language (a language file's base name, compared without regard to case).
std::string GetSiteURL(const std::string& language);
std::string GetSiteLink(const std::string& language);
std::string GetSiteCaption(const std::string& language);
std::string GetSupportURL(const std::string& language);
std::string GetHelpTopicURL(const std::string& topic, const std::string& language);
bool IsRussianOrUkrainian(const std::string& language);
// The same for the current interface language.
std::string GetSiteURL();
std::string GetSiteLink();
std::string GetSiteCaption();
std::string GetSupportURL();
bool IsRussianOrUkrainian();

// The social page of an index: 0 Facebook, 1 Twitter, 2 LinkedIn, 3 VK, 4 YouTube (empty); any other
// index gives the support e-mail address.
std::string GetSocialURL(int index);

// Opening goes through the platform: the user interface installs the opener (the desktop's default
// browser or mail program). Without one, nothing opens. Failures are ignored.
void SetShellOpenHook(std::function<void(const std::string& target)> open);
void ShellOpen(const std::string& target);
// Opens the help page of a topic ("using_search.php"; empty for the help's start page) in the current
// interface language.
void ShowHelpTopic(const std::string& topic);
// Opens the social page of an index when it has one.
void OpenSocialLink(int index);
