// The seed of the random draws at start-up: a setting fixes it, so a run can
// be repeated; without it every launch draws differently. Each launch here is
// a child process that seeds as the program's start-up does and reports its
// first draws from ofRandom and from particle emission.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Headless.h"
#include "app/RandomSeed.h"
#include "platform/Documents.h"
#include "platform/Settings.h"
#include "render/ParticleEmitter.h"
#include "toolkit/ofMath.h"

using tavotest::CaptureFd;
using tavotest::TempDir;

namespace {

struct Draws {
  unsigned seed = 0;
  float random[3] = {};
  float vx = 0, vy = 0, life = 0;
  bool operator==(const Draws& o) const {
    return seed == o.seed && random[0] == o.random[0] && random[1] == o.random[1] && random[2] == o.random[2] &&
           vx == o.vx && vy == o.vy && life == o.life;
  }
};

// What the start-up of the program does, then the first draws.
Draws seedAndDraw() {
  loadSettingsFile();
  Draws d;
  d.seed = startupRandomSeed();
  ofSeedRandom(d.seed);
  for (float& r : d.random) r = ofRandom(0.f, 1000.f);
  ParticleEmitter e(1);
  e.spread = 6.28f;
  e.speedMax = 100.f;
  e.particleLifeMax = 5.f;
  e.add(1);
  d.vx = e.particle(0).vx;
  d.vy = e.particle(0).vy;
  d.life = e.particle(0).life;
  return d;
}

// One launch in a process of its own.
Draws launch() {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const Draws d = seedAndDraw();
    const bool sent = write(fds[1], &d, sizeof d) == ssize_t(sizeof d);
    _exit(sent ? 0 : 1);
  }
  close(fds[1]);
  Draws d;
  EXPECT_EQ(read(fds[0], &d, sizeof d), ssize_t(sizeof d));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return d;
}

class RandomSeed : public ::testing::Test {
 protected:
  void SetUp() override {
    setDocumentsDirectory(docs.path());
    unsetenv("TAVO_RANDOM_SEED");
  }
  void TearDown() override {
    unsetenv("TAVO_RANDOM_SEED");
    ofSeedRandom(1);  // rand's own start
  }
  TempDir docs;
};

}  // namespace

TEST_F(RandomSeed, AFixedSeedRepeats) {
  setenv("TAVO_RANDOM_SEED", "424242", 1);
  const Draws first = launch(), second = launch();
  EXPECT_EQ(first.seed, 424242u);
  EXPECT_TRUE(first == second);
  EXPECT_TRUE(seedAndDraw() == first);  // this process too
  // Another seed, other draws.
  setenv("TAVO_RANDOM_SEED", "424243", 1);
  EXPECT_FALSE(launch() == first);

  // From the settings file, like any setting.
  unsetenv("TAVO_RANDOM_SEED");
  docs.write("settings.conf", "TAVO_RANDOM_SEED=424242\n");
  EXPECT_TRUE(launch() == first);
}

TEST_F(RandomSeed, LaunchesWithoutItDiffer) {
  const Draws a = launch(), b = launch(), c = launch();
  EXPECT_NE(a.seed, b.seed);
  EXPECT_NE(b.seed, c.seed);
  EXPECT_FALSE(a == b);
  EXPECT_FALSE(b == c);
  EXPECT_NE(a.random[0], b.random[0]);
  EXPECT_NE(a.vx, b.vx);
}

// A value that is no seed is named, and the launch seeds from the clock.
TEST_F(RandomSeed, AValueThatIsNoSeedIsNamed) {
  for (const char* value : {"12abc", "-1", " 5", "4294967296", "1e3"}) {
    SCOPED_TRACE(value);
    setenv("TAVO_RANDOM_SEED", value, 1);
    CaptureFd err(2);
    const Draws a = launch(), b = launch();
    const std::string line = std::string("tavo: TAVO_RANDOM_SEED=") + value +
                             " is not a whole number from 0 to 4294967295; the seed comes from the clock\n";
    EXPECT_EQ(err.text(), line + line);
    EXPECT_NE(a.seed, b.seed);
  }
  setenv("TAVO_RANDOM_SEED", "4294967295", 1);
  EXPECT_EQ(launch().seed, 4294967295u);
  setenv("TAVO_RANDOM_SEED", "0", 1);
  EXPECT_EQ(launch().seed, 0u);
}
