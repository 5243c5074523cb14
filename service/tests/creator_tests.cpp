// The creator's calls against a real service with the demo catalogue: audio uploads, releases, the
// creator's data, and the owner-only changes to tracks, albums and artists.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/multipart.h"
#include "creator/audio_probe.h"
#include "creator/creator.h"
#include "test_support.h"

using namespace bvx;
using namespace bvx::test;
namespace fs = std::filesystem;

namespace {

// An empty token still produces an Authorization header, "Bearer " with nothing after it. The
// signed-out cases pass "" and expect 401 for it.
std::map<std::string, std::string> bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

// Binary mode and the stream buffer copy keep every byte, zeros and line ends included. A file
// that cannot be opened comes back as an empty string, not as an error.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A short tone encoded by lame; `flags` go to lame ("-t" leaves out the Xing/Info frame).
std::string make_mp3(const fs::path& dir, double seconds, const std::vector<std::string>& flags = {}) {
  // The counter is shared by every call in the process, so two tones in one directory never
  // overwrite each other: the first call makes tone1.wav and tone1.mp3, the second tone2. It is
  // raised for the WAV name and only read for the MP3 name, so the pair shares a number.
  static int n = 0;
  fs::path wav = dir / ("tone" + std::to_string(++n) + ".wav"), mp3 = dir / ("tone" + std::to_string(n) + ".mp3");
  // sox writes a mono 22050 Hz tone first, and && lets lame run only if that worked, so the status
  // of the whole chain tells whether an MP3 was made. Both programs must be on the PATH.
  std::string cmd = "sox -n -r 22050 -c 1 " + wav.string() + " synth " + std::to_string(seconds) +
                    " sine 440 2>/dev/null && lame --quiet -b 64";
  // Each flag becomes a separate word before the two file names, so an option with a value is
  // passed as two entries, as in {"--tt", "Title"}.
  for (const auto& f : flags) cmd += " " + f;
  cmd += " " + wav.string() + " " + mp3.string();
  // Throwing ends the calling test here, instead of letting it go on with an empty file and fail
  // later for a misleading reason.
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cannot make a test MP3");
  return read_file(mp3);
}

// Builds a complete body with one part. The CRLF before the closing delimiter belongs to the
// delimiter, not to the content, so the content arrives byte for byte and "" gives a part of zero
// bytes. The boundary is fixed and has to match the one in the Content-Type headers that the tests
// send.
std::string form(const std::string& content, const std::string& field = "file", const std::string& name = "a.mp3") {
  return "--BvxBoundary\r\nContent-Disposition: form-data; name=\"" + field + "\"; filename=\"" + name +
         "\"\r\nContent-Type: audio/mpeg\r\n\r\n" + content + "\r\n--BvxBoundary--\r\n";
}

// A seeded service with both demo accounts signed in, made afresh by each test that declares one.
// The order of the members matters: they are initialised as declared, so the service must exist
// before its port is read, and both before the logins, which take the passwords from the service's
// settings.
struct Demo {
  TestService svc;
  unsigned short port;
  SignedIn listener, creator;
  fs::path scratch;

  // `adjust` is handed to the service together with the seed flag, so a test can change the
  // settings for itself, such as a small upload limit. Without it the defaults apply.
  explicit Demo(std::function<void(Settings&)> adjust = {})
      : svc({.seed = true, .adjust = std::move(adjust)}),
        port(svc.port()),
        listener(login(port, "listener@brennavox.local", svc.app().settings().listener_password)),
        creator(login(port, "creator@brennavox.local", svc.app().settings().creator_password)),
        scratch(svc.data_dir() / "scratch") {
    fs::create_directories(scratch);
  }

