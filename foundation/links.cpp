/*
 * Builds the program's web addresses from the links installed by SetWebLinks and the interface
 * language, and opens them through a hook the user interface installs. Every address starts from
 * SiteRoot, and Code inserts a language folder from kLocalized that depends on the kind of page.
 * The links and the hook are file-level state. SetWebLinks should run before addresses are asked
 * for. The hook is copied under a mutex and called outside it.
 */
#include "foundation/links.h"

#include <mutex>

#include "foundation/settings.h"

namespace {

TWebLinks gLinks;
std::mutex gOpenMutex;
std::function<void(const std::string&)> gShellOpen;

enum TPage { kHome, kSupport, kHelp };

struct TLocalized {
  const char* language;
  const char* home;
  const char* support;
  const char* help;
};

// Languages with translated pages; every other language uses the site root.
constexpr TLocalized kLocalized[] = {
    {"arabic", "ae/", "ae/", ""},      {"chinese", "cn/", "cn/", ""},    {"deutsch", "de/", "de/", "de/"},
    {"french", "fr/", "fr/", "fr/"},   {"italian", "it/", "it/", "it/"}, {"japanese", "jp/", "jp/", ""},
    {"russian", "ru/", "ru/", "ru/"},  {"spanish", "es/", "", ""},       {"ukrainian", "ua/", "ua/", "ua/"},
};

// Lowers ASCII letters only, so "French" and "FRENCH" match alike; other bytes stay as they are.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Empty both for a language missing from kLocalized and for a page that language has no
// translation of; e.g. ("Spanish", kSupport) gives "", which leads to the root's own support page.
std::string Code(const std::string& language, TPage page) {
  const std::string lower = Lower(language);
  for (const auto& l : kLocalized)
    if (lower == l.language) return page == kHome ? l.home : page == kSupport ? l.support : l.help;
  return {};
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// An empty or scheme-less setting is replaced by the default root, so root.back() always sees a
// non-empty string; the final slash is added so callers can append a folder code directly.
std::string SiteRoot() {
  std::string root = gLinks.siteRoot;
  if (!StartsWith(root, "https://") && !StartsWith(root, "http://")) root = TWebLinks{}.siteRoot;
  if (root.back() != '/') root += '/';
  return root;
}

std::string WithScheme(const std::string& address) {
  return StartsWith(address, "http") ? address : "http://" + address;
}

// The host part of an address: without "http://" or "https://" and one trailing "/".
std::string Bare(std::string address) {
  if (StartsWith(address, "http://")) address.erase(0, 7);
  if (StartsWith(address, "https://")) address.erase(0, 8);
  if (!address.empty() && address.back() == '/') address.pop_back();
  return address;
}

}  // namespace

void SetWebLinks(const TWebLinks& links) { gLinks = links; }
const TWebLinks& WebLinks() { return gLinks; }

std::string GetSiteURL(const std::string& language) {
  const std::string root = SiteRoot();
  const std::string code = Code(language, kHome);
  // With no language folder the root's trailing slash is dropped; a translated home page keeps the
  // slash that ends its code.
  return code.empty() ? root.substr(0, root.size() - 1) : root + code;
}

std::string GetSiteLink(const std::string& language) { return WithScheme(GetSiteURL(language)); }

std::string GetSiteCaption(const std::string& language) {
  // Bare strips only the scheme and one slash, so a translated page still holds "/" between host
  // and folder, and the caption then falls back to the bare root.
  std::string caption = Bare(GetSiteURL(language));
  if (caption.find_first_of("/\\") != std::string::npos) caption = Bare(SiteRoot());
  return caption;
}

std::string GetSupportURL(const std::string& language) {
  return WithScheme(SiteRoot() + Code(language, kSupport) + "support.php");
}

std::string GetHelpTopicURL(const std::string& topic, const std::string& language) {
  return SiteRoot() + Code(language, kHelp) + "kestrova/help/" + topic;
}

bool IsRussianOrUkrainian(const std::string& language) {
  const std::string lower = Lower(language);
  return lower == "russian" || lower == "ukrainian";
}

std::string GetSiteURL() { return GetSiteURL(CurrentLanguage); }
std::string GetSiteLink() { return GetSiteLink(CurrentLanguage); }
std::string GetSiteCaption() { return GetSiteCaption(CurrentLanguage); }
std::string GetSupportURL() { return GetSupportURL(CurrentLanguage); }
bool IsRussianOrUkrainian() { return IsRussianOrUkrainian(CurrentLanguage); }

std::string GetSocialURL(int index) {
  const TWebLinks defaults;
  // An index inside the array gives its page; a stored value that is neither empty nor a web
  // address is swapped for the default of the same index.
  if (index >= 0 && index < static_cast<int>(gLinks.social.size())) {
    const std::string& page = gLinks.social[static_cast<std::size_t>(index)];
    const bool web = page.empty() || StartsWith(page, "https://") || StartsWith(page, "http://");
    return web ? page : defaults.social[static_cast<std::size_t>(index)];
  }
  // Negative and too-large indexes all end here, with the mail address checked the same way.
  return StartsWith(gLinks.supportEmail, "mailto:") ? gLinks.supportEmail : defaults.supportEmail;
}

void SetShellOpenHook(std::function<void(const std::string&)> open) {
  std::lock_guard lock(gOpenMutex);
  gShellOpen = std::move(open);
}

// The hook is copied under the lock and called after release, so a hook calling SetShellOpenHook
// cannot deadlock; its exceptions are swallowed.
void ShellOpen(const std::string& target) {
  std::function<void(const std::string&)> open;
  {
    std::lock_guard lock(gOpenMutex);
    open = gShellOpen;
  }
  try {
    if (open) open(target);
  } catch (...) {
  }
}

void ShowHelpTopic(const std::string& topic) { ShellOpen(GetHelpTopicURL(topic, CurrentLanguage)); }

void OpenSocialLink(int index) {
  const std::string address = GetSocialURL(index);
  // An empty or whitespace-only address, such as an index without a page, opens nothing.
  if (address.find_first_not_of(" \t\r\n") != std::string::npos) ShellOpen(address);
}
