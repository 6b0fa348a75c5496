/*
 * Checks how web addresses are built from a language name and a configurable set of links. A
 * language name picks a localized site folder, matched without regard to case, and a page falls
 * back to the unlocalized root where that language has no folder. The configured links are global
 * state, so tests that change them copy WebLinks() first and hand the copy back to SetWebLinks()
 * at the end. Opening a link goes through a replaceable shell hook, which here records each target
 * instead of launching it.
 */
#include "foundation/links.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/settings.h"

namespace {

const std::string kRoot = "https://www.kestrova.com/";

TEST(WebLinks, LocalizedAddresses) {
  // Each language maps separately to a home, support and help folder, and an empty folder means
  // that page comes from the unlocalized root. Japanese, for example, has a localized support page
  // but an unlocalized help page.
  struct Case {
    const char* language;
    const char* home;
    const char* support;
    const char* help;
  } const cases[] = {
      {"Deutsch", "de/", "de/", "de/"},   {"DEUTSCH", "de/", "de/", "de/"}, {"Japanese", "jp/", "jp/", ""},
      {"Spanish", "es/", "", ""},         {"Arabic", "ae/", "ae/", ""},     {"Ukrainian", "ua/", "ua/", "ua/"},
      {"Dutch", "", "", ""},              {"English", "", "", ""},          {"", "", "", ""},
  };
  for (const auto& c : cases) {
    // The unlocalized home address drops the root's trailing slash, while a localized one keeps
    // it.
    const std::string home = *c.home ? kRoot + c.home : "https://www.kestrova.com";
    EXPECT_EQ(GetSiteURL(c.language), home) << c.language;
    EXPECT_EQ(GetSiteLink(c.language), home) << c.language;
    EXPECT_EQ(GetSupportURL(c.language), kRoot + c.support + "support.php") << c.language;
    EXPECT_EQ(GetHelpTopicURL("using_search.php", c.language), kRoot + c.help + "kestrova/help/using_search.php")
        << c.language;
    EXPECT_EQ(GetSiteCaption(c.language), "www.kestrova.com") << c.language;
  }
  // An empty topic yields the help folder itself, ending in a slash. French has a help folder even
  // though it is not in the table above.
  EXPECT_EQ(GetHelpTopicURL("", "French"), kRoot + "fr/kestrova/help/");
  EXPECT_TRUE(IsRussianOrUkrainian("russian"));
  EXPECT_TRUE(IsRussianOrUkrainian("Ukrainian"));
  EXPECT_FALSE(IsRussianOrUkrainian("Polish"));
}

TEST(WebLinks, SiteRootIsASettingWithADefault) {
  const TWebLinks saved = WebLinks();
  TWebLinks links;
  links.siteRoot = "http://mirror.example.org/recovery";
  SetWebLinks(links);
  EXPECT_EQ(GetSiteURL("Italian"), "http://mirror.example.org/recovery/it/");
  EXPECT_EQ(GetSiteCaption("Italian"), "mirror.example.org/recovery");
  links.siteRoot = "file:///etc/";  // not a web address: the default stands in
  SetWebLinks(links);
  EXPECT_EQ(GetSupportURL("English"), kRoot + "support.php");
  SetWebLinks(saved);
}

TEST(WebLinks, SocialAddressesThatAreNoWebPagesFallBack) {
  const TWebLinks saved = WebLinks();
  TWebLinks links;
  // Entries 1 and 3 are not web pages, so they fall back to the defaults, while an empty entry
  // stays empty. The mail entry here is a file path, so it falls back to its default as well.
  links.social = {"https://example.org/fb", "file:///bin/sh", "", "javascript:alert(1)", ""};
  links.supportEmail = "/usr/bin/xterm";
  SetWebLinks(links);
  const TWebLinks defaults;
  EXPECT_EQ(GetSocialURL(0), "https://example.org/fb");
  EXPECT_EQ(GetSocialURL(1), defaults.social[1]);
  EXPECT_EQ(GetSocialURL(2), "");  // no page: the button is hidden
  EXPECT_EQ(GetSocialURL(3), defaults.social[3]);
  EXPECT_EQ(GetSocialURL(9), defaults.supportEmail);
  SetWebLinks(saved);
}

TEST(WebLinks, SocialPagesAndOpening) {
  std::vector<std::string> opened;
  // The hook replaces the real shell open, so nothing is launched and each target is recorded in
  // order.
  SetShellOpenHook([&](const std::string& target) { opened.push_back(target); });
  EXPECT_EQ(GetSocialURL(4), "");
  EXPECT_EQ(GetSocialURL(7), WebLinks().supportEmail);
  EXPECT_EQ(GetSocialURL(-1), WebLinks().supportEmail);
  EXPECT_EQ(GetSocialURL(0), WebLinks().social[0]);
  // Entry 4 is empty by default, so opening it records nothing.
  OpenSocialLink(4);
  EXPECT_TRUE(opened.empty());
  OpenSocialLink(1);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], WebLinks().social[1]);

  const std::string saved = CurrentLanguage;
  CurrentLanguage = "Deutsch";
  // With no language argument, ShowHelpTopic and GetSiteURL use the global CurrentLanguage.
  ShowHelpTopic("using_properties.php");
  EXPECT_EQ(opened.back(), kRoot + "de/kestrova/help/using_properties.php");
  EXPECT_EQ(GetSiteURL(), kRoot + "de/");
  CurrentLanguage = saved;

  // A hook that throws must not escape ShellOpen. Clearing the hook afterwards keeps both the
  // throwing hook and the captured vector out of later tests.
  SetShellOpenHook([](const std::string&) { throw 1; });
  ShellOpen("https://example.org/");  // failures are ignored
  SetShellOpenHook(nullptr);
  ShellOpen("https://example.org/");
}

}  // namespace