  // Sends the body exactly as given, so a test can also pass a cut or otherwise broken form. The
  // boundary named here is the one form() writes.
  HttpResult upload(const std::string& token, const std::string& body) {
    auto h = bearer(token);
    h["Content-Type"] = "multipart/form-data; boundary=BvxBoundary";
    return http(port, "POST", "/v1/tracks/upload", body, h);
  }
  // For tests that need an uploaded file only as a starting point: any status but 200 throws, so
  // the caller can rely on the returned id.
  std::string upload_mp3(const std::string& token, double seconds = 2) {
    auto r = upload(token, form(make_mp3(scratch, seconds)));
    if (r.status != 200) throw std::runtime_error("upload failed: " + r.body);
    return r.body_json()["file_id"];
  }
  // A null body means a request with no content and no Content-Type, which is what the nullptr
  // rows of the case tables use. json::object() is not null and is sent as "{}", which the
  // empty-release and empty-change cases depend on.
  HttpResult call(const std::string& method, const std::string& target, const std::string& token,
                  const json& body = nullptr) {
    auto headers = bearer(token);
    if (body.is_null()) return http(port, method, target, "", headers);
    headers["Content-Type"] = "application/json";
    return http(port, method, target, body.dump(), headers);
  }
  json data(const std::string& token) { return call("GET", "/v1/creator/data", token).body_json(); }
  long long user_id(const SignedIn& who) { return who.user["user_id"].get<long long>(); }
};

// A valid record that the cases bend in one field at a time. The braces decide the JSON type: a
// list made only of pairs that start with a string becomes an object, while {"electronic", "lofi"}
// becomes an array. `order` is the position in the album, counted from 0.
json track_record(const std::string& title, const std::string& file_id, json artists, long long order = 0) {
  return {{"id", "device-" + title},
          {"title", title},
          {"other_genres", {"electronic", "lofi"}},
          {"artists", std::move(artists)},
          {"other_artists", json::array()},
          {"fileid", file_id},
          {"release_date", "2026-03-01"},
          {"album_order", order},
          {"touched", json::object()}};
}

// json::array keeps the single entry a list of one object, which is the shape of the artists
// field. The artist is one the demo creator owns, so it can be credited without a refusal.
json own_artist() { return json::array({{{"id", "ar01"}, {"name", "Neon Harbor"}}}); }

// A raw HTTP/1.1 exchange: the body is produced piece by piece by `next` (never built whole), sent until
// it ends or the server stops reading, then the status of the answer is returned (its head in `*answer_head`).
int stream_request(unsigned short port, const std::string& head, const std::function<std::string()>& next,
                   std::string* answer_head = nullptr) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The results below 100 are this helper's own: -1 when no connection was made, 0 when no
  // HTTP/1.1 status line came back.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
  // Twenty seconds for each blocking send or receive, so a server that neither reads nor answers
  // makes the test fail instead of hanging.
  timeval tv{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  // send may take only part of the data, so the loop goes on from the first byte not yet taken.
  // False means the peer closed or the timeout passed; the caller then stops sending and still
  // looks for an answer.
  auto send_all = [&](const std::string& data) {
    for (size_t at = 0; at < data.size();) {
      // Without MSG_NOSIGNAL, writing to a connection the server has already closed would raise
      // SIGPIPE and end the whole test process. That close is expected here when a body is refused
      // midway.
      ssize_t n = ::send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<size_t>(n);
    }
    return true;
  };
  std::string answer;
  char buf[4096];
  // Like a browser, stop sending once the server has answered early.
  auto answered = [&] {
    // MSG_DONTWAIT returns at once when nothing has arrived, so this look between two pieces does
    // not slow the sending. Bytes it does read are kept in `answer`, and the loop further down
    // continues from them.
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) answer.append(buf, static_cast<size_t>(n));
    return !answer.empty();
  };
  if (send_all(head)) {
    // The tests run in this order: an empty piece ends the body, an early answer stops the
    // sending, and only then is the piece sent. A `next` that returns "" at once therefore sends
    // the head alone. Because `next` runs before the look for an answer, the last piece produced
    // may never be sent.
    for (std::string piece = next(); !piece.empty() && !answered() && send_all(piece); piece = next()) {
    }
  }
  // Stops at the first blank line, so an interim answer such as 100 Continue counts as the answer.
  // A close or a timeout leaves the loop with whatever has arrived.
  while (answer.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    answer.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // If no blank line was found, find gives npos and substr keeps all that was received.
  if (answer_head) *answer_head = answer.substr(0, answer.find("\r\n\r\n"));
  if (answer.rfind("HTTP/1.1 ", 0) != 0) return 0;
  // "HTTP/1.1 " is nine characters long, so the three digits of the status start at index 9:
  // "HTTP/1.1 413 ..." gives 413.
  return std::stoi(answer.substr(9, 3));
}

}  // namespace

TEST(AudioProbe, MeasuresMp3WithAndWithoutItsInfoFrameAndRefusesOtherData) {
  // The process id in the name keeps test runs that go on at the same time out of each other's
  // directory.
  fs::path dir = fs::temp_directory_path() / ("bvx-probe-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // An empty `seconds` means the probe must refuse the bytes. The stray sync word is given with
  // its length, 4, because its last byte is zero and a plain literal would end there; the filler
  // behind it holds no further frame, so one match alone must not pass as audio.
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<long long> seconds;
  } cases[] = {
      {"with Info frame", make_mp3(dir, 3), 3},
      {"frames counted", make_mp3(dir, 3, {"-t"}), 3},
      {"after an ID3v2 tag", make_mp3(dir, 2, {"--tt", "Title", "--add-id3v2"}), 2},
      {"text", "just some text that is not audio at all, long enough to look at", std::nullopt},
      {"one stray sync word", std::string("\xFF\xFB\x90\x00", 4) + std::string(500, 'x'), std::nullopt},
  };
  for (const auto& c : cases) {
    fs::path f = dir / "probe.bin";
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the probe opens the file. Each case replaces the content of the one before.
    std::ofstream(f, std::ios::binary) << c.bytes;
    auto info = probe_mp3(f);
    ASSERT_EQ(info.has_value(), c.seconds.has_value()) << c.name;
    // The encoder pads the start and end with up to a frame or two.
    if (info) {
      // The 3 s tones may measure from 2.85 to 3.15 s. A frame of 576 samples at 22050 Hz lasts
      // about 26 ms, so the margin covers a few frames of padding but not a wrong count.
      EXPECT_NEAR(static_cast<double>(info->duration_ms) / 1000, static_cast<double>(*c.seconds), 0.15) << c.name;
    }
  }
  // The lengths 16 and 7 are spelled out because the literals contain zero bytes. Data of no known
  // kind gives an empty string, not an error.
  EXPECT_EQ(sniff_audio(std::string("RIFF\0\0\0\0WAVEfmt ", 16)), "wav");
  EXPECT_EQ(sniff_audio(std::string("fLaC\0\0\0", 7)), "flac");
  EXPECT_EQ(sniff_audio("<html>"), "");
  fs::remove_all(dir);
}

