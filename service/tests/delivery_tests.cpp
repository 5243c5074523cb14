// Torrent files, waveforms and the WebSocket tracker.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <fstream>

#include "delivery/delivery.h"
#include "delivery/tracker.h"
#include "test_support.h"

using namespace bvx;
using namespace bvx::test;

namespace {

// A decoder written apart from the encoder, so the two cannot share a mistake.
json bdecode(const std::string& s, size_t& i) {
  // The first character picks the type: i, l or d, and anything else is taken as a string's
  // length. The cursor i starts on that character and ends one past the value, so a caller can
  // compare it with the size to see that nothing trails. at() throws on a document cut short
  // instead of reading past its end.
  char c = s.at(i);
  if (c == 'i') {
    // For "i42e" at position 0, e is 3, the digits are the two characters from 1, and the cursor
    // moves to 4.
    size_t e = s.find('e', i);
    json v = std::stoll(s.substr(i + 1, e - i - 1));
    i = e + 1;
    return v;
  }
  if (c == 'l' || c == 'd') {
    ++i;
    json out = c == 'l' ? json::array() : json::object();
    std::string last_key;
    while (s.at(i) != 'e') {
      if (c == 'l') {
        out.push_back(bdecode(s, i));
      } else {
        // A key with unprintable bytes comes back as a list, so get<std::string> throws on it.
        std::string key = bdecode(s, i).get<std::string>();
        // Order has to be checked while reading, because a json object sorts its keys and would
        // hide a wrong order. The strict comparison also catches a repeated key.
        if (!last_key.empty()) {
          EXPECT_LT(last_key, key) << "keys must be sorted";
        }
        last_key = key;
        out[key] = bdecode(s, i);
      }
    }
    ++i;
    return out;
  }
  // For "4:spam" at position 0, colon is 1, n is 4, the text starts at 2 and the cursor ends at 6.
  size_t colon = s.find(':', i);
  size_t n = std::stoul(s.substr(i, colon - i));
  // Raw bytes travel as a list of byte values: json strings must be UTF-8.
  std::string raw = s.substr(colon + 1, n);
  i = colon + 1 + n;
  // One byte outside printable ASCII turns the whole string into a list of numbers. An empty
  // string counts as text, since all_of holds on no elements.
  bool text = std::all_of(raw.begin(), raw.end(), [](char ch) { return ch >= 32 && ch < 127; });
  if (text) return raw;
  json bytes = json::array();
  for (unsigned char b : raw) bytes.push_back(b);
  return bytes;
}

// Undoes the list form that bdecode gives to raw bytes, so that piece hashes can be cut out by
// offset again.
std::string bytes_of(const json& list) {
  std::string out;
  for (const auto& b : list) out.push_back(static_cast<char>(b.get<int>()));
  return out;
}

// SHA-1 by the system's own tool.
std::string sha1sum_hex(const std::string& data) {
  // mkstemp writes the chosen name over the X characters, so this must be a writable array and not
  // a pointer to a literal. The descriptor is closed at once because the file is reopened by name.
  char path[] = "/tmp/bvx-piece-XXXXXX";
  int fd = mkstemp(path);
  ::close(fd);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before sha1sum reads it.
  std::ofstream(path, std::ios::binary) << data;
  std::string cmd = std::string("sha1sum ") + path;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[64] = {0};
  // The tool prints 40 hex digits and then the file name, so reading stops at 40. If it prints
  // nothing, the result is empty and the caller's comparison fails.
  size_t n = fread(buf, 1, 40, p);
  pclose(p);
  std::remove(path);
  return std::string(buf, n);
}

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // Going through unsigned char keeps bytes above 127 from becoming negative indexes: 0xAB gives
  // digits 10 and 11, "ab". Lower case matches what sha1sum prints.
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

}  // namespace

