// The service keeps answering while slow or abusive requests run: conversions, password hashes and held
// bodies must not stall the event loop, and what they may cost is bounded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>

#include "test_support.h"

using namespace bvx;
using namespace bvx::test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Milliseconds a health call takes to be answered (a refusal counts as never).
long long health_ms(unsigned short port) {
  auto start = Clock::now();
  auto r = http(port, "GET", "/v1/health");
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  return r.status == 200 ? ms : 1'000'000;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int connect_raw(unsigned short port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  timeval tv{3, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

// What the server sends before `fd` times out or closes.
std::string answer_of(int fd) {
  std::string answer;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) {
    answer.append(buf, static_cast<size_t>(n));
    if (answer.find("\r\n\r\n") != std::string::npos) break;
  }
  return answer;
}

}  // namespace

// A small FLAC that decodes to minutes of audio: its conversion runs beside the event loop, stops past
// the longest length taken, and is refused for that length.
TEST(Stalls, AudioConversionLeavesTheServiceAnsweringAndIsBoundedInLength) {
  TestService svc({.seed = true, .adjust = [](Settings& s) { s.upload_max_seconds = 100; }});
  auto creator = login(svc.port(), "creator@brennavox.local", svc.app().settings().creator_password);
  fs::path flac = svc.data_dir() / "silence.flac";
  // Four minutes of silence: a few MiB, seconds to convert.
  ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 " + flac.string() + " trim 0 240 2>/dev/null").c_str()), 0);
  std::string body = "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"long.flac\"\r\n\r\n" +
                     read_file(flac) + "\r\n--B--\r\n";
  auto upload = std::async(std::launch::async, [&] {
    return http(
        svc.port(), "POST", "/v1/tracks/upload", body,
        {{"Authorization", "Bearer " + creator.access_token}, {"Content-Type", "multipart/form-data; boundary=B"}});
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  ASSERT_EQ(upload.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the conversion was too quick";
  EXPECT_LT(health_ms(svc.port()), 1000);
  auto r = upload.get();
  EXPECT_EQ(r.status, 422) << r.body;
  EXPECT_NE(r.body.find("longer than"), std::string::npos) << r.body;
  // Nothing of the refused upload is left behind.
  for (const auto& e : fs::directory_iterator(svc.data_dir() / "data" / "media" / "audio" / "uploads")) {
    ADD_FAILURE() << "left behind: " << e.path();
  }
}

// Argon2id hashes of many registrations at once are made on the workers, not on the event loop.
TEST(Stalls, RegistrationsInNumbersLeaveTheServiceAnswering) {
  TestService svc({.adjust = [](Settings& s) { s.registration_limit = 0; }});
  std::vector<std::future<void>> running;
  running.reserve(30);
  for (int i = 0; i < 30; ++i) {
    running.push_back(std::async(std::launch::async, [&, i] {
      register_user(svc.port(), "crowd" + std::to_string(i) + "@example.org", "crowd" + std::to_string(i));
    }));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_LT(health_ms(svc.port()), 1000);
  for (auto& f : running) EXPECT_NO_THROW(f.get());
  // The accounts work: the hash made on a worker is the one stored.
  EXPECT_NO_THROW(login(svc.port(), "crowd7@example.org"));
  EXPECT_EQ(
      post(svc.port(), "/v1/auth/login", {{"email", "crowd7@example.org"}, {"password", "Wrong!Password1"}}).status,
      401);
}

// Bodies held in memory are bounded in total: a request beyond the bound is refused at once (503) instead
// of being read, and the room comes back when the holder goes.
TEST(Abuse, HeldBodiesAreBoundedInTotal) {
  TestService svc({.adjust = [](Settings& s) { s.buffered_limit = 64 << 10; }});
  const std::string head =
      "POST /v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 40000\r\n\r\n";
  int holder = connect_raw(svc.port());
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::send(holder, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int second = connect_raw(svc.port());
  ::send(second, head.data(), head.size(), MSG_NOSIGNAL);
  EXPECT_EQ(answer_of(second).substr(0, 12), "HTTP/1.1 503");
  ::close(second);
  ::close(holder);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // A whole body now fits again: it is read and answered (here refused as no account).
  std::string json_body = R"({"email":"nobody@example.org","password":")" + std::string(39000, 'x') + "\"}";
  auto r = http(svc.port(), "POST", "/v1/auth/login", json_body, {{"Content-Type", "application/json"}});
  EXPECT_EQ(r.status, 401) << r.body;
  // A JSON route does not take a body of a picture's size.
  EXPECT_EQ(
      http(svc.port(), "POST", "/v1/auth/login", std::string(2 << 20, ' '), {{"Content-Type", "application/json"}})
          .status,
      413);
}

// A picture whose header names more pixels than can ever be scaled is refused when it is uploaded.
TEST(Abuse, PicturesWithTooManyPixelsAreRefused) {
  TestService svc;
  register_user(svc.port(), "pixels@example.org", "pixels");
  auto who = login(svc.port(), "pixels@example.org");
  auto png = [](unsigned width, unsigned height) {
    std::string p = "\x89PNG\r\n\x1A\n";
    p += std::string("\0\0\0\x0D", 4) + "IHDR";
    for (unsigned v : {width, height}) {
      for (int shift = 24; shift >= 0; shift -= 8) p += static_cast<char>((v >> shift) & 0xFF);
    }
    p += std::string("\x08\x02\0\0\0", 5) + std::string(4, '\0') + std::string(64, '\0');
    return p;
  };
  auto send = [&](const std::string& picture) {
    std::string body =
        "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"p.png\"\r\n\r\n" + picture + "\r\n--B--\r\n";
    return http(svc.port(), "POST", "/v1/user/change-avatar", body,
                {{"Authorization", "Bearer " + who.access_token}, {"Content-Type", "multipart/form-data; boundary=B"}});
  };
  auto big = send(png(10000, 10000));
  EXPECT_EQ(big.status, 413) << big.body;
  EXPECT_NE(big.body.find("million pixels"), std::string::npos) << big.body;
  EXPECT_EQ(send(png(400, 300)).status, 200);
}