TEST(AudioProbe, MultipartPartsSplitAcrossReadsKeepTheirBytes) {
  fs::path dir = fs::temp_directory_path() / ("bvx-form-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // A part larger than one read, with bytes that look like the start of a delimiter at the seams.
  std::string payload;
  // Every 977th step adds the first 12 bytes of the delimiter, "\r\n--BvxBound", and every other
  // step one byte running from 0 to 250, which takes in CR, LF and zero. That makes 205 false
  // starts in 202255 bytes. A reader that drops or doubles a held-back partial match changes the
  // payload and fails the comparison.
  for (int i = 0; i < 200000; ++i)
    payload += (i % 977 == 0) ? std::string("\r\n--BvxBound") : std::string(1, char(i % 251));
  // The text before the first delimiter belongs to no part and must not turn up in one. The "note"
  // part has no filename, so plain fields are read as well as files.
  std::string body = "preamble\r\n--BvxBoundary\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhello\r\n" +
                     form(payload, "file", "x.mp3");
  std::ofstream(dir / "body", std::ios::binary) << body;
  std::map<std::string, std::string> parts;
  std::map<std::string, std::string> names;
  bool ok = read_multipart_file(dir / "body", "BvxBoundary", [&](const FormPart& p) -> PartSink {
    names[p.name] = p.filename;
    // The name is copied into the sink because the sink runs after this callback has returned,
    // when `p` may be gone. Bytes are appended because one part can arrive in several pieces.
    return [&, name = p.name](std::string_view bytes) {
      parts[name].append(bytes);
      return true;
    };
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(parts["note"], "hello");
  EXPECT_EQ(parts["file"], payload);
  EXPECT_EQ(names["file"], "x.mp3");
  // Cut short: no closing delimiter.
  std::ofstream(dir / "body", std::ios::binary) << body.substr(0, body.size() - 20);
  // The closing line with its CRLFs is 19 bytes, so cutting 20 removes it and one byte of the
  // payload. The callback gives no sink for either part: the missing end has to be reported even
  // when nobody takes the bytes.
  EXPECT_FALSE(read_multipart_file(dir / "body", "BvxBoundary", [](const FormPart&) -> PartSink { return nullptr; }));
  fs::remove_all(dir);
}

TEST(CreatorUpload, AcceptsMp3AndRefusesWhatIsNotAudioOrNotTheirs) {
  Demo d;
  auto ok = d.upload(d.creator.access_token, form(make_mp3(d.scratch, 3)));
  ASSERT_EQ(ok.status, 200) << ok.body;
  json up = ok.body_json();
  EXPECT_EQ(up["duration"], "0:03");
  EXPECT_EQ(up["filename"], "a.mp3");
  EXPECT_FALSE(up["file_id"].get<std::string>().empty());
  EXPECT_TRUE(fs::exists(d.svc.data_dir() / "data" / "media" / "audio" / "uploads" /
                         (up["file_id"].get<std::string>() + ".mp3")));

  // The first 16 bytes carry the RIFF and WAVE marks, followed only by zeros. The name and the
  // opening bytes both say WAV, so the 415 has to come from finding no usable audio behind them.
  std::string wav = std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16) + std::string(64, '\0');
  // Each row breaks one thing. The cut at 300 bytes keeps the 106 bytes of part headers and 194
  // bytes of MP3, so the part has begun properly and only its end is missing.
  struct Case {
    std::string name, token, body;
    int status;
  } cases[] = {
      {"signed out", "", form(make_mp3(d.scratch, 1.5)), 401},
      {"text named .mp3", d.creator.access_token, form("<html>not audio</html>"), 415},
      {"a WAV header over nothing", d.creator.access_token, form(wav, "file", "a.wav"), 415},
      {"wrong field", d.creator.access_token, form(make_mp3(d.scratch, 1.5), "audio"), 422},
      {"empty file", d.creator.access_token, form(""), 422},
      {"no closing delimiter", d.creator.access_token, form(make_mp3(d.scratch, 1.5)).substr(0, 300), 400},
  };
  for (const auto& c : cases) {
    auto r = d.upload(c.token, c.body);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    EXPECT_TRUE(r.body_json().contains("detail")) << c.name;
  }
  // Refused files leave nothing behind, and nothing of a spooled body outlives its request.
  size_t stored = 0;
  // Only the first upload of this test was accepted, so exactly one file may be here. Leftovers of
  // any of the six refusals would raise the count.
  for (const auto& e : fs::directory_iterator(d.svc.data_dir() / "data" / "media" / "audio" / "uploads")) {
    (void)e;
    ++stored;
  }
  EXPECT_EQ(stored, 1u);
  EXPECT_TRUE(fs::is_empty(d.svc.data_dir() / "data" / "spool"));

  // Other audio becomes MP3, which is what the catalogue plays and seeds.
  for (const char* kind : {"wav", "flac"}) {
    fs::path file = d.scratch / (std::string("tone.") + kind);
    // sox takes the output format from the file's extension, so the same command makes both the
    // WAV and the FLAC.
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 " + file.string() + " synth 2.5 sine 300 2>/dev/null").c_str()), 0);
    auto r = d.upload(d.creator.access_token, form(read_file(file), "file", file.filename().string()));
    ASSERT_EQ(r.status, 200) << kind << ": " << r.body;
    // The tone lasts 2.5 s and the answer gives whole seconds; 3 shows that the fraction is not
    // simply cut off.
    EXPECT_EQ(r.body_json()["duration_seconds"], 3) << kind;
    auto stored = d.svc.data_dir() / "data" / "media" / "audio" / "uploads" /
                  (r.body_json()["file_id"].get<std::string>() + ".mp3");
    // Probing the stored file shows that its content is MP3 and not just its name.
    EXPECT_TRUE(probe_mp3(stored).has_value()) << kind;
  }
  // One MP3 from the start of the test and one for each of the two conversions. The WAV and FLAC
  // originals must not be stored beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(d.svc.data_dir() / "data" / "media" / "audio" / "uploads"),
                          fs::directory_iterator{}),
            3);
}

