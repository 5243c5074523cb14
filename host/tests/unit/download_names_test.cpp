/*
 * Pins down how a suggested download name becomes a file name, and how a free path is then chosen
 * for it. The first two tests feed download_file_name with hostile, malformed and overlong names.
 * The last gives unique_download_path a lookup in a fixed set instead of the disk, so no files are
 * needed.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "lib/download_names.h"

using brennavox::download_file_name;
using brennavox::unique_download_path;

TEST(DownloadNames, SuggestedNamesBecomePlainFileNames) {
  // Both are std::string because one input holds a NUL byte, at which a plain C string would end.
  struct Case {
    std::string suggested;
    std::string name;
  };
  // In "../../.bashrc" the leading dots go, each slash becomes '_' and the double dot left between
  // them shrinks to one, giving "_._.bashrc". Device names match in any letter case, by the part
  // before the first dot.
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      {"Statement 2026-11 Zoë.pdf", "Statement 2026-11 Zoë.pdf"},
      {"../../.bashrc", "_._.bashrc"},
      {"/etc/passwd", "_etc_passwd"},
      {"C:\\Users\\me\\report.pdf", "C__Users_me_report.pdf"},
      // What Windows cannot hold in a name: its forbidden characters and its device names.
      {"a:b*c?d\"e<f>g|h.pdf", "a_b_c_d_e_f_g_h.pdf"},
      {"CON", "_CON"},
      {"nul.txt", "_nul.txt"},
      {"Com1.tar.gz", "_Com1.tar.gz"},
      {"lpt9", "_lpt9"},
      {"aux .pdf", "_aux .pdf"},
      {"COM0.pdf", "COM0.pdf"},
      {"console.pdf", "console.pdf"},
      {"prn2", "prn2"},
      // Overlong forms, surrogates and a cut sequence are no characters either.
      {"\xc0\xaf.pdf", "\xef\xbf\xbd\xef\xbf\xbd.pdf"},
      {"\xed\xa0\x80x", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdx"},
      {"\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xf0\x9f\x8e\xb5 song.mp3", "\xf0\x9f\x8e\xb5 song.mp3"},
      {"..", "download"},
      {"...", "download"},
      {".hidden", "hidden"},
      {"  .. report.pdf", "report.pdf"},
      {"report..pdf", "report.pdf"},
      {"report.pdf. ", "report.pdf"},
      {"line\nbreak\t.pdf", "linebreak.pdf"},
      {std::string("nul\0.pdf", 8), "nul\xef\xbf\xbd.pdf"},
      {"\xff\xfe.pdf", "\xef\xbf\xbd\xef\xbf\xbd.pdf"},  // invalid UTF-8 shown as replacement characters
      {"", "download"},
      {"/", "_"},
  };
  for (const auto& c : cases) EXPECT_EQ(download_file_name(c.suggested), c.name) << c.suggested;
}

TEST(DownloadNames, LongNamesKeepTheirExtensionAndWholeCharacters) {
  // The limit is 255 bytes with the extension included: 251 letters plus the 4 of ".pdf".
  EXPECT_EQ(download_file_name(std::string(300, 'a') + ".pdf"), std::string(251, 'a') + ".pdf");
  // 2-byte characters: a cut never splits one.
  std::string umlauts;
  for (int i = 0; i < 200; ++i) umlauts += "ü";
  const std::string name = download_file_name(umlauts + ".pdf");
  // 251 bytes would be free here, but that is half a character, so 125 whole ones (250 bytes)
  // stay.
  EXPECT_EQ(name, umlauts.substr(0, 250) + ".pdf");
  EXPECT_EQ(download_file_name(std::string(300, 'b')), std::string(255, 'b'));
}

TEST(DownloadNames, ExistingFilesAreNeverOverwritten) {
  const std::set<std::string> present = {"/d/report.pdf", "/d/report (1).pdf", "/d/README", "/d/archive.tar.gz",
                                         "/d/.profile"};
  const auto exists = [&](const std::string& path) { return present.count(path) > 0; };
  struct Case {
    const char* name;
    const char* path;
  };
  // "report (1).pdf" is taken as well, so the count moves on to 2. For "archive.tar.gz" the number
  // goes before the whole ".tar.gz".
  const Case cases[] = {
      {"new.pdf", "/d/new.pdf"},
      {"report.pdf", "/d/report (2).pdf"},
      {"README", "/d/README (1)"},
      {"archive.tar.gz", "/d/archive (1).tar.gz"},
  };
  for (const auto& c : cases) EXPECT_EQ(unique_download_path("/d", c.name, exists), c.path) << c.name;
  // A folder given with a trailing slash must not lead to a doubled one.
  EXPECT_EQ(unique_download_path("/d/", "new.pdf", exists), "/d/new.pdf");
}
