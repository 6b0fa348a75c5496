// Listing lines of the three server styles, the names that must never be shown or sent back, the
// host-and-port rule of the connection settings, and the ftp:// URLs of fsdump.
#include <gtest/gtest.h>

#include <string>

#include "foundation/format.h"
#include "output/ftp_listing.h"

namespace {

TDateTime Date(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  TDateTime v = 0;
  EXPECT_TRUE(TryEncodeDateTime(y, mo, d, h, mi, s, 0, v));
  return v;
}

struct LineCase {
  const char* Line;
  TFtpLineResult Result;
  const char* Name;
  bool Folder;
  int64_t Size;
  TDateTime Modified;
};

TEST(FtpListing, LinesOfTheThreeStyles) {
  const TDateTime now = Date(2026, 6, 15, 12, 0);
  const LineCase cases[] = {
      // Unix, as vsftpd, ProFTPD and pyftpdlib write it.
      {"-rw-r--r--    1 1000     1000         1536 Mar 03 14:05 report.pdf", TFtpLineResult::Entry, "report.pdf",
       false, 1536, Date(2026, 3, 3, 14, 5)},
      {"drwxr-xr-x   2 owner group 4096 Feb 10  2021 my folder", TFtpLineResult::Entry, "my folder", true, 4096,
       Date(2021, 2, 10)},
      // No group column; a time more than a day ahead belongs to last year.
      {"-rw-------   1 owner 12 Dec 24 08:00 gift.txt", TFtpLineResult::Entry, "gift.txt", false, 12,
       Date(2025, 12, 24, 8, 0)},
      {"lrwxrwxrwx 1 root root 7 Jan  1  2020 latest -> v1.2.3", TFtpLineResult::Entry, "latest", false, 7,
       Date(2020, 1, 1)},
      // Blanks inside and at the end of a name are kept.
      {"-rw-r--r-- 1 a b 5 Jun 01 09:30 two  blanks ", TFtpLineResult::Entry, "two  blanks ", false, 5,
       Date(2026, 6, 1, 9, 30)},
      {"-rw-r--r-- 1 a b 5 Jun 01 09:30 crlf.txt\r", TFtpLineResult::Entry, "crlf.txt", false, 5,
       Date(2026, 6, 1, 9, 30)},
      // MS-DOS (IIS), 12- and 24-hour clocks, two- and four-digit years.
      {"01-15-20  10:30AM       <DIR>          Old Stuff", TFtpLineResult::Entry, "Old Stuff", true, 0,
       Date(2020, 1, 15, 10, 30)},
      {"11-02-98  12:05PM                 2048 setup.exe", TFtpLineResult::Entry, "setup.exe", false, 2048,
       Date(1998, 11, 2, 12, 5)},
      {"03-04-2022  23:59            1000 late.log", TFtpLineResult::Entry, "late.log", false, 1000,
       Date(2022, 3, 4, 23, 59)},
      {"07-08-21  12:00AM                    1 midnight", TFtpLineResult::Entry, "midnight", false, 1,
       Date(2021, 7, 8, 0, 0)},
      // AS/400: month first with slashes, day first with dots; libraries, files and trailing "/" are folders.
      {"QSYS           18944 04/27/01 00:25:22 *LIB       QGPL/", TFtpLineResult::Entry, "QGPL", true, 18944,
       Date(2001, 4, 27, 0, 25, 22)},
      {"OWNER          12345 27.04.2011 13:14:15 *STMF      data.csv", TFtpLineResult::Entry, "data.csv", false,
       12345, Date(2011, 4, 27, 13, 14, 15)},
      {"OWNER           8192 01/02/03 01:02:03 *FILE      SRCFILE", TFtpLineResult::Entry, "SRCFILE", true, 8192,
       Date(2003, 1, 2, 1, 2, 3)},
      // Not entries.
      {"total 48", TFtpLineResult::Skip, "", false, 0, 0},
      {"", TFtpLineResult::Skip, "", false, 0, 0},
      {"   \r", TFtpLineResult::Skip, "", false, 0, 0},
      {"hello world", TFtpLineResult::Skip, "", false, 0, 0},
      {"-rw-r--r-- 1 a b 5 Foo 01 09:30 x", TFtpLineResult::Skip, "", false, 0, 0},
      {"13-45-20  10:30AM  <DIR>  bad date", TFtpLineResult::Skip, "", false, 0, 0},
      {"01-15-20  13:30PM  <DIR>  bad clock", TFtpLineResult::Skip, "", false, 0, 0},
      // Names that may never be shown or sent back.
      {"drwxr-xr-x 2 a b 0 Jan 05 10:20 .", TFtpLineResult::Skip, "", false, 0, 0},
      {"drwxr-xr-x 2 a b 0 Jan 05 10:20 ..", TFtpLineResult::Skip, "", false, 0, 0},
      {"-rw-r--r-- 1 a b 0 Jan 05 10:20 ../x", TFtpLineResult::Skip, "", false, 0, 0},
      {"-rw-r--r-- 1 a b 0 Jan 05 10:20 a/b", TFtpLineResult::Skip, "", false, 0, 0},
      {"-rw-r--r-- 1 a b 0 Jan 05 10:20 x\rDELE y", TFtpLineResult::Skip, "", false, 0, 0},
      {"-rw-r--r-- 1 a b 0 Jan 05 10:20 ", TFtpLineResult::Skip, "", false, 0, 0},
      {"01-15-20  10:30AM  12  tab\tname", TFtpLineResult::Skip, "", false, 0, 0},
      // Numbers no 64-bit value holds fail the whole listing.
      {"-rw-r--r-- 1 a b 99999999999999999999 Jan 05 10:20 huge", TFtpLineResult::Failure, "", false, 0, 0},
      {"01-15-20  10:30AM  99999999999999999999 huge", TFtpLineResult::Failure, "", false, 0, 0},
      {"O 99999999999999999999 01/02/03 01:02:03 *STMF huge", TFtpLineResult::Failure, "", false, 0, 0},
      // The largest that fits is taken as it is.
      {"-rw-r--r-- 1 a b 9223372036854775807 Jan 05 10:20 max", TFtpLineResult::Entry, "max", false,
       INT64_MAX, Date(2026, 1, 5, 10, 20)},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.Line);
    TFtpFileInfo info;
    ASSERT_EQ(ParseFtpListLine(c.Line, now, info), c.Result);
    if (c.Result != TFtpLineResult::Entry) continue;
    EXPECT_EQ(info.FileName, c.Name);
    EXPECT_EQ(info.IsDirectory, c.Folder);
    EXPECT_EQ(info.Size, c.Size);
    EXPECT_NEAR(info.ModifiedDate, c.Modified, 1e-6);
  }
}