TEST(CreatorUpload, OversizedBodiesAreRefusedAsTheyArrive) {
  // 256 KiB, or 262144 bytes: small enough for the cases below to pass the limit quickly.
  Demo d([](Settings& s) { s.upload_limit = 256 << 10; });
  std::string auth = "Authorization: Bearer " + d.creator.access_token + "\r\n";
  // The head is left open on purpose: each request adds its own length or encoding header and the
  // blank line that ends the head.
  std::string head = "POST /v1/tracks/upload HTTP/1.1\r\nHost: x\r\n" + auth +
                     "Content-Type: multipart/form-data; boundary=BvxBoundary\r\n";
  // A declared length beyond the limit: refused from the header alone, before any byte of the body.
  int declared = stream_request(d.port, head + "Content-Length: 220200960\r\n\r\n", [] { return std::string(); });
  EXPECT_EQ(declared, 413);
  // A client that asks first is told to go on only when the body can be taken.
  auto asking = [&](size_t length) {
    // Again only the head is sent, so the result is the server's first reaction to the announced
    // length: 1000 bytes fit, while 400 KiB, or 409600 bytes, exceed the 262144 allowed.
    return stream_request(d.port,
                          head + "Expect: 100-continue\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n",
                          [] { return std::string(); });
  };
  EXPECT_EQ(asking(1000), 100);
  EXPECT_EQ(asking(400 << 10), 413);
  // Without a length (chunked), the refusal comes once the limit is passed; the server reads on for a
  // moment only so that the sender sees the answer, and cuts it off long before its 256 MiB are through.
  size_t sent = 0;
  std::string chunk(64 << 10, 'a');
  // Chunk sizes are written in hexadecimal: 10000 is 65536, the 64 KiB of `chunk`. The two must
  // change together or the framing breaks. One framed string is reused for every piece, so the
  // large body never sits in memory.
  std::string framed = "10000\r\n" + chunk + "\r\n";
  const std::string opening = "--BvxBoundary\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\n";
  std::ostringstream size;
  // The part's opening lines travel as a first chunk of their own, so their length is needed in
  // hexadecimal too.
  size << std::hex << opening.size();
  int chunked =
      stream_request(d.port, head + "Transfer-Encoding: chunked\r\n\r\n" + size.str() + "\r\n" + opening + "\r\n",
                     [&]() -> std::string {
                       // Ends the body after 4096 chunks if nothing has stopped it. No closing
                       // chunk of size zero is ever sent, so the server cannot take the body for
                       // complete and has to answer by itself.
                       if (sent >= (256u << 20)) return "";
                       sent += chunk.size();
                       return framed;
                     });
  EXPECT_EQ(chunked, 413);
  // With the opening lines, four chunks already pass the limit. The bound is far higher because
  // data goes on flowing into buffers while the answer travels, and because `sent` counts a piece
  // when it is made, not when it is sent.
  EXPECT_LT(sent, 128u << 20);
  // A file part just over the limit inside a body within it is refused too.
  auto r = d.upload(d.creator.access_token, form(std::string("\xFF\xFB\x90\x00", 4) + std::string(256 << 10, 'x')));
  EXPECT_EQ(r.status, 413) << r.body;
  // Signed-out uploads are refused before their body is read, in words the window's page may read.
  std::string answer;
  // The announced 100000 bytes are within the limit, so the 401 cannot be a matter of size. None
  // of them is sent, so the answer has to come from the head alone.
  EXPECT_EQ(stream_request(
                d.port,
                "POST /v1/tracks/upload HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\nOrigin: app://app\r\n"
                "Content-Type: multipart/form-data; boundary=BvxBoundary\r\n\r\n",
                [] { return std::string(); }, &answer),
            401);
  // A browser hides a cross-origin answer from the page unless this header is present, so refusals
  // need it as much as successes do.
  EXPECT_NE(answer.find("Access-Control-Allow-Origin: app://app"), std::string::npos) << answer;
  EXPECT_TRUE(fs::is_empty(d.svc.data_dir() / "data" / "spool"));
}

TEST(CreatorUpload, TheDefaultLimitIs200MiBAndTheGeneralBodyLimitDoesNotApply) {
  Demo d;
  EXPECT_EQ(d.svc.app().settings().upload_limit, 200u << 20);
  std::string head = "POST /v1/tracks/upload HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + d.creator.access_token +
                     "\r\nContent-Type: multipart/form-data; boundary=BvxBoundary\r\n";
  // 201 MiB, one more than the default limit, refused from the declared length with no body sent.
  EXPECT_EQ(stream_request(d.port, head + "Content-Length: " + std::to_string((200u << 20) + (1u << 20)) + "\r\n\r\n",
                           [] { return std::string(); }),
            413);
  // A 2 MiB file is over the general 1 MiB body limit and still goes through.
  std::string big = make_mp3(d.scratch, 260);
  ASSERT_GT(big.size(), d.svc.app().settings().body_limit);
  auto r = d.upload(d.creator.access_token, form(big));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body_json()["duration"], "4:20");
}

