/*
 * Writes each mail as a plain-text message file in the outbox folder, which the constructor
 * creates, and hands back the file's path.
 */
#include "core/mailer.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/crypto.h"

namespace bvx {

Mailer::Mailer(std::string outbox_dir) : dir_(std::move(outbox_dir)) { std::filesystem::create_directories(dir_); }

std::string Mailer::send(const std::string& to, const std::string& subject, const std::string& body) {
  ++counter_;
  char name[96];
  // The counter tells apart mails written in the same millisecond; modulo 10000 keeps it at four
  // digits, so 10000 becomes 0000.
  std::snprintf(name, sizeof name, "%lld-%04lld.eml", unix_now_ms(), counter_ % 10000);
  auto path = std::filesystem::path(dir_) / name;
  std::ofstream out(path);
  out << "To: " << to << "\r\nSubject: " << subject << "\r\nDate: " << iso_time(unix_now())
      << "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
      << body << "\r\n";
  if (!out) throw std::runtime_error("cannot write mail to " + path.string());
  return path.string();
}

}  // namespace bvx
