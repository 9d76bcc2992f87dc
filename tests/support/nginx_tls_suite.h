// A test suite against one nginx over TLS for all its tests (started once,
// or handed over by the environment under wine): each test serves a file of
// its own, named after it, since a handed-over server is shared.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/real_servers.h"
#include "support/temp_dir.h"

namespace ql::test {

class NginxTlsSuite : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string whyNot;
    server_ = RealServer::Start(ServerKind::kNginxTls, &whyNot).release();
    if (server_ == nullptr) whyNot_ = new std::string(whyNot);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    delete whyNot_;
    whyNot_ = nullptr;
  }
  // Skips the test without a server; otherwise serves bytes as
  // "/<prefix><test name>.bin", which name() then gives.
  void Serve(const std::string& prefix, const std::string& bytes) {
    if (server_ == nullptr) GTEST_SKIP() << *whyNot_;
    name_ = "/" + prefix + testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin";
    ASSERT_TRUE(WriteFile(server_->File(name_.substr(1)), bytes));
  }
  const std::string& name() const { return name_; }
  int Port(TlsEndpoint endpoint) const { return server_->TlsPort(endpoint); }
  const char* CaFile() const { return server_->CaFile().c_str(); }
  static std::string Log() { return server_->Log(); }

  static inline RealServer* server_ = nullptr;
  static inline std::string* whyNot_ = nullptr;

 private:
  std::string name_;
};

}  // namespace ql::test
