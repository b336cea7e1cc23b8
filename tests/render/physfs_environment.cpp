// The virtual file system is set up on first use by the tests and shut down
// once at the end of the run, so that nothing of it is left behind.
#include <gtest/gtest.h>
#include <physfs.h>

namespace {
class PhysfsEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    if (PHYSFS_isInit()) PHYSFS_deinit();
  }
};

::testing::Environment* const physfsEnvironment = ::testing::AddGlobalTestEnvironment(new PhysfsEnvironment);
}  // namespace
