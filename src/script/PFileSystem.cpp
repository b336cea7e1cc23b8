#include "script/PFileSystem.h"

#include <physfs.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "toolkit/ofLog.h"

const char PFileSystem::className[] = "PFileSystem";

const ScriptBinding<PFileSystem>::MemberEntry PFileSystem::methods[] = {
    {"enumerate", &PFileSystem::enumerate},
    {"isDirectory", &PFileSystem::isDirectory},
    {"rm", &PFileSystem::rm},
    {"mkDir", &PFileSystem::mkDir},
    {"exists", &PFileSystem::exists},
    {"dofile", &PFileSystem::dofile},
    {"getString", &PFileSystem::getString},
    {nullptr, nullptr},
};

namespace {

const char* lastError() {
  const char* text = PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
  return text ? text : "unknown error";
}

// rm and mkDir stay strictly below the write directory. The library strips a
// leading "/" (so "/etc" would quietly mean "etc" there) and lets a final ".."
// through (so "a/.." or "" would name the write directory itself); refuse
// those and anything else that is not a plain relative path.
bool plainRelativePath(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  if (path.find_first_of(":\\") != std::string_view::npos) return false;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (part == "." || part == "..") return false;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return true;
}

bool checkWritePath(const char* path) {
  if (plainRelativePath(path)) return true;
  PHYSFS_setErrorCode(PHYSFS_ERR_BAD_FILENAME);
  return false;
}

void readFailed(const char* path, const std::string& reason) {
  ofLogError("physfs read error");
  ofLogError(std::string(path) + ": " + reason);
}

std::string physfsText(PHYSFS_ErrorCode code) {
  const char* text = PHYSFS_getErrorByCode(code);
  return text ? text : "unknown error";
}

// LuaJIT's longest string (LJ_MAX_STR): a longer file cannot be handed over.
constexpr PHYSFS_uint64 kLongestLuaString = 0x7fffff00;

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<char, FreeDeleter>;

// The whole file with a zero byte after it; null (after reporting why) when
// the path is missing or cannot be read in full.
Buffer readWholeFile(const char* path, std::size_t* size) {
  if (!PHYSFS_exists(path)) {
    ofLogError("attempting dofile on nonextant file");
    return nullptr;
  }
  // Opening a directory succeeds in this library; reading it does not.
  PHYSFS_Stat st;
  if (PHYSFS_stat(path, &st) && st.filetype == PHYSFS_FILETYPE_DIRECTORY) {
    readFailed(path, physfsText(PHYSFS_ERR_NOT_A_FILE));
    return nullptr;
  }
  PHYSFS_File* file = PHYSFS_openRead(path);
  if (!file) {
    readFailed(path, physfsText(PHYSFS_getLastErrorCode()));
    return nullptr;
  }
  const PHYSFS_sint64 length = PHYSFS_fileLength(file);
  std::string reason;
  Buffer buffer;
  if (length < 0) {
    reason = "its length is unknown";
  } else if (static_cast<PHYSFS_uint64>(length) > kLongestLuaString) {
    reason = "too large for a Lua string";
  } else if (!(buffer = Buffer(static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1))))) {
    reason = physfsText(PHYSFS_ERR_OUT_OF_MEMORY);
  } else {
    // A read may deliver less than asked (a native read stops near 2 GB).
    PHYSFS_sint64 got = 0;
    while (got < length) {
      PHYSFS_getLastErrorCode();  // the failing read's own error, not an older one
      const PHYSFS_sint64 n = PHYSFS_readBytes(file, buffer.get() + got, static_cast<PHYSFS_uint64>(length - got));
      if (n <= 0) {
        const PHYSFS_ErrorCode code = PHYSFS_getLastErrorCode();
        reason = code != PHYSFS_ERR_OK ? physfsText(code) : "the file ended before its length";
        buffer.reset();
        break;
      }
      got += n;
    }
  }
  PHYSFS_close(file);
  if (!buffer) {
    readFailed(path, reason);
    return nullptr;
  }
  buffer.get()[length] = '\0';
  *size = static_cast<std::size_t>(length);
  return buffer;
}

}  // namespace

PFileSystem::PFileSystem(lua_State*) {}

int PFileSystem::enumerate(lua_State* L) {
  const char* dir = checkString(L, 2);
  lua_newtable(L);
  char** list = PHYSFS_enumerateFiles(dir);
  if (!list) return 1;
  int i = 0;
  for (char** name = list; *name; ++name) {
    lua_pushstring(L, *name);
    lua_rawseti(L, -2, ++i);
  }
  PHYSFS_freeList(list);
  return 1;
}

int PFileSystem::isDirectory(lua_State* L) {
  const char* path = checkString(L, 2);
  PHYSFS_Stat st;
  lua_pushboolean(L, PHYSFS_stat(path, &st) && st.filetype == PHYSFS_FILETYPE_DIRECTORY);
  return 1;
}

int PFileSystem::rm(lua_State* L) {
  const char* path = checkString(L, 2);
  if (!checkWritePath(path) || !PHYSFS_delete(path)) {
    std::printf("errored: %s\n", lastError());
    std::fflush(stdout);
  }
  return 0;
}

int PFileSystem::mkDir(lua_State* L) {
  const char* path = checkString(L, 2);
  if (!checkWritePath(path) || !PHYSFS_mkdir(path)) {
    std::printf("error making directory: %s\n", lastError());
    std::fflush(stdout);
  }
  return 0;
}

int PFileSystem::exists(lua_State* L) {
  const char* path = checkString(L, 2);
  lua_pushboolean(L, PHYSFS_exists(path));
  return 1;
}

int PFileSystem::dofile(lua_State* L) {
  const char* path = checkString(L, 2);
  std::size_t size = 0;
  Buffer buffer = readWholeFile(path, &size);
  if (!buffer) return 0;
  const int base = lua_gettop(L);
  // The chunk is named by its own text, so messages quote the file's start.
  int status = luaL_loadstring(L, buffer.get());
  buffer.reset();
  if (status == 0) status = lua_pcall(L, 0, LUA_MULTRET, 0);
  if (status != 0) {
    const char* msg = lua_tostring(L, -1);
    ofLogError("physfs dofile error");
    ofLogError(msg ? msg : "(error object is not a string)");
  }
  return lua_gettop(L) - base;
}

int PFileSystem::getString(lua_State* L) {
  const char* path = checkString(L, 2);
  std::size_t size = 0;
  Buffer buffer = readWholeFile(path, &size);
  if (!buffer) return 0;
  lua_pushlstring(L, buffer.get(), size);  // the whole file, zero bytes included
  return 1;
}
