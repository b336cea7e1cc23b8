// Text: a 2,000-byte paragraph drawn wrapped into a 400-pixel column from a
// Lua tavo.draw every frame, a megabyte of words wrapped at a width no line
// reaches, and the two font loaders.
//
// BM_FontParagraph reports the runtime's own CPU per frame (wrap and measure
// through the same script call with getHeightWrap, plus building the glyph
// arrays of every line) as glyphs per second, and apart from it the whole
// draw: the main thread's CPU (GL calls and Mesa's vertex work included) and
// the process's CPU up to glFinish (llvmpipe's rasteriser threads).
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <GL/gl.h>

#include <string>
#include <string_view>
#include <vector>

#include "BenchSupport.h"
#include "render/TextWrap.h"
#include "render/tavoFont.h"
#include "render/tavoFontInfo.h"
#include "script/MainThread.h"
#include "script/ScriptBinding.h"
#include "toolkit/ofFreeType.h"
#include "toolkit/ofMain.h"

namespace {

using bench::cpuMs;

std::string paragraph() {
  const std::string words =
      "Veldorin wakes under a violet sky; the spinner turns, the drones hum, and every traveller who "
      "reaches the old tower reads the same long inscription carved around its door. ";
  std::string p;
  while (p.size() < 2000) p += words;
  p.resize(2000);
  return p;
}

// Draws or measures the text wrapped to the width with the line height.
const char* kGame = R"(
  local text, width, lineHeight = ...
  font = tavoFont()
  font:load("fonts/DejaVuSans.ttf", 18)
  function tavo_draw() font:draw(text, 20, 40, width, lineHeight) end
  function tavo_measure() return font:getHeightWrap(text, 20, 40, width, lineHeight) end
)";

// A Lua state running kGame; null (the benchmark skipped) when it fails.
lua_State* fontGame(benchmark::State& state, const std::string& text, double width, double lineHeight) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  rememberMainThread(L);
  ScriptBinding<tavoFont>::Register(L);
  if (luaL_loadstring(L, kGame) == 0) {
    lua_pushlstring(L, text.data(), text.size());
    lua_pushnumber(L, width);
    lua_pushnumber(L, lineHeight);
    if (lua_pcall(L, 3, 0, 0) == 0) return L;
  }
  state.SkipWithError(lua_tostring(L, -1));
  lua_close(L);
  return nullptr;
}

// Calls a global function of no arguments; false (the benchmark skipped) when it fails.
bool call(benchmark::State& state, lua_State* L, const char* fn) {
  lua_getglobal(L, fn);
  if (lua_pcall(L, 0, 0, 0) == 0) return true;
  state.SkipWithError(lua_tostring(L, -1));
  return false;
}

// The paragraph game in a Lua state of its own, with the window's screen set
// up; null (the benchmark skipped, the state closed) when it does not load.
lua_State* startParagraphGame(benchmark::State& state, const std::string& text, tavoFont*& font) {
  bench::ensureWindow();
  ofSetDataPathRoot(TAVO_EXAMPLE_DATA);
  glUseProgram(0);
  ofSetupScreen();
  lua_State* L = fontGame(state, text, 400, 22);
  if (!L) return nullptr;
  lua_getglobal(L, "font");
  font = ScriptBinding<tavoFont>::check(L, -1);
  lua_pop(L, 1);
  return L;
}

// The lines the paragraph's draw draws.
std::vector<WrappedLine> paragraphLines(const std::string& text, const tavoFont& font) {
  std::vector<WrappedLine> lines;
  FontLineMeasure measure(font);
  wrapText(text, 400, 22, measure, lines);
  return lines;
}

void BM_FontParagraph(benchmark::State& state) {
  const std::string text = paragraph();
  tavoFont* font = nullptr;
  lua_State* L = startParagraphGame(state, text, font);
  if (!L) return;

  // The lines draw will draw, for the arrays' share and the glyph count.
  const std::vector<WrappedLine> lines = paragraphLines(text, *font);
  std::vector<float> points, texCoords;
  long glyphs = 0;
  for (const WrappedLine& l : lines)
    glyphs += font->getStringTriangles(std::string_view(text).substr(l.start, l.length), 20, 0, points, texCoords) / 6;

  double oursMs = 0, drawMainMs = 0, drawMs = 0;
  for (auto _ : state) {
    const double w0 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    if (!call(state, L, "tavo_measure")) break;
    for (const WrappedLine& l : lines) {
      points.clear();
      texCoords.clear();
      font->getStringTriangles(std::string_view(text).substr(l.start, l.length), 20, 40 + l.offset, points, texCoords);
    }
    benchmark::DoNotOptimize(points.data());
    const double w1 = cpuMs(CLOCK_THREAD_CPUTIME_ID);

    const double d0 = cpuMs(CLOCK_PROCESS_CPUTIME_ID), m0 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    if (!call(state, L, "tavo_draw")) break;
    const double m1 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    glFinish();
    const double d1 = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    oursMs += w1 - w0;
    drawMainMs += m1 - m0;
    drawMs += d1 - d0;
  }
  const double n = double(state.iterations());
  if (n > 0 && oursMs > 0) {
    state.counters["lines"] = double(lines.size());
    state.counters["glyphs"] = double(glyphs);
    state.counters["ours_us"] = oursMs * 1e3 / n;
    state.counters["ours_Mglyphs_per_s"] = double(glyphs) * n / (oursMs * 1e-3) / 1e6;
    state.counters["draw_main_us"] = drawMainMs * 1e3 / n;
    state.counters["draw_process_us"] = drawMs * 1e3 / n;
  }
  lua_close(L);
}
BENCHMARK(BM_FontParagraph)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinWarmUpTime(0.3);

