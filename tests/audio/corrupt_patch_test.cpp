// Broken main patches (hand-edited or cut short) load without bringing the
// process down: a connection Pd cannot make is refused and reported on Pd's
// console, and the engine keeps running.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Headless.h"
#include "PdTestSupport.h"

using pdtest::engine;
using pdtest::Recorder;
using tavotest::lines;
using tavotest::TempDir;

namespace {

// Opens the patch text as a file, runs a few buffers, closes it.
void load(const TempDir& dir, const std::string& text) {
  dir.write("broken.pd", text);
  pd::Patch patch = engine().openPatch(dir.file("broken.pd"));
  pdtest::process(3);
  engine().closePatch(patch);
}

}  // namespace

TEST(CorruptPatch, EveryCutOfTheExamplePatchLoads) {
  const auto example =
      lines(tavotest::readFile(tavotest::exampleDataPath() + "/veldorin_/pd_audio/main_audio.pd"));
  ASSERT_GT(example.size(), 20u);
  TempDir dir;
  Recorder console;
  // The first n lines, and the patch without its first n lines after the canvas.
  for (std::size_t n = 0; n <= example.size(); ++n) {
    SCOPED_TRACE(n);
    std::string head, tail = example[0] + "\n";
    for (std::size_t i = 0; i < example.size(); ++i) (i < n ? head : tail) += i < n || i > n ? example[i] + "\n" : "";
    load(dir, head);
    load(dir, tail);
  }
}

TEST(CorruptPatch, BadConnectionsAreRefusedAndReported) {
  const std::string canvas = "#N canvas 0 0 450 300 12;\n";
  const char* bodies[] = {
      // A connection before any object.
      "#X connect 0 0 1 0;\n#X obj 30 30 osc~ 220;\n#X obj 30 60 dac~;\n",
      "#X connect 0 0 0 0;\n",
      "#X connect 3 0 0 0;\n#X obj 30 30 osc~ 220;\n",
      // To and from objects that are not there.
      "#X obj 30 30 osc~ 220;\n#X connect 0 0 7 0;\n",
      "#X obj 30 30 osc~ 220;\n#X connect 5 0 0 0;\n",
      "#X obj 30 30 osc~ 220;\n#X connect -1 0 0 0;\n#X connect 0 0 -3 0;\n",
      // Outlets and inlets that are not there, also on an object that failed to create.
      "#X obj 30 30 osc~ 220;\n#X obj 30 60 dac~;\n#X connect 0 5 1 0;\n#X connect 0 0 1 9;\n#X connect 0 -1 1 0;\n",
      "#X obj 30 30 no_such_object;\n#X obj 30 60 dac~;\n#X connect 0 1000000000 1 0;\n#X connect 1 0 0 1000000000;\n",
      "#X obj 30 30 no_such_object;\n#X obj 30 60 dac~;\n#X connect 0 -5 1 0;\n#X connect 1 0 0 -5;\n",
      // Comments and messages cannot be connected.
      "#X text 30 30 a comment;\n#X obj 30 60 dac~;\n#X connect 0 0 1 0;\n",
      // Stray and unbalanced subpatches.
      "#X restore 0 0 pd sub;\n#X obj 30 30 osc~ 220;\n",
      "#X obj 30 30 osc~ 220;\n#X restore 0 0 pd sub;\n#X restore 0 0 pd sub;\n#X connect 0 0 1 0;\n",
      "#N canvas 0 0 100 100 sub 0;\n#X obj 10 10 inlet;\n#X connect 0 0 1 0;\n",
      "#N canvas 0 0 100 100 sub 0;\n#X restore 0 0 pd sub;\n#X connect 0 0 0 0;\n#X coords 0 0 1 1;\n",
      // Lines that are cut or not Pd at all.
      "#X connect 0;\n#X connect;\n#X obj;\n#X;\n#N;\n#A;\n",
      "#X obj 30 30 osc~ 220;\n#X connect 0 0 1",
      "garbage without a semicolon",
  };
  TempDir dir;
  Recorder console;
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    load(dir, canvas + body);
    // A patch with no canvas line at all.
    load(dir, body);
  }
  bool reported = false;
  for (const auto& line : console.prints()) reported = reported || line.find("connection failed") != std::string::npos;
  EXPECT_TRUE(reported);

  // The engine still plays a good patch afterwards.
  pdtest::OpenPatch ok("osc_bang.pd");
  ASSERT_TRUE(ok.ok());
  std::vector<float> out(1024);
  for (int i = 0; i < 4; ++i) engine().audioOut(out.data(), 512, 2);
  float peak = 0;
  for (float s : out) peak = std::max(peak, std::abs(s));
  EXPECT_GT(peak, 0.01f);
}