TEST(Bencoding, ValuesAndSortedKeys) {
  // The binary string is built with an explicit length because its first byte is a NUL. The
  // dictionary is listed out of order on purpose: the encoder has to sort it, and "piece length"
  // comes before "pieces" because a space sorts before an s.
  struct Case {
    Bencode value;
    std::string expected;
  } cases[] = {
      {42, "i42e"},
      {-7, "i-7e"},
      {"", "0:"},
      {"spam", "4:spam"},
      {std::string("\0\xff", 2), std::string("2:\0\xff", 4)},
      {Bencode::List{1, "a"}, "li1e1:ae"},
      {Bencode::Dict{{"piece length", 1}, {"pieces", "x"}, {"length", 2}, {"name", "n"}},
       "d6:lengthi2e4:name1:n12:piece lengthi1e6:pieces1:xe"},
  };
  for (const auto& c : cases) EXPECT_EQ(bencode(c.value), c.expected);
}

TEST(Torrents, SingleFilePieceHashesTrackerAndWorkingWebSeed) {
  // The default settings give no url-list, as the next test checks; the seven-day webseed_ttl set
  // here asks for one.
  TestService svc({.seed = true, .adjust = [](Settings& s) {
                     s.piece_length = 16384;
                     s.webseed_ttl = 7 * 86400;
                   }});
  auto port = svc.port();
  auto res = http(port, "GET", "/cdn/torrents/t002.torrent");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(res.header("content-type"), "application/x-bittorrent");
  size_t at = 0;
  json t = bdecode(res.body, at);
  EXPECT_EQ(at, res.body.size());
  EXPECT_EQ(t["announce"], "ws://127.0.0.1:" + std::to_string(port) + "/tracker");
  EXPECT_EQ(t["announce-list"], json({{t["announce"]}}));
  json info = t["info"];
  EXPECT_EQ(info["name"], "t002.mp3");
  EXPECT_FALSE(info.contains("files"));  // single-file
  EXPECT_EQ(info["piece length"], 16384);

  // The web seed works as it stands, with ranges, and its bytes are the torrent's file.
  std::string seed = t["url-list"][0];
  // The http helper takes a port and a path, so the scheme and host are cut off while the signed
  // query stays.
  std::string target = seed.substr(seed.find("/media/"));
  auto whole = http(port, "GET", target);
  ASSERT_EQ(whole.status, 200);
  EXPECT_EQ(info["length"], whole.body.size());
  // Both ends of a byte range are inclusive, so this asks for 16 bytes, the first ones of the
  // second piece.
  EXPECT_EQ(http(port, "GET", target, "", {{"Range", "bytes=16384-16399"}}).body, whole.body.substr(16384, 16));

  std::string pieces = bytes_of(info["pieces"]);
  // Rounds up, so a short last piece counts: 40000 bytes would give 56383 / 16384 = 3 pieces. Each
  // takes 20 bytes of SHA-1.
  size_t count = (whole.body.size() + 16383) / 16384;
  ASSERT_EQ(pieces.size(), count * 20);
  for (size_t k = 0; k < count; ++k) {
    // substr stops at the end of the data, so the last piece is hashed at its real length, without
    // padding.
    EXPECT_EQ(hex(pieces.substr(k * 20, 20)), sha1sum_hex(whole.body.substr(k * 16384, 16384))) << "piece " << k;
  }
  // Its identity (the info dictionary) is stable while the signed web seed is renewed.
  size_t at2 = 0;
  json again = bdecode(http(port, "GET", "/cdn/torrents/t002.torrent").body, at2);
  EXPECT_EQ(again["info"], info);
  EXPECT_EQ(http(port, "GET", "/cdn/torrents/t999.torrent").status, 404);
  EXPECT_EQ(http(port, "GET", "/cdn/torrents/t002.json").status, 404);

  auto wave = http(port, "GET", "/cdn/waveforms/t002.json");
  ASSERT_EQ(wave.status, 200) << wave.body;
  // A plain list of bar heights in percent, the loudest at 100.
  json bars = wave.body_json();
  ASSERT_TRUE(bars.is_array()) << wave.body;
  ASSERT_EQ(bars.size(), 100u);
  // Starting at 0 makes a list of zeros fail the last check, and a maximum of exactly 100 also
  // bounds every bar from above.
  double top = 0;
  for (const auto& b : bars) {
    ASSERT_TRUE(b.is_number());
    EXPECT_GE(b.get<double>(), 0);
    top = std::max(top, b.get<double>());
  }
  EXPECT_DOUBLE_EQ(top, 100.0);
  EXPECT_EQ(http(port, "GET", "/cdn/waveforms/t999.json").status, 404);
}