TEST(CreatorRelease, PublishesSinglesAndAlbumsFromTheCallersOwnFreshUploads) {
  Demo d;
  const auto& token = d.creator.access_token;
  std::string a = d.upload_mp3(token), b = d.upload_mp3(token), c = d.upload_mp3(token);
  // A good file, but uploaded by the listener, so the creator may not release it.
  std::string foreign = d.upload_mp3(d.listener.access_token);

  // Refusals first: each leaves the files unused.
  json new_artist = json::array({{{"id", "8d0c-new"}, {"name", "Fresh Face"}}});
  // Wherever a row needs a file of the creator's own, it uses `a`. The release further down uses
  // `a` again and succeeds, which shows that no refusal had marked it as used.
  struct Case {
    std::string name;
    json body;
    int status;
  } cases[] = {
      {"foreign file", {{"singles", {track_record("One", foreign, own_artist())}}}, 422},
      {"unknown file", {{"singles", {track_record("One", "nope", own_artist())}}}, 422},
      {"file twice", {{"singles", {track_record("One", a, own_artist()), track_record("Two", a, own_artist())}}}, 422},
      {"no title", {{"singles", {track_record("  ", a, own_artist())}}}, 422},
      {"bad tag",
       {{"singles", {[&] {
           auto t = track_record("One", a, own_artist());
           t["other_genres"] = {"hip-hop"};
           return t;
         }()}}},
       422},
      {"no artist", {{"singles", {track_record("One", a, json::array())}}}, 422},
      {"not a date",
       {{"singles", {[&] {
           auto t = track_record("One", a, own_artist());
           // Well formed, but February has no 30th day, so checking only the pattern of digits
           // would let it through.
           t["release_date"] = "2026-02-30";
           return t;
         }()}}},
       422},
      {"an existing album alone", {{"albums", {{{"id", "al01"}, {"title", "x"}, {"songs", json::array()}}}}}, 422},
      {"empty", json::object(), 422},
      {"singles not a list", {{"singles", "x"}}, 422},
  };
  for (const auto& c : cases) {
    auto r = d.call("POST", "/v1/creator/upload", token, c.body);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
  }
  // The owner gets 422 for this same body, as a release without songs. A stranger gets 403, so
  // ownership is settled before the content is judged.
  EXPECT_EQ(d.call("POST", "/v1/creator/upload", d.listener.access_token,
                   {{"albums", {{{"id", "al01"}, {"title", "x"}, {"songs", json::array()}}}}})
                .status,
            403);

  // Existing album al02 (with its seed tracks) gets a new track at position 1; a new album takes two; a
  // new artist is created once for two tracks.
  json body = {{"singles", json::array()},
               {"albums",
                {{{"id", "al02"},
                  {"title", "whatever"},
                  {"releaseDate", "None"},
                  {"songs", {track_record("Into Old", a, own_artist(), 1)}}},
                 {{"id", "device-album"},
                  {"title", "Brand New"},
                  {"releaseDate", "2026-04-05"},
                  {"songs", {track_record("Second", b, new_artist, 1), track_record("First", c, new_artist, 0)}}}}}};
  auto r = d.call("POST", "/v1/creator/upload", token, body);
  ASSERT_EQ(r.status, 201) << r.body;
  json created = r.body_json();
  ASSERT_EQ(created["track_ids"].size(), 3u);
  // Both tracks name the new artist by the same unknown id, which must give one artist and not
  // two.
  ASSERT_EQ(created["artist_ids"].size(), 1u);
  // The answer lists the albums in the order they were sent, the existing one included, so the new
  // album is at index 1.
  std::string album_id = created["album_ids"][1];

  auto album = d.call("GET", "/v1/tracks/albums/" + album_id, token).body_json();
  EXPECT_EQ(album["title"], "Brand New");
  EXPECT_EQ(album["releaseDate"], "2026-04-05");
  ASSERT_EQ(album["tracks"].size(), 2u);
  // "Second" was sent first, with position 1, and "First" after it, with position 0. The album
  // follows the positions and not the order of sending.
  EXPECT_EQ(album["tracks"][0]["title"], "First");
  EXPECT_EQ(album["tracks"][0]["artists"][0]["name"], "Fresh Face");
  EXPECT_EQ(album["tracks"][0]["tags"], json({"Electronic", "lofi"}));  // an existing tag keeps its spelling
  EXPECT_EQ(album["artists"][0]["name"], "Fresh Face");
  auto old = d.call("GET", "/v1/tracks/albums/al02", token).body_json();
  // The seeded track keeps its place, the new one comes at the position it was sent with.
  ASSERT_EQ(old["tracks"].size(), 2u);
  EXPECT_EQ(old["tracks"][0]["id"], "t002");
  EXPECT_EQ(old["tracks"][1]["title"], "Into Old");

  // A used file cannot be used again; the new tracks play, with a torrent and a waveform.
  EXPECT_EQ(d.call("POST", "/v1/creator/upload", token, {{"singles", {track_record("Again", a, own_artist())}}}).status,
            422);
  std::string track = created["track_ids"][0];
  auto url = d.call("GET", "/v1/webseed/generate_url/" + track, d.listener.access_token).body_json()["signed_url"];
  std::string signed_url = url;
  // http() takes a port and a path, so the scheme and host are cut off. Everything from /media/ on
  // stays, including whatever the signature adds.
  auto audio = http(d.port, "GET", signed_url.substr(signed_url.find("/media/")));
  EXPECT_EQ(audio.status, 200);
  EXPECT_EQ(audio.header("content-type"), "audio/mpeg");
  EXPECT_EQ(http(d.port, "GET", "/cdn/torrents/" + track + ".torrent").status, 200);
  EXPECT_TRUE(fs::exists(d.svc.data_dir() / "data" / "media" / "cdn" / "waveforms" / (track + ".json")));

  // The creator's data and the album list see it all; the new artist belongs to the creator.
  json data = d.data(token);
  EXPECT_EQ(data["user_tracks"].size(), 6u);  // three demo tracks and three new ones
  bool found = false;
  for (const auto& a : data["user_artists"]) found = found || a["name"] == "Fresh Face";
  EXPECT_TRUE(found);
  // The search is in lower case and the title is "Brand New", so a match must not depend on case.
  auto albums =
      d.call("GET", "/v1/albums/" + std::to_string(d.user_id(d.creator)) + "?search=brand", token).body_json();
  ASSERT_EQ(albums["albums"].size(), 1u);
  EXPECT_EQ(albums["albums"][0]["id"], album_id);
  EXPECT_TRUE(albums["albums"][0].contains("cover_src"));
  auto mine = d.call(
      "GET", "/v1/artists/?search=fresh&uid=" + std::to_string(d.user_id(d.creator)) + "&page=1&limit=10", token);
  ASSERT_EQ(mine.body_json()["artists"].size(), 1u);
  EXPECT_EQ(mine.body_json()["artists"][0]["owner_name"], "demo_creator");
  EXPECT_TRUE(d.call("GET", "/v1/artists/?search=&uid=" + std::to_string(d.user_id(d.listener)), token)
                  .body_json()["artists"]
                  .empty());
}