TEST(FtpListing, OverlongLineFails) {
  TFtpFileInfo info;
  // The name alone is kFtpMaxLineLength characters long. With the 32-character prefix in front,
  // the line is over the limit by the length of that prefix.
  const std::string line = "-rw-r--r-- 1 a b 5 Jun 01 09:30 " + std::string(kFtpMaxLineLength, 'n');
  // An overlong line is a Failure for the whole listing, not a Skip like the other lines that
  // cannot be used.
  EXPECT_EQ(ParseFtpListLine(line, Date(2026, 6, 15), info), TFtpLineResult::Failure);
}

TEST(FtpListing, CommandArgumentsRefuseControlCharacters) {
  EXPECT_TRUE(IsSafeFtpArgument("plain name.txt"));
  // Bytes above 0x7F are not treated as control characters, so multi-byte UTF-8 names go through
  // unchanged.
  EXPECT_TRUE(IsSafeFtpArgument("\xC3\xA9t\xC3\xA9"));  // UTF-8 passes as it is
  // Each of these holds a byte below 0x20 or the 0x7F byte. A CR LF pair would let a name end the
  // command and start a new one such as DELE.
  for (const char* bad : {"x\r\nDELE y", "a\nb", "nul\x01", "del\x7f", "tab\tname"}) EXPECT_FALSE(IsSafeFtpArgument(bad));
  // The explicit length keeps the embedded NUL in the string. Built from the literal alone, the
  // string would stop at the NUL and read as "a".
  EXPECT_FALSE(IsSafeFtpArgument(std::string("a\0b", 3)));
}

