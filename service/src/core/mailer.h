#pragma once
// Outgoing mail lands as files in <data>/outbox, one per message, so a person or a test can follow the
// links without a mail server.
#include <string>

namespace bvx {

class Mailer {
 public:
  explicit Mailer(std::string outbox_dir);
  // Returns the path of the written file.
  std::string send(const std::string& to, const std::string& subject, const std::string& body);
  const std::string& outbox() const { return dir_; }

 private:
  std::string dir_;
  long long counter_ = 0;
};

}  // namespace bvx