TEST(CreatorChanges, OnlyTheOwnerChangesTracksAlbumsAndArtists) {
  Demo d;
  const auto& stranger = d.listener.access_token;
  struct Case {
    std::string method, target;
    json body;
  } cases[] = {
      {"PATCH", "/v1/tracks/t001", {{"title", "Mine now"}}},
      {"DELETE", "/v1/tracks/t001", nullptr},
      {"GET", "/v1/tracks/t001/available-artists", nullptr},
      {"PATCH", "/v1/albums/al01", {{"title", "Mine now"}}},
      {"DELETE", "/v1/albums/al01", nullptr},
      {"DELETE", "/v1/artists/ar01", nullptr},
      {"PATCH", "/v1/artists/ar01", {{"name", "Mine now"}, {"instagram", "me"}}},
      {"DELETE", "/v1/creator/delete-album-pic/al01", nullptr},
      {"DELETE", "/v1/creator/delete-artist-pic/ar01", nullptr},
  };
  // Each target is tried three ways: as a stranger, with an unknown id, and signed out. All are
  // refused, so the DELETE rows leave the records in place for the rows after them.
  for (const auto& c : cases) {
    EXPECT_EQ(d.call(c.method, c.target, stranger, c.body).status, 403) << c.method << " " << c.target;
    // Replaces the last segment: /v1/albums/al01 becomes /v1/albums/zz99. For available-artists
    // the id is not the last segment, so that address is written out.
    std::string unknown = c.target.substr(0, c.target.find_last_of('/') + 1) + "zz99";
    if (c.target.find("available") != std::string::npos) unknown = "/v1/tracks/zz99/available-artists";
    // The owner's token is used so that the 404 can only come from the missing id, not from a lack
    // of rights.
    EXPECT_EQ(d.call(c.method, unknown, d.creator.access_token, c.body).status, 404) << unknown;
    EXPECT_EQ(d.call(c.method, c.target, "", c.body).status, 401) << c.target;
  }
  // A stranger's own artist cannot be put on the owner's track, nor the owner's track into a stranger's album.
  auto theirs = d.call("POST", "/v1/artists/", stranger, {{"name", "Interloper"}});
  ASSERT_EQ(theirs.status, 201);
  EXPECT_EQ(
      d.call("PATCH", "/v1/tracks/t001", d.creator.access_token, {{"artist_ids", {theirs.body_json()["id"]}}}).status,
      403);
  auto their_album = d.call("POST", "/v1/albums/", stranger, {{"album_title", "Theirs"}}).body_json();
  EXPECT_EQ(
      d.call("PATCH", "/v1/albums/" + their_album["id"].get<std::string>(), stranger, {{"tracks", {{{"id", "t001"}}}}})
          .status,
      403);
  EXPECT_NE(d.call("GET", "/v1/tracks/t001", "").body_json()["title"], "Mine now");
}

// Another account's artist cannot be credited on a release; where it was credited before, its owner takes
// it off (the track keeps an artist) and can then delete it.
TEST(CreatorChanges, AnArtistsOwnerDecidesWhichTracksCreditIt) {
  Demo d;
  const auto& owner = d.creator.access_token;
  const auto& stranger = d.listener.access_token;
  std::string theirs = d.call("POST", "/v1/artists/", stranger, {{"name", "Interloper"}}).body_json()["id"];
  std::string file = d.upload_mp3(owner);
  auto credited = d.call("POST", "/v1/creator/upload", owner,
                         {{"singles", {track_record("Borrowed", file, json::array({{{"id", theirs}}}))}}});
  EXPECT_EQ(credited.status, 403) << credited.body;
  EXPECT_EQ(
      d.call("POST", "/v1/creator/upload", owner, {{"singles", {track_record("Mine", file, own_artist())}}}).status,
      201)
      << "the refused release left its file unused";

  // Credits made before: beside the owner's artist on t001 (in an album), alone on t002.
  d.svc.on_loop([&] {
    // Set directly on the service's creator object, because the release route has just refused
    // such a credit with 403.
    d.svc.app().creator().set_track_artists("t001", {"ar01", theirs});
    d.svc.app().creator().set_track_artists("t002", {theirs});
  });
  auto artists_of = [&](const std::string& track) {
    std::vector<std::string> ids;
    json t = d.call("GET", "/v1/tracks/" + track, owner).body_json();
    for (const auto& a : t["artists"]) ids.push_back(a["id"]);
    return ids;
  };
  // Takes one artist off one track. The token decides the outcome: the right belongs to the
  // artist's owner, not to the track's owner.
  auto take_off = [&](const std::string& token, const std::string& artist, const std::string& track) {
    return d.call("DELETE", "/v1/artists/" + artist + "/tracks/" + track, token);
  };
  // An artist still credited on a track cannot be deleted. The same call succeeds at the end, once
  // both credits are gone.
  EXPECT_EQ(d.call("DELETE", "/v1/artists/" + theirs, stranger).status, 409);
  EXPECT_EQ(take_off(owner, theirs, "t001").status, 403) << "only the artist's owner";
  EXPECT_EQ(take_off(stranger, theirs, "t003").status, 404) << "not on that track";
  EXPECT_EQ(take_off(owner, "ar01", "t003").status, 404);

  auto off = take_off(stranger, theirs, "t001");
  ASSERT_EQ(off.status, 200) << off.body;
  EXPECT_EQ(off.body_json()["artist_ids"], json({"ar01"}));
  EXPECT_EQ(artists_of("t001"), std::vector<std::string>{"ar01"});
  // Starts as true so that the check fails if the query never runs. The value is read right after
  // on_loop, so the lambda must have finished by the time that call returns.
  bool album_credits_it = true;
  d.svc.on_loop([&] {
    album_credits_it =
        !d.svc.app()
             .db()
             .query(
                 "SELECT 1 FROM album_artists aa JOIN tracks t ON t.album_id = aa.album_id WHERE t.id = 't001' AND "
                 "aa.artist_id = ?",
                 {theirs})
             .empty();
  });
  EXPECT_FALSE(album_credits_it) << "the album's artists follow its tracks";

  ASSERT_EQ(take_off(stranger, theirs, "t002").status, 200);
  auto left = d.call("GET", "/v1/tracks/t002", owner).body_json()["artists"];
  ASSERT_EQ(left.size(), 1u);
  // The removed artist was the only one on t002, so a placeholder takes the place and the track is
  // not left without an artist.
  EXPECT_EQ(left[0]["name"], "Unknown artist");
  EXPECT_EQ(d.call("GET", "/v1/tracks/t002/available-artists", owner).status, 200);
  EXPECT_EQ(d.call("DELETE", "/v1/artists/" + theirs, stranger).status, 200);

  // The owner's own track keeps an artist: the last one does not come off.
  std::string only = artists_of("t003").at(0);
  // Sets the track to exactly one artist, so the check does not depend on how many the seed gave
  // it. Here the artist and the track have the same owner, and the answer is 409 instead of the
  // placeholder t002 received.
  d.svc.on_loop([&] { d.svc.app().creator().set_track_artists("t003", {only}); });
  EXPECT_EQ(take_off(owner, only, "t003").status, 409);
}

