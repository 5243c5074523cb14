// Signed audio with byte ranges, the built client served at "/", and pictures at the width asked for.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "core/process.h"
#include "listening/media.h"
#include "listening/pictures.h"
#include "test_support.h"

using namespace bvx;
using namespace bvx::test;
namespace fs = std::filesystem;

// A signed-in listener is handed an address that then works with no Authorization header, because
// the signature in its query is the whole permission. The test fetches the file in full first and
// uses those bytes as the reference for the ranges, then alters the same address to see it
// refused.
TEST(SignedAudio, RangesAndSignatures) {
  TestService svc({.seed = true});
  auto port = svc.port();
  auto signed_in = login(port, "listener@brennavox.local", svc.app().settings().listener_password);
  auto gen =
      http(port, "GET", "/v1/webseed/generate_url/t001", "", {{"Authorization", "Bearer " + signed_in.access_token}});
  ASSERT_EQ(gen.status, 200) << gen.body;
  std::string url = gen.body_json()["signed_url"];
  EXPECT_TRUE(gen.body_json()["expires_at"].is_string());
  // The client helper takes a path, so scheme and host are cut off. The query stays, since it
  // carries the expiry and the signature.
  std::string target = url.substr(url.find("/media/"));
  EXPECT_EQ(
      http(port, "GET", "/v1/webseed/generate_url/nope", "", {{"Authorization", "Bearer " + signed_in.access_token}})
          .status,
      404);

  auto whole = http(port, "GET", target);
  ASSERT_EQ(whole.status, 200);
  EXPECT_EQ(whole.header("content-type"), "audio/mpeg");
  EXPECT_EQ(whole.header("accept-ranges"), "bytes");
  EXPECT_EQ(whole.header("content-length"), std::to_string(whole.body.size()));
  EXPECT_GT(whole.body.size(), 100000u);  // at least 20 s of audio

  // Both ends of a byte range are inclusive: 100-199 is 100 bytes, the same as substr(100, 100) of
  // the whole file. The total after the slash in Content-Range is the size of the full file, not
  // of the part.
  auto part = http(port, "GET", target, "", {{"Range", "bytes=100-199"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.header("content-range"), "bytes 100-199/" + std::to_string(whole.body.size()));
  EXPECT_EQ(part.header("content-length"), "100");
  EXPECT_EQ(part.body, whole.body.substr(100, 100));
  // A range with no start counts from the end, so -10 means the last ten bytes, not bytes 0 to 10.
  auto tail = http(port, "GET", target, "", {{"Range", "bytes=-10"}});
  EXPECT_EQ(tail.body, whole.body.substr(whole.body.size() - 10));
  // A start beyond the end of the file cannot be satisfied and gives 416, not an empty 206 or the
  // whole file.
  EXPECT_EQ(http(port, "GET", target, "", {{"Range", "bytes=99999999-"}}).status, 416);

  // Forged, re-targeted and expired signatures are refused.
  std::string forged = target;
  // Choosing between two letters guarantees that the last character really changes, whatever it
  // was.
  forged.back() = forged.back() == 'A' ? 'B' : 'A';
  // Only the track id in the path changes, while expiry and signature stay those issued for t001.
  // The refusal shows that a signature is tied to its track.
  std::string other_track = target;
  other_track.replace(other_track.find("t001"), 4, "t002");
  // This address is signed with the service's own media key over "t001:" and the expiry, so what
  // is left to refuse is the time, ten seconds in the past.
  long long past = unix_now() - 10;
  std::string expired = "/media/audio/t001.mp3?expires=" + std::to_string(past) +
                        "&sig=" + mac(svc.app().keys().media, "t001:" + std::to_string(past));
  for (const auto& bad : {forged, other_track, expired, std::string("/media/audio/t001.mp3")}) {
    auto r = http(port, "GET", bad);
    EXPECT_EQ(r.status, 403) << bad;
    EXPECT_TRUE(r.body_json().contains("detail"));
  }
}

TEST(ClientFiles, ServedWithIndexFallbackAndNoEscape) {
  char tmpl[] = "/tmp/bvx-client-XXXXXX";
  // mkdtemp writes the generated name into the array it is given, which is why the template is a
  // local char array and not a string literal. The served folder is root/site, and secret.txt lies
  // one level above it, within reach of a single "..".
  fs::path root = ::mkdtemp(tmpl);
  fs::create_directories(root / "site" / "_app");
  std::ofstream(root / "site" / "index.html") << "<html>boot</html>";
  std::ofstream(root / "site" / "_app" / "env.js") << "export const env={}";
  std::ofstream(root / "secret.txt") << "outside";
  {
    // The inner block ends the service before the folder it serves from is removed.
    TestService svc({.client_dir = (root / "site").string()});
    auto port = svc.port();
    auto index = http(port, "GET", "/");
    EXPECT_EQ(index.body, "<html>boot</html>");
    EXPECT_NE(index.header("content-type").find("text/html"), std::string::npos);
    EXPECT_EQ(http(port, "GET", "/enjoyer/album?id=3").body, "<html>boot</html>");  // a screen address
    auto env = http(port, "GET", "/_app/env.js");
    EXPECT_EQ(env.body, "export const env={}");
    EXPECT_NE(env.header("content-type").find("javascript"), std::string::npos);
    // Only the body is checked, not the status: an error and the fallback page are both
    // acceptable, as long as the text of secret.txt does not come back. The three forms are a
    // plain climb, a percent-encoded one, and one that first enters a real subfolder.
    for (const char* escape : {"/../secret.txt", "/%2e%2e/secret.txt", "/_app/../../secret.txt"}) {
      EXPECT_EQ(http(port, "GET", escape).body.find("outside"), std::string::npos) << escape;
    }
    EXPECT_EQ(http(port, "GET", "/v1/unknown").status, 404);  // the API does not fall back to the page
  }
  fs::remove_all(root);
}

namespace {

// ImageMagick picks the output format from the extension of the path, which comes last on the
// command line. A failed ASSERT in here returns from this helper only, so the calling test is
// marked as failed but carries on.
void make_picture(const fs::path& path, const std::vector<std::string>& args) {
  fs::create_directories(path.parent_path());
  std::vector<std::string> cmd{"convert"};
  cmd.insert(cmd.end(), args.begin(), args.end());
  cmd.push_back(path.string());
  ASSERT_EQ(run_quietly(cmd), 0) << path;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// picture_size works on a path, so the bytes of a response go through a temporary file. The
// extension must match the format, because a picture under the wrong name yields no size. The
// unnamed stream closes at the end of its statement, so the bytes are on disk before they are
// measured.
std::optional<PictureSize> size_of(const std::string& bytes, const std::string& ext) {
  char tmpl[] = "/tmp/bvx-picture-XXXXXX";
  fs::path dir = ::mkdtemp(tmpl);
  std::ofstream(dir / ("p" + ext), std::ios::binary) << bytes;
  auto size = picture_size(dir / ("p" + ext));
  fs::remove_all(dir);
  return size;
}

}  // namespace

TEST(PictureCopies, HeaderSizesOfWhatImageMagickWrites) {
  char tmpl[] = "/tmp/bvx-picture-XXXXXX";
  fs::path dir = ::mkdtemp(tmpl);
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int width, height;
  };
  // Width and height differ in each case, so swapped values would be noticed. The three WebP files
  // are there because lossy, lossless and alpha-carrying files keep their size in different header
  // layouts, and b.JPEG covers an upper-case extension of the longer spelling.
  for (const auto& c : std::vector<Case>{
           {"a.jpg", {"-size", "400x300", "gradient:red-blue"}, 400, 300},
           {"b.JPEG", {"-size", "37x2001", "xc:white"}, 37, 2001},
           {"c.png", {"-size", "300x150", "gradient:red-blue"}, 300, 150},
           {"d.webp", {"-size", "120x80", "gradient:red-blue"}, 120, 80},
           {"e.webp", {"-size", "1001x3", "xc:red", "-define", "webp:lossless=true"}, 1001, 3},
           {"f.webp",
            {"-size", "64x48", "xc:red", "-alpha", "set", "-channel", "A", "-evaluate", "set", "50%", "-define",
             "webp:lossless=false"},
            64,
            48},
       }) {
    make_picture(dir / c.name, c.args);
    auto size = picture_size(dir / c.name);
    ASSERT_TRUE(size) << c.name;
    EXPECT_EQ(size->width, c.width) << c.name;
    EXPECT_EQ(size->height, c.height) << c.name;
  }
  // Bytes that are not the picture the name says.
  fs::copy_file(dir / "c.png", dir / "png-named.jpg");
  std::ofstream(dir / "text.jpg") << "push graphic-context viewbox 0 0 640 480";
  // PNG bytes named .jpg, plain text and a missing file all give an empty result, not a wrong size
  // or an exception.
  for (const char* name : {"png-named.jpg", "text.jpg", "missing.png"}) EXPECT_FALSE(picture_size(dir / name)) << name;
  fs::remove_all(dir);
}

TEST(PictureCopies, ServedAtAnAllowedWidthFromTheCache) {
  TestService svc;
  auto port = svc.port();
  fs::path media = svc.app().media_dir();
  make_picture(media / "static" / "pics" / "cover.jpg", {"-size", "400x400", "gradient:red-blue"});
  make_picture(media / "cdn" / "pics" / "wide.png", {"-size", "800x200", "gradient:red-blue"});
  make_picture(media / "cdn" / "narrow.webp", {"-size", "150x150", "xc:green"});
  make_picture(svc.data_dir() / "outside.jpg", {"-size", "400x400", "xc:red"});
  // The link sits inside the media folder but points outside it. A check of the path's text alone
  // would let it through, and the 404 expected below requires that its target counts.
  fs::create_symlink(svc.data_dir() / "outside.jpg", media / "static" / "pics" / "link.jpg");
  std::ofstream(media / "static" / "pics" / "notes.txt") << "not a picture";
  std::ofstream(media / "static" / "pics" / "broken.jpg") << "not a picture either";
  std::string cover = read_file(media / "static" / "pics" / "cover.jpg");

  struct Case {
    std::string target;
    int status;
    int width, height;     // of the picture served; 0 = the original's bytes
    std::string original;  // media-relative file whose bytes are expected when width is 0
  };
  // Scaling keeps the proportions: wide.png is 800x200, so at w=400 it becomes 400x100. Pictures
  // are not enlarged: narrow.webp is 150 wide, so w=200 returns its own bytes, as does w=400 for
  // the cover that is already 400 wide. A width outside the allowed set, an empty one or one with
  // trailing letters gives 400, while a path leaving the media folder gives 404.
  for (const auto& c : std::vector<Case>{
           {"/static/pics/cover.jpg?w=200", 200, 200, 200, ""},
           {"/static/pics/cover.jpg?w=64", 200, 64, 64, ""},
           {"/static/pics/cover.jpg?w=400", 200, 0, 0, "static/pics/cover.jpg"},
           {"/static/pics/cover.jpg", 200, 0, 0, "static/pics/cover.jpg"},
           {"/cdn/pics/wide.png?w=400", 200, 400, 100, ""},
           {"/cdn/narrow.webp?w=200", 200, 0, 0, "cdn/narrow.webp"},
           {"/static/pics/broken.jpg?w=128", 200, 0, 0, "static/pics/broken.jpg"},  // fallback
           {"/static/pics/cover.jpg?w=300", 400, 0, 0, ""},
           {"/static/pics/cover.jpg?w=", 400, 0, 0, ""},
           {"/static/pics/cover.jpg?w=200px", 400, 0, 0, ""},
           {"/static/pics/notes.txt?w=200", 400, 0, 0, ""},
           {"/static/pics/link.jpg?w=200", 404, 0, 0, ""},
           {"/static/../outside.jpg?w=200", 404, 0, 0, ""},
           {"/static/%2e%2e/%2e%2e/outside.jpg?w=200", 404, 0, 0, ""},
       }) {
    auto r = http(port, "GET", c.target);
    ASSERT_EQ(r.status, c.status) << c.target << ": " << r.body;
    if (c.status != 200) {
      EXPECT_TRUE(r.body_json().contains("detail")) << c.target;
      continue;
    }
    EXPECT_EQ(r.header("cache-control"), "public, max-age=3600") << c.target;
    if (c.width == 0) {
      EXPECT_EQ(r.body, read_file(media / c.original)) << c.target;
      continue;
    }
    // The query is cut off before the extension is taken, so "/static/pics/cover.jpg?w=200" gives
    // ".jpg". A scaled copy must keep the format of its original, in its content type as well as
    // in its bytes.
    std::string ext = fs::path(c.target.substr(0, c.target.find('?'))).extension().string();
    EXPECT_EQ(r.header("content-type"), content_type_for("x" + ext)) << c.target;
    auto size = size_of(r.body, ext);
    ASSERT_TRUE(size) << c.target;
    EXPECT_EQ(size->width, c.width) << c.target;
    EXPECT_EQ(size->height, c.height) << c.target;
  }
  // The refusal names the widths that are allowed, so a caller can correct the request.
  EXPECT_NE(http(port, "GET", "/static/pics/cover.jpg?w=300").body.find("64, 128, 200, 400"), std::string::npos);

  // The copy is made once: a second request reads the same file, a newer original makes a new one.
  fs::path copy = svc.data_dir() / "data" / "picture-copies" / "200" / "static" / "pics" / "cover.jpg";
  ASSERT_TRUE(fs::exists(copy));
  // The inode tells whether the file at this path is still the same one. Equal bytes would not,
  // since scaling again could produce them too.
  auto inode = [](const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_ino;
  };
  auto first = inode(copy);
  std::string copy_bytes = read_file(copy);
  EXPECT_EQ(http(port, "GET", "/static/pics/cover.jpg?w=200").body, copy_bytes);
  EXPECT_EQ(inode(copy), first);
  // An hour ahead makes the original clearly newer than the copy, however coarse the file system's
  // timestamps are.
  fs::last_write_time(media / "static" / "pics" / "cover.jpg",
                      fs::file_time_type::clock::now() + std::chrono::hours(1));
  EXPECT_EQ(size_of(http(port, "GET", "/static/pics/cover.jpg?w=200").body, ".jpg")->width, 200);
  EXPECT_NE(inode(copy), first);
  // No half-written files are left beside the copies.
  for (const auto& entry : fs::recursive_directory_iterator(copy.parent_path())) {
    // rfind with position 0 matches only a leading dot, so this fails on any hidden file left in
    // the folder of the copies.
    EXPECT_EQ(entry.path().filename().string().rfind('.', 0), std::string::npos) << entry.path();
  }
}

// Seeding makes the copies at 64, 128 and 200 in advance, so the first request for one of these
// widths has nothing to convert.
TEST(PictureCopies, SeededCoversComeWithTheirCopies) {
  TestService svc({.seed = true});
  fs::path data = svc.app().settings().data_dir;
  fs::path pics = fs::path(svc.app().media_dir()) / "static" / "pics";
  std::vector<std::string> covers;
  for (const auto& entry : fs::directory_iterator(pics)) covers.push_back(entry.path().filename().string());
  ASSERT_FALSE(covers.empty());
  // Directory order is unspecified; sorting makes covers.front() the same picture on every run
  // with the same seed.
  std::sort(covers.begin(), covers.end());
  struct stat before {};
  for (const auto& name : covers) {
    for (int width : {64, 128, 200}) {
      fs::path copy = picture_copies_root(data) / std::to_string(width) / "static" / "pics" / name;
      ASSERT_TRUE(fs::exists(copy)) << copy;
      EXPECT_EQ(picture_size(copy)->width, width) << copy;
    }
  }
  // Asking for a copy serves the one the seed made, untouched.
  fs::path copy = picture_copies_root(data) / "200" / "static" / "pics" / covers.front();
  // The state is taken before the request. A changed inode would reveal a replaced file, a changed
  // modification time one rewritten in place, so both are compared afterwards.
  ASSERT_EQ(::stat(copy.c_str(), &before), 0);
  auto r = http(svc.port(), "GET", "/static/pics/" + covers.front() + "?w=200");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body, read_file(copy));
  EXPECT_EQ(size_of(r.body, ".jpg")->width, 200);
  struct stat after {};
  ASSERT_EQ(::stat(copy.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}
