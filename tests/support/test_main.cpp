// Test programs link the static core, which has no load hook of its own:
// start the socket library here as the shared library's entry point does.
#include <gtest/gtest.h>

#include "platform/platform.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!ql::platform::StartNetworking()) return 2;
  int result = RUN_ALL_TESTS();
  ql::platform::StopNetworking();
  return result;
}