// The same paragraph drawn as a script callback draws it: recorded while the
// callback runs, then put on the window after the frame's picture. Main
// thread CPU of each half per line of text, and the whole to glFinish.
void BM_FontParagraphInCallback(benchmark::State& state) {
  const std::string text = paragraph();
  tavoFont* font = nullptr;
  lua_State* L = startParagraphGame(state, text, font);
  if (!L) return;
  const std::vector<WrappedLine> lines = paragraphLines(text, *font);

  double recordMs = 0, replayMs = 0;
  for (auto _ : state) {
    const double t0 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    {
      ofImmediateCapture callback;
      if (!call(state, L, "tavo_draw")) break;
    }
    const double t1 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    ofReplayImmediateDrawing();
    const double t2 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    glFinish();
    recordMs += t1 - t0;
    replayMs += t2 - t1;
  }
  const double n = double(state.iterations()) * double(lines.size());
  if (n > 0) {
    state.counters["lines"] = double(lines.size());
    state.counters["callback_us_per_line"] = recordMs * 1e3 / n;
    state.counters["replay_us_per_line"] = replayMs * 1e3 / n;
  }
  lua_close(L);
}
BENCHMARK(BM_FontParagraphInCallback)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinWarmUpTime(0.3);

// A megabyte of words ("word " over and over) measured with getHeightWrap at a
// width no line reaches, from Lua, so the whole text is one growing line:
// every candidate goes on from the one before.
void BM_FontWrapMegabyte(benchmark::State& state) {
  bench::ensureWindow();
  ofSetDataPathRoot(TAVO_EXAMPLE_DATA);
  std::string text;
  for (int i = 0; i < 209716; ++i) text += "word ";
  lua_State* L = fontGame(state, text, 1e9, 20);
  if (!L) return;
  for (auto _ : state)
    if (!call(state, L, "tavo_measure")) break;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  lua_close(L);
}
BENCHMARK(BM_FontWrapMegabyte)->Unit(benchmark::kMillisecond);

// tavoFont:load: FreeType, the glyphs' metrics and bitmaps, the texture.
void BM_FontLoad(benchmark::State& state) {
  bench::ensureWindow();
  ofSetDataPathRoot(TAVO_EXAMPLE_DATA);
  tavoFont font(nullptr);
  for (auto _ : state) {
    if (!font.loadFont("fonts/DejaVuSans.ttf", 24, true, false, false, 0.3f, 0)) {
      state.SkipWithError("load failed");
      break;
    }
  }
}
BENCHMARK(BM_FontLoad)->Unit(benchmark::kMillisecond);

// tavoFontInfo's loader: metrics and the 9,025-entry kerning table, its
// progress lines going to /dev/null.
void BM_FontInfoLoad(benchmark::State& state) {
  ofSetDataPathRoot(TAVO_EXAMPLE_DATA);
  tavoFontInfo info;
  bench::Quiet out(1), err(2);
  for (auto _ : state) {
    if (!info.loadFontInfo("fonts/DejaVuSans.ttf", 24)) {
      state.SkipWithError("load failed");
      break;
    }
  }
}
BENCHMARK(BM_FontInfoLoad)->Unit(benchmark::kMillisecond);

// FreeType's own share of a load: library, face, size, 95 glyphs loaded and rendered.
void BM_FreeTypeGlyphs(benchmark::State& state) {
  const std::string path = std::string(TAVO_EXAMPLE_DATA) + "/fonts/DejaVuSans.ttf";
  for (auto _ : state) {
    ofFreeTypeSession ft;
    if (ofFreeTypeInit(&ft.library) || FT_New_Face(ft.library, path.c_str(), 0, &ft.face)) {
      state.SkipWithError("FreeType failed");
      break;
    }
    FT_Set_Char_Size(ft.face, 24 * 64, 24 * 64, 96, 96);
    for (FT_ULong c = 33; c < 128; ++c) {
      FT_Load_Glyph(ft.face, FT_Get_Char_Index(ft.face, c), FT_LOAD_DEFAULT);
      FT_Render_Glyph(ft.face->glyph, FT_RENDER_MODE_NORMAL);
    }
  }
}
BENCHMARK(BM_FreeTypeGlyphs)->Unit(benchmark::kMillisecond);

}  // namespace