TEST(CreatorChanges, TitleTagAndArtistRulesAndTheInstagramHandle) {
  Demo d;
  const auto& owner = d.creator.access_token;
  // The rows run in order against one track. The refused ones come first, then three changes to
  // different fields, so the read after the loop sees all three together.
  struct Case {
    json body;
    int status;
  } cases[] = {
      {{{"title", "   "}}, 422},
      {{{"title", std::string(256, 'a')}}, 422},
      {{{"tags", json::array()}}, 422},
      {{{"tags", {"ok", "not ok"}}}, 422},
      {{{"tags", {std::string(50, 'a')}}}, 422},
      {{{"tags", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"}}}, 422},
      {{{"artist_ids", json::array()}}, 422},
      {{{"artist_ids", {"nobody"}}}, 422},
      {json::object(), 422},
      {{{"title", "  Renamed  "}}, 200},
      {{{"tags", {"R&B", "rnb", "Ambient"}}}, 200},
      {{{"artist_ids", {"ar03", "ar01"}}}, 200},
  };
  for (const auto& c : cases)
    EXPECT_EQ(d.call("PATCH", "/v1/tracks/t001", owner, c.body).status, c.status) << c.body.dump();
  json t = d.call("GET", "/v1/tracks/t001", owner).body_json();
  EXPECT_EQ(t["title"], "Renamed");
  // "R&B" takes the spelling already in the catalogue, while "rnb" remains a tag of its own:
  // spellings are matched without regard to case, but similar tags are not merged.
  EXPECT_EQ(t["tags"], json({"r&b", "rnb", "Ambient"}));  // an existing tag keeps the catalogue's spelling
  EXPECT_EQ(t["artists"][0]["id"], "ar03");
  auto avail = d.call("GET", "/v1/tracks/t001/available-artists", owner).body_json();
  EXPECT_EQ(avail["current_artists"].size(), 2u);
  EXPECT_EQ(avail["available_artists"].size(), 10u);  // the creator's twelve demo artists, less the two

  // Pairs of what is sent and what must be stored. Leading @ signs are dropped, so "@@handle.name"
  // is kept as "handle.name"; "@@" leaves nothing and is stored as null, just as null itself is.
  for (const auto& [entry, stored] : std::vector<std::pair<json, json>>{
           {"@@handle.name", "handle.name"}, {"@@", nullptr}, {nullptr, nullptr}, {"plain_1", "plain_1"}}) {
    auto r = d.call("PATCH", "/v1/artists/ar02", owner, {{"name", "Velvet"}, {"instagram", entry}, {"pic_url", "x"}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(d.call("GET", "/v1/tracks/artist/ar02", owner).body_json()["artist"]["instagram"], stored) << entry;
  }
  EXPECT_EQ(d.call("PATCH", "/v1/artists/ar02", owner, {{"name", "Velvet"}, {"instagram", "bad handle!"}}).status, 422);
  // The artist was renamed "Velvet" just above, so this name differs only in case and must count
  // as taken.
  EXPECT_EQ(d.call("POST", "/v1/artists/", owner, {{"name", "velvet"}}).status, 409);
  EXPECT_EQ(d.call("POST", "/v1/artists/", owner, {{"name", " "}}).status, 422);
}

TEST(CreatorChanges, DeletionsCleanPlaylistsLikesAlbumsAndPictures) {
  Demo d;
  const auto& owner = d.creator.access_token;
  const auto& fan = d.listener.access_token;
  // t002 sits in an album, a playlist and the fan's likes.
  std::string album = d.call("GET", "/v1/tracks/t002", fan).body_json()["album_id"];
  std::string playlist = d.call("POST", "/v1/playlists/", fan).body_json()["id"];
  ASSERT_EQ(d.call("POST", "/v1/playlists/tracks/" + playlist + "/t002", fan).status, 200);
  ASSERT_EQ(d.call("POST", "/v1/tracks/like/t002", fan, {{"trackId", "t002"}}).status, 200);
  auto audio = d.svc.data_dir() / "data" / "media" / "audio" / "t002.mp3";
  ASSERT_TRUE(fs::exists(audio));

  ASSERT_EQ(d.call("DELETE", "/v1/tracks/t002", owner).status, 200);
  EXPECT_EQ(d.call("GET", "/v1/tracks/t002", fan).status, 404);
  EXPECT_TRUE(d.call("GET", "/v1/tracks/playlist/" + playlist, fan).body_json()["playlist"]["track_ids"].empty());
  for (const auto& t : d.call("GET", "/v1/tracks/liked", fan).body_json()) EXPECT_NE(t["id"], "t002");
  // The parsed body is kept in a variable: a range-for over a member of a temporary outlives it.
  auto album_after = d.call("GET", "/v1/tracks/albums/" + album, fan).body_json();
  for (const auto& t : album_after["tracks"]) EXPECT_NE(t["id"], "t002");
  EXPECT_FALSE(fs::exists(audio));
  EXPECT_EQ(http(d.port, "GET", "/cdn/torrents/t002.torrent").status, 404);

  // An album goes, its tracks stay as singles; an artist that is the only one of a track stays.
  auto t1 = d.call("GET", "/v1/tracks/t001", fan).body_json();
  std::string album1 = t1["album_id"];
  ASSERT_EQ(d.call("DELETE", "/v1/albums/" + album1, owner).status, 200);
  EXPECT_TRUE(d.call("GET", "/v1/tracks/t001", fan).body_json()["album_id"].is_null());
  EXPECT_EQ(d.call("DELETE", "/v1/artists/" + t1["artists"][0]["id"].get<std::string>(), owner).status, 409);
  auto lonely = d.call("POST", "/v1/artists/", owner, {{"name", "Nobody Yet"}}).body_json();
  EXPECT_EQ(d.call("DELETE", "/v1/artists/" + lonely["id"].get<std::string>(), owner).status, 200);

  // A picture upload answers with the new address; removal answers with the new (empty) picture and
  // takes the uploaded file with it.
  const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(100, '\x02');
  auto up = http(d.port, "POST", "/v1/artists/change-pic/ar05",
                 "--BvxBoundary\r\nContent-Disposition: form-data; name=\"file\"; filename=\"p.png\"\r\n\r\n" + png +
                     "\r\n--BvxBoundary--\r\n",
                 {{"Authorization", "Bearer " + owner}, {"Content-Type", "multipart/form-data; boundary=BvxBoundary"}});
  ASSERT_EQ(up.status, 200) << up.body;
  std::string address = up.body_json()["new_pic_url"];
  EXPECT_EQ(address, up.body_json()["pic_url"]);
  // The + 1 drops the slash before "static". With it the right side would be an absolute path, and
  // the / operator of fs::path would then discard the data directory in front.
  fs::path stored = d.svc.data_dir() / "data" / "media" / address.substr(address.find("/static/") + 1);
  ASSERT_TRUE(fs::exists(stored)) << stored;
  auto pic = d.call("DELETE", "/v1/creator/delete-artist-pic/ar05", owner);
  ASSERT_EQ(pic.status, 200);
  EXPECT_TRUE(pic.body_json()["new_pic_url"].is_null());
  EXPECT_TRUE(d.call("GET", "/v1/tracks/artist/ar05", fan).body_json()["artist"]["pic_url"].is_null());
  EXPECT_FALSE(fs::exists(stored));
}

TEST(CreatorData, StatisticsCountSavesLikesListeningAndUniqueListeners) {
  Demo d;
  const auto& owner = d.creator.access_token;
  register_user(d.port, "second@example.org", "second_fan");
  SignedIn second = login(d.port, "second@example.org");
  // Each listener saves t003 to a playlist of their own, which makes the two saves expected below.
  // The statuses are not checked here; a failed call shows up as a wrong count.
  for (const SignedIn* who : {&d.listener, &second}) {
    std::string p = d.call("POST", "/v1/playlists/", who->access_token).body_json()["id"];
    d.call("POST", "/v1/playlists/tracks/" + p + "/t003", who->access_token);
  }
  d.call("POST", "/v1/tracks/like/t003", second.access_token, {{"trackId", "t003"}});
  // Listening is booked by the meter, once per listener and second; two listeners, one of them twice.
  d.svc.on_loop([&] {
    for (auto [who, seconds] :
         std::vector<std::pair<long long, int>>{{d.user_id(d.listener), 3}, {d.user_id(second), 2}}) {
      auto state = d.svc.app().open_listening(who, 1'000'000);
      // The beats run from 0 up to and including `seconds`, one second apart, because the first
      // only sets the starting point: four beats book 3 s and three beats book 2 s, 5 s in all.
      // The session is closed at the time of the last beat, so no extra time passes.
      for (int s = 0; s <= seconds; ++s) {
        d.svc.app().on_heartbeat(state, json{{"track_id", "t003"}, {"listening_time", s}, {"timestamp", s}}.dump(),
                                 1'000'000 + s * 1000);
      }
      d.svc.app().close_listening(state, 1'000'000 + seconds * 1000);
    }
  });
  // The explorer's counts of matches and votes (its table, as that domain keeps it).
  d.svc.on_loop([&] {
    d.svc.app().db().exec(
        "CREATE TABLE IF NOT EXISTS explorer_track_stats (track_id TEXT PRIMARY KEY REFERENCES tracks(id) ON DELETE "
        "CASCADE, appearances INTEGER NOT NULL DEFAULT 0, comparisons INTEGER NOT NULL DEFAULT 0, wins INTEGER NOT "
        "NULL "
        "DEFAULT 0)");
    // Three different numbers, so each statistic can be traced to its column: total_votes_received
    // must be 3, the wins, and not 5, the comparisons.
    d.svc.app().db().run(
        "INSERT INTO explorer_track_stats (track_id, appearances, comparisons, wins) VALUES "
        "('t003', 7, 5, 3)");
  });
  json data = d.data(owner);
  json t3;
  for (const auto& t : data["user_tracks"]) {
    if (t["id"] == "t003") t3 = t;
  }
  // `t3` stays null if the track is not in the list. Stopping here gives a clear failure instead
  // of a row of wrong fields.
  ASSERT_FALSE(t3.is_null());
  EXPECT_EQ(t3["total_saves"], 2);
  EXPECT_EQ(t3["total_likes"], 2);  // the demo listener's seed like and the second fan's
  EXPECT_EQ(t3["total_listening_seconds"], 5);
  EXPECT_EQ(t3["total_unique_listeners"], 2);
  EXPECT_EQ(t3["status"], "APPROVED");
  EXPECT_EQ(t3["total_appearances"], 7);
  EXPECT_EQ(t3["total_votes_received"], 3);
  for (const char* f : {"id", "title", "elo", "duration", "artists", "tags", "created_at", "total_appearances",
                        "total_votes_received", "copyright_warning", "total_revenue"}) {
    EXPECT_TRUE(t3.contains(f)) << f;
  }
  // The creator's share of 5 s at the listening rate, exactly.
  const auto& s = d.svc.app().settings();
  // The 5 is the 3 s and 2 s booked above and has to change with them. The division by 100 comes
  // last, on the whole product, so the share is worked out on the total and not second by second.
  EXPECT_EQ(t3["total_revenue"], format_units(s.listening_rate * 5 * s.creator_share_percent / 100));
  ASSERT_FALSE(data["user_albums"].empty());
  for (const char* f : {"id", "title", "pic_url", "releaseDate", "artists", "tracks"}) {
    EXPECT_TRUE(data["user_albums"][0].contains(f)) << f;
  }
  EXPECT_EQ(data["user_artists"].size(), 12u);
  // An account that owns no tracks gets an empty list, not an error; a request without a sign-in
  // is refused.
  EXPECT_TRUE(d.data(d.listener.access_token)["user_tracks"].empty());
  EXPECT_EQ(d.call("GET", "/v1/creator/data", "").status, 401);
}
