// Every test process keeps its registry file in a folder of its own, so no
// test ever reads or writes the user's real settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  char folder[] = "/tmp/tovrik-test-XXXXXX";
  if (!mkdtemp(folder)) return 2;
  setenv("XDG_CONFIG_HOME", folder, 1);
  testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return result;
}