TEST(Torrents, CarryNoWebSeedByDefault) {
  // A torrent file is public: a signed address inside it would hand the audio to anyone.
  TestService svc({.seed = true});
  auto res = http(svc.port(), "GET", "/cdn/torrents/t001.torrent");
  ASSERT_EQ(res.status, 200);
  size_t at = 0;
  json t = bdecode(res.body, at);
  EXPECT_EQ(at, res.body.size());
  EXPECT_FALSE(t.contains("url-list"));
  EXPECT_EQ(t["info"]["name"], "t001.mp3");
  // Searching the raw body finds an audio path under any key, not just under url-list.
  EXPECT_EQ(res.body.find("/media/audio/"), std::string::npos);
}

namespace {
// 20 bytes as the browser library sends them: one code point per byte, UTF-8 in JSON.
std::string binary_id(char fill) {
  // The last byte is above 127 so that each id takes the two-byte branch below at least once: 20
  // bytes become 21 in UTF-8.
  std::string bytes(19, fill);
  bytes.push_back('\xff');
  std::string utf8;
  for (unsigned char b : bytes) {
    if (b < 0x80)
      utf8.push_back(static_cast<char>(b));
    else {
      // Splits the byte into its top two bits and its low six: 0xFF becomes 0xC3 0xBF.
      utf8.push_back(static_cast<char>(0xC0 | (b >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return utf8;
}
// Gives a null json when no message arrives, so the comparisons in the tests fail on the missing
// field.
json next_json(WsClient& ws) {
  auto m = ws.read(3000);
  return m ? json::parse(*m) : json();
}
}  // namespace

TEST(Tracker, RelaysAnOfferToAnotherPeerAndItsAnswerBack) {
  TestService svc;
  const std::string hash = binary_id('h'), a = binary_id('a'), b = binary_id('b');
  WsClient peer_a, peer_b;
  ASSERT_TRUE(peer_a.connect(svc.port(), "/tracker"));
  ASSERT_TRUE(peer_b.connect(svc.port(), "/tracker"));

  // Peer a has nothing left to fetch and is counted as complete. Its own reply must be read first,
  // or the later read for the relayed offer would pick up that reply instead.
  peer_a.send(json{{"action", "announce"},
                   {"info_hash", hash},
                   {"peer_id", a},
                   {"left", 0},
                   {"event", "completed"},
                   {"numwant", 5},
                   {"offers", json::array()}}
                  .dump());
  json reply = next_json(peer_a);
  EXPECT_EQ(reply["action"], "announce");
  EXPECT_EQ(reply["info_hash"], hash);
  EXPECT_GT(reply["interval"].get<int>(), 0);
  EXPECT_EQ(reply["complete"], 1);

  // Offers with their gathered candidates run to tens of kilobytes.
  json offer = {{"type", "offer"}, {"sdp", "v=0 offer from b " + std::string(40000, 'c')}};
  peer_b.send(json{{"action", "announce"},
                   {"info_hash", hash},
                   {"peer_id", b},
                   {"left", 1000},
                   {"event", "started"},
                   {"numwant", 5},
                   {"offers", {{{"offer", offer}, {"offer_id", binary_id('o')}}}}}
                  .dump());
  reply = next_json(peer_b);
  EXPECT_EQ(reply["complete"], 1);
  EXPECT_EQ(reply["incomplete"], 1);
  json relayed = next_json(peer_a);
  EXPECT_EQ(relayed["offer"], offer);
  EXPECT_EQ(relayed["peer_id"], b);
  EXPECT_EQ(relayed["offer_id"], binary_id('o'));
  EXPECT_EQ(relayed["info_hash"], hash);

  json answer = {{"type", "answer"}, {"sdp", "v=0 answer from a"}};
  // An answer is also an announce, but it names its receiver in to_peer_id. The offer_id travels
  // back unchanged so that b can tell which of its offers is answered.
  peer_a.send(json{{"action", "announce"},
                   {"info_hash", hash},
                   {"peer_id", a},
                   {"to_peer_id", b},
                   {"answer", answer},
                   {"offer_id", binary_id('o')}}
                  .dump());
  json back = next_json(peer_b);
  EXPECT_EQ(back["answer"], answer);
  EXPECT_EQ(back["peer_id"], a);
  EXPECT_EQ(back["offer_id"], binary_id('o'));

  // Another socket cannot speak as peer a; malformed ids are refused.
  WsClient intruder;
  ASSERT_TRUE(intruder.connect(svc.port(), "/tracker"));
  // This repeats peer a's genuine answer field for field; the sending socket is the one
  // difference, so the refusal must rest on that.
  intruder.send(json{{"action", "announce"},
                     {"info_hash", hash},
                     {"peer_id", a},
                     {"to_peer_id", b},
                     {"answer", answer},
                     {"offer_id", binary_id('o')}}
                    .dump());
  EXPECT_EQ(next_json(intruder)["failure reason"], "peer_id in use");
  intruder.send(json{{"action", "announce"}, {"info_hash", "short"}, {"peer_id", binary_id('i')}}.dump());
  EXPECT_EQ(next_json(intruder)["failure reason"], "invalid info_hash");
  // The counts are still one and one, which shows that the refused announces added no peer.
  intruder.send(json{{"action", "scrape"}, {"info_hash", hash}}.dump());
  json files = next_json(intruder)["files"];
  EXPECT_EQ(files[hash]["complete"], 1);
  EXPECT_EQ(files[hash]["incomplete"], 1);
  // Silence is the expected result, so this wait is spent in full on each passing run and is kept
  // short.
  EXPECT_FALSE(peer_b.read(300).has_value());  // nothing of the intruder's reached b
}

TEST(Tracker, ForgetsPeersOfClosedSockets) {
  // Drives the tracker without a network: connect takes the function that receives outgoing
  // messages and returns the id used for later calls.
  Tracker tracker(120);
  std::vector<std::string> to_b;
  long long a = tracker.connect([](const std::string&) {});
  long long b = tracker.connect([&](const std::string& m) { to_b.push_back(m); });
  const std::string hash = binary_id('h');
  tracker.on_message(
      a, json{{"action", "announce"}, {"info_hash", hash}, {"peer_id", binary_id('a')}, {"left", 5}}.dump());
  EXPECT_EQ(tracker.counts(hash).incomplete, 1);
  // Dropping the connection removes its peer, and the swarm goes with its last peer, so both
  // counts fall to zero.
  tracker.disconnect(a);
  EXPECT_EQ(tracker.counts(hash).incomplete, 0);
  EXPECT_EQ(tracker.swarms(), 0u);
  tracker.on_message(b, json{{"action", "announce"},
                             {"info_hash", hash},
                             {"peer_id", binary_id('b')},
                             {"left", 5},
                             {"offers", {{{"offer", "x"}, {"offer_id", binary_id('o')}}}}}
                            .dump());
  ASSERT_EQ(to_b.size(), 1u);  // only its own reply: nobody left to offer to
  EXPECT_EQ(json::parse(to_b[0])["incomplete"], 1);
  // The literal is split because a is a hex digit: written together, the escape would swallow it.
  // The two UTF-8 bytes fold into the single byte 0xFF.
  EXPECT_EQ(binary_string_bytes("\xc3\xbf"
                                "a"),
            std::string("\xff"
                        "a"));
  EXPECT_FALSE(binary_string_bytes("\xe2\x82\xac").has_value());  // a code point above U+00FF
}