TEST(FtpListing, HostAndPortRule) {
  struct Case {
    const char* Text;
    int Default;
    const char* Host;
    int Port;
  };
  // Blanks around the whole text and around the colon are dropped. The part after the colon is
  // taken as the port only when it is a number that fits. Otherwise the whole trimmed text, colon
  // included, becomes the host and the default port is kept, as in "host:abc", "host:" and
  // "host:99999999999".
  const Case cases[] = {
      {"ftp.example.com", 21, "ftp.example.com", 21},
      {"  ftp.example.com  ", 21, "ftp.example.com", 21},
      {"ftp.example.com:2121", 21, "ftp.example.com", 2121},
      {" host : 990 ", 21, "host", 990},
      {"host:abc", 21, "host:abc", 21},  // a non-number keeps the colon inside the host
      {"host:", 21, "host:", 21},
      {"proxy.lan", 0, "proxy.lan", 0},  // a proxy without a port gets port 0
      {"proxy.lan:8021", 0, "proxy.lan", 8021},
      {"host:99999999999", 21, "host:99999999999", 21},
      {"", 21, "", 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    std::string host;
    // No row expects -1, so starting here shows that the function writes the port in every case,
    // the default included.
    int port = -1;
    SplitFtpHostAndPort(c.Text, c.Default, host, port);
    EXPECT_EQ(host, c.Host);
    EXPECT_EQ(port, c.Port);
  }
}

TEST(FtpListing, RepliesWithValues) {
  struct PortCase {
    const char* Text;
    bool Epsv;
    int Port;  // -1: refused
  };
  // EPSV replies carry the port between "|||" and "|", and only 1 to 65535 is accepted. PASV
  // replies carry six comma-separated numbers, and the port is the fifth times 256 plus the sixth:
  // (127,0,0,1,195,80) gives 195 * 256 + 80 = 50000. A number above 255, fewer than six numbers,
  // an overflowing number or a port of 0 is refused. The brackets are optional.
  const PortCase ports[] = {
      {"Entering Extended Passive Mode (|||50123|)", true, 50123},
      {"EPSV ok (|||1|)", true, 1},
      {"(|||0|)", true, -1},
      {"(|||65536|)", true, -1},
      {"(|||99999999999999999999999|)", true, -1},
      {"(|||12a|)", true, -1},
      {"(||||)", true, -1},
      {"no port here", true, -1},
      {"Entering Passive Mode (127,0,0,1,195,80).", false, 195 * 256 + 80},
      {"Entering Passive Mode 10,0,0,9,0,21", false, 21},
      {"(127,0,0,1,256,80)", false, -1},
      {"(127,0,0,1,1)", false, -1},
      {"(127,0,0,1,1,99999999999999999999)", false, -1},
      {"(0,0,0,0,0,0)", false, -1},
      {"", false, -1},
  };
  for (const PortCase& c : ports) {
    SCOPED_TRACE(c.Text);
    // No parser would set this value. For refused replies the port is not checked afterwards.
    int port = -7;
    const bool ok = c.Epsv ? ParseFtpEpsvReply(c.Text, port) : ParseFtpPasvReply(c.Text, port);
    // In the table, a negative expected port stands for a reply that must be refused.
    EXPECT_EQ(ok, c.Port >= 0);
    if (ok) {
      EXPECT_EQ(port, c.Port);
    }
  }
  std::string path;
  // Inside the quotes, a doubled quote stands for one quote character. The text after the closing
  // quote is ignored.
  ASSERT_TRUE(ParseFtpPwdReply("\"/pub/my \"\"quoted\"\" dir\" is current directory.", path));
  EXPECT_EQ(path, "/pub/my \"quoted\" dir");
  // Two quotes with nothing between them are a valid, empty path.
  ASSERT_TRUE(ParseFtpPwdReply("\"\"", path));
  EXPECT_EQ(path, "");
  EXPECT_FALSE(ParseFtpPwdReply("no quotes", path));
  EXPECT_FALSE(ParseFtpPwdReply("\"/unterminated", path));
  // A path holding CR or LF is refused.
  EXPECT_FALSE(ParseFtpPwdReply("\"/a\r\nDELE b\"", path));
  int64_t size = 0;
  ASSERT_TRUE(ParseFtpSizeReply("734003", size));
  EXPECT_EQ(size, 734003);
  // A trailing blank is tolerated, and INT64_MAX itself is accepted.
  ASSERT_TRUE(ParseFtpSizeReply("9223372036854775807 ", size));
  EXPECT_EQ(size, INT64_MAX);
  // These are refused: one past INT64_MAX, a sign, nothing at all, trailing words and a hex
  // prefix.
  for (const char* bad : {"9223372036854775808", "-1", "", "12 bytes", "0x10"}) EXPECT_FALSE(ParseFtpSizeReply(bad, size)) << bad;
}

TEST(FtpListing, Urls) {
  TFtpUrl u;
  // The user, host, port and path are split apart. The path keeps its blank as given.
  ASSERT_TRUE(ParseFtpUrl("ftp://kes@127.0.0.1:2121/pub/sub dir", u));
  EXPECT_EQ(u.User, "kes");
  EXPECT_EQ(u.Host, "127.0.0.1");
  EXPECT_EQ(u.Port, 2121);
  EXPECT_EQ(u.Path, "/pub/sub dir");
  // Percent escapes in the user name are decoded, so %40 becomes an @ without ending the user
  // part. Without a port or a path, the URL gets port 21 and path "/".
  ASSERT_TRUE(ParseFtpUrl("ftp://me%40home@host", u));
  EXPECT_EQ(u.User, "me@home");
  EXPECT_EQ(u.Port, 21);
  EXPECT_EQ(u.Path, "/");
  // A bracketed IPv6 host loses its brackets, and escapes in the path such as %20 are decoded.
  ASSERT_TRUE(ParseFtpUrl("ftp://[::1]:21/a%20b", u));
  EXPECT_EQ(u.Host, "::1");
  EXPECT_EQ(u.Path, "/a b");
  // These are refused: another scheme, no host, port 0, a port above 65535, a path that decodes to
  // CR LF, a malformed escape and a port that is not a number.
  for (const char* bad : {"http://host/", "ftp://", "ftp://u@host:0/", "ftp://u@host:70000/", "ftp://host/a%0d%0aDELE",
                          "ftp://host/%zz", "ftp://host:x/"})
    EXPECT_FALSE(ParseFtpUrl(bad, u)) << bad;
}

}  // namespace
