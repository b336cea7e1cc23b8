#include "platform/WebView.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>
#include <wayland-server.h>
#include <wpe/fdo.h>
#include <wpe/unstable/fdo-shm.h>
#include <wpe/webkit.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <chrono>

#include "platform/SystemLog.h"
#include "toolkit/TextLineEdit.h"
#include "toolkit/ofAppRunner.h"
#include "toolkit/ofScreenTexture.h"

// What the engine's backend calls back into. It is freed by the engine when
// the view backend goes, which may be after the WebView: by then `owner` is
// null and a late frame is only given back.
struct WebView::Backend {
  wpe_view_backend_exportable_fdo* exportable = nullptr;
  WebView* owner = nullptr;
  wpe_fdo_shm_exported_buffer* pending = nullptr;  // the newest frame, not yet drawn

  void giveBack() {
    if (!pending) return;
    wpe_view_backend_exportable_fdo_dispatch_release_shm_exported_buffer(exportable, pending);
    pending = nullptr;
  }
};

namespace {
enum class EngineState { Unstarted, Running, Failed };
EngineState engineState = EngineState::Unstarted;
WebKitWebContext* engineContext = nullptr;  // never released: the engine lives until the process ends

bool startEngine() {
  if (engineState != EngineState::Unstarted) return engineState == EngineState::Running;
  engineState = EngineState::Failed;
  if (!wpe_loader_init("libWPEBackend-fdo-1.0.so.1")) {
    NSLog("web view: the WPE backend library could not be loaded");
    return false;
  }
  if (!wpe_fdo_initialize_shm()) {
    NSLog("web view: the WPE backend could not start in shared-memory mode");
    return false;
  }
  // Ephemeral: help pages leave no cache or cookies on disk.
  engineContext = webkit_web_context_new_ephemeral();
  webkit_web_context_set_cache_model(engineContext, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  engineState = EngineState::Running;
  return true;
}

void onBackendDestroyed(gpointer data) {
  auto* backend = static_cast<WebView::Backend*>(data);
  backend->giveBack();
  wpe_view_backend_exportable_fdo_destroy(backend->exportable);
  delete backend;
}

uint32_t wpeModifiers(Uint16 mod) {
  uint32_t m = 0;
  if (mod & KMOD_CTRL) m |= wpe_input_keyboard_modifier_control;
  if (mod & KMOD_SHIFT) m |= wpe_input_keyboard_modifier_shift;
  if (mod & KMOD_ALT) m |= wpe_input_keyboard_modifier_alt;
  if (mod & KMOD_GUI) m |= wpe_input_keyboard_modifier_meta;
  return m;
}

// Keys that type no text; printable keys reach the page as text input.
uint32_t keysymForSpecialKey(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_RETURN: return XKB_KEY_Return;
    case SDLK_KP_ENTER: return XKB_KEY_KP_Enter;
    case SDLK_BACKSPACE: return XKB_KEY_BackSpace;
    case SDLK_TAB: return XKB_KEY_Tab;
    case SDLK_ESCAPE: return XKB_KEY_Escape;
    case SDLK_DELETE: return XKB_KEY_Delete;
    case SDLK_LEFT: return XKB_KEY_Left;
    case SDLK_RIGHT: return XKB_KEY_Right;
    case SDLK_UP: return XKB_KEY_Up;
    case SDLK_DOWN: return XKB_KEY_Down;
    case SDLK_HOME: return XKB_KEY_Home;
    case SDLK_END: return XKB_KEY_End;
    case SDLK_PAGEUP: return XKB_KEY_Page_Up;
    case SDLK_PAGEDOWN: return XKB_KEY_Page_Down;
    case SDLK_INSERT: return XKB_KEY_Insert;
    case SDLK_LSHIFT: return XKB_KEY_Shift_L;
    case SDLK_RSHIFT: return XKB_KEY_Shift_R;
    case SDLK_LCTRL: return XKB_KEY_Control_L;
    case SDLK_RCTRL: return XKB_KEY_Control_R;
    case SDLK_LALT: return XKB_KEY_Alt_L;
    case SDLK_RALT: return XKB_KEY_Alt_R;
    default: break;
  }
  if (sym >= SDLK_F1 && sym <= SDLK_F12) return XKB_KEY_F1 + uint32_t(sym - SDLK_F1);
  return 0;
}

}  // namespace

// The engine's callbacks, with access to the view.
struct WebViewGlue {
  static void exportShmBuffer(void* data, wpe_fdo_shm_exported_buffer* buffer) {
    auto* backend = static_cast<WebView::Backend*>(data);
    backend->giveBack();  // an undrawn older frame is superseded
    backend->pending = buffer;
    if (backend->owner) {
      ++backend->owner->framesDelivered_;
    } else {
      backend->giveBack();
      wpe_view_backend_exportable_fdo_dispatch_frame_complete(backend->exportable);
    }
  }

  static gboolean decidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;  // responses: the engine's own choice
    auto* self = static_cast<WebView*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    self->lastDecided_ = uri ? uri : "";
    const WebView::Policy policy = self->decider_ ? self->decider_(self->lastDecided_) : WebView::Policy::Load;
    if (policy == WebView::Policy::Refuse) {
      webkit_policy_decision_ignore(decision);
    } else if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // One view, no windows: the page opens here. That load is decided again.
      webkit_policy_decision_ignore(decision);
      webkit_web_view_load_request(view, request);
    } else {
      webkit_policy_decision_use(decision);
    }
    return TRUE;
  }

  static void webProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
    NSLog("web view: the page's process ended (%s)",
          reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "ended for its memory");
  }
};

namespace {
const wpe_view_backend_exportable_fdo_client kExportClient = {nullptr, nullptr, WebViewGlue::exportShmBuffer, nullptr,
                                                              nullptr};
}  // namespace

bool WebView::engineAvailable() { return startEngine(); }

WebView::WebView(int width, int height) : width_(width), height_(height) {
  if (!startEngine() || width <= 0 || height <= 0) return;
  backend_ = new Backend;
  backend_->owner = this;
  backend_->exportable =
      wpe_view_backend_exportable_fdo_create(&kExportClient, backend_, uint32_t(width), uint32_t(height));
  if (!backend_->exportable) {
    NSLog("web view: the engine could not make a view backend");
    delete backend_;
    backend_ = nullptr;
    return;
  }
  wpe_view_backend* wpeBackend = wpe_view_backend_exportable_fdo_get_view_backend(backend_->exportable);
  WebKitWebViewBackend* viewBackend = webkit_web_view_backend_new(wpeBackend, onBackendDestroyed, backend_);
  auto* view = webkit_web_view_new_with_context(viewBackend, engineContext);
  view_ = view;
  wpe_view_backend_add_activity_state(wpeBackend, wpe_view_activity_state_visible | wpe_view_activity_state_focused |
                                                      wpe_view_activity_state_in_window);
  g_signal_connect(view, "decide-policy", G_CALLBACK(WebViewGlue::decidePolicy), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(WebViewGlue::webProcessTerminated), this);
}

WebView::~WebView() {
  if (!view_) return;
  auto* view = static_cast<WebKitWebView*>(view_);
  g_signal_handlers_disconnect_by_data(view, this);
  backend_->owner = nullptr;
  backend_->giveBack();
  // The engine frees the backend (and its frames) when it lets go of the view.
  g_object_unref(view);
}

bool WebView::valid() const { return view_ != nullptr; }

void WebView::setBackgroundColor(double r, double g, double b, double a) {
  if (!view_) return;
  WebKitColor color{r, g, b, a};
  webkit_web_view_set_background_color(static_cast<WebKitWebView*>(view_), &color);
}

void WebView::loadHtml(const std::string& html, const std::string& baseUri) {
  if (!view_) return;
  // As bytes with their length: a zero byte does not cut the page short.
  GBytes* bytes = g_bytes_new(html.data(), html.size());
  webkit_web_view_load_bytes(static_cast<WebKitWebView*>(view_), bytes, "text/html", "UTF-8", baseUri.c_str());
  g_bytes_unref(bytes);
}

std::string WebView::fileUri(const std::string& absolutePath) {
  gchar* uri = g_filename_to_uri(absolutePath.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

std::string WebView::title() const {
  if (!view_) return {};
  const char* t = webkit_web_view_get_title(static_cast<WebKitWebView*>(view_));
  return t ? t : "";
}

namespace {
wpe_view_backend* wpeBackendOf(WebView::Backend* b) {
  return b ? wpe_view_backend_exportable_fdo_get_view_backend(b->exportable) : nullptr;
}
}  // namespace

void WebView::pointerMotion(int x, int y, uint32_t time) {
  wpe_view_backend* b = wpeBackendOf(backend_);
  if (!b) return;
  wpe_input_pointer_event ev{wpe_input_pointer_event_type_motion, time, x, y, 0, 0,
                             pointerDown_ ? uint32_t(wpe_input_pointer_modifier_button1) : 0u};
  wpe_view_backend_dispatch_pointer_event(b, &ev);
}

void WebView::pointerButton(int x, int y, int button, bool pressed, uint32_t time) {
  wpe_view_backend* b = wpeBackendOf(backend_);
  if (!b) return;
  if (button == 1) pointerDown_ = pressed;
  wpe_input_pointer_event ev{wpe_input_pointer_event_type_button, time, x, y, uint32_t(button), pressed ? 1u : 0u,
                             pointerDown_ ? uint32_t(wpe_input_pointer_modifier_button1) : 0u};
  wpe_view_backend_dispatch_pointer_event(b, &ev);
}

void WebView::scroll(int x, int y, double dx, double dy, uint32_t time) {
  wpe_view_backend* b = wpeBackendOf(backend_);
  if (!b) return;
  wpe_input_axis_2d_event ev{};
  ev.base.type = wpe_input_axis_event_type(wpe_input_axis_event_type_mask_2d | wpe_input_axis_event_type_motion_smooth);
  ev.base.time = time;
  ev.base.x = x;
  ev.base.y = y;
  ev.x_axis = dx;
  ev.y_axis = dy;
  wpe_view_backend_dispatch_axis_event(b, &ev.base);
}

void WebView::key(uint32_t keysym, bool pressed, uint32_t modifiers, uint32_t time) {
  wpe_view_backend* b = wpeBackendOf(backend_);
  if (!b || !keysym) return;
  wpe_input_keyboard_event ev{time, keysym, 0, pressed, modifiers};
  wpe_view_backend_dispatch_keyboard_event(b, &ev);
}

void WebView::text(std::string_view utf8, uint32_t time) {
  // One key press and release per character.
  for (char32_t c : TextLineEdit::decode(utf8)) {
    const uint32_t keysym = wpe_unicode_to_key_code(uint32_t(c));
    key(keysym, true, 0, time);
    key(keysym, false, 0, time);
  }
}

bool WebView::handleEvent(const SDL_Event& e, int originX, int originY) {
  switch (e.type) {
    case SDL_MOUSEMOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID) return true;  // the finger itself comes below
      pointerMotion(e.motion.x - originX, e.motion.y - originY, e.motion.timestamp);
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (e.button.which == SDL_TOUCH_MOUSEID) return true;
      const bool down = e.type == SDL_MOUSEBUTTONDOWN;
      const int x = e.button.x - originX, y = e.button.y - originY;
      pointerMotion(x, y, e.button.timestamp);
      pointerButton(x, y, e.button.button, down, e.button.timestamp);
      return true;
    }
    case SDL_MOUSEWHEEL: {
      int x = 0, y = 0;
      SDL_GetMouseState(&x, &y);
      const double sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0 : 1.0;
      // One notch scrolls three lines of 40 pixels. The engine's deltas grow
      // towards the page's top left; SDL's y grows away from the player.
      scroll(x - originX, y - originY, -sign * e.wheel.preciseX * 120.0, sign * e.wheel.preciseY * 120.0,
             e.wheel.timestamp);
      return true;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      // The first finger down acts as the pointer; others only belong to the view.
      if (e.type == SDL_FINGERDOWN && fingerId_ < 0) fingerId_ = e.tfinger.fingerId;
      if (e.tfinger.fingerId != fingerId_) return true;
      // Finger positions are fractions of the window.
      const int x = int(e.tfinger.x * float(ofGetWidth())) - originX;
      const int y = int(e.tfinger.y * float(ofGetHeight())) - originY;
      pointerMotion(x, y, e.tfinger.timestamp);
      if (e.type != SDL_FINGERMOTION) pointerButton(x, y, 1, e.type == SDL_FINGERDOWN, e.tfinger.timestamp);
      if (e.type == SDL_FINGERUP) fingerId_ = -1;
      return true;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const uint32_t mods = wpeModifiers(e.key.keysym.mod);
      uint32_t keysym = keysymForSpecialKey(e.key.keysym.sym);
      // Printable keys type through SDL_TEXTINPUT; with Ctrl, Alt or the
      // system key they are shortcuts and go as keys.
      if (!keysym && (mods & (wpe_input_keyboard_modifier_control | wpe_input_keyboard_modifier_alt |
                              wpe_input_keyboard_modifier_meta)) &&
          e.key.keysym.sym > 0 && e.key.keysym.sym < 0x110000)
        keysym = wpe_unicode_to_key_code(uint32_t(e.key.keysym.sym));
      key(keysym, e.type == SDL_KEYDOWN, mods, e.key.timestamp);
      return true;
    }
    case SDL_TEXTINPUT:
      text(e.text.text, e.text.timestamp);
      return true;
    case SDL_TEXTEDITING:
      return true;
    default:
      return false;
  }
}

bool WebView::framePending() const { return backend_ && backend_->pending; }

void WebView::uploadPending() {
  if (!backend_ || !backend_->pending) return;
  wl_shm_buffer* shm = wpe_fdo_shm_exported_buffer_get_shm_buffer(backend_->pending);
  const int w = wl_shm_buffer_get_width(shm);
  const int h = wl_shm_buffer_get_height(shm);
  const int stride = wl_shm_buffer_get_stride(shm);
  const uint32_t format = wl_shm_buffer_get_format(shm);
  if (w > 0 && h > 0 && stride >= w * 4 && (format == WL_SHM_FORMAT_ARGB8888 || format == WL_SHM_FORMAT_XRGB8888)) {
    if (!texture_.isAllocated() || int(texture_.getWidth()) != w || int(texture_.getHeight()) != h)
      texture_.allocate(w, h, GL_RGBA);
    wl_shm_buffer_begin_access(shm);
    glBindTexture(GL_TEXTURE_2D, texture_.getTextureId());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, stride / 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Little-endian ARGB words are the bytes B, G, R, A.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, wl_shm_buffer_get_data(shm));
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    wl_shm_buffer_end_access(shm);
    opaque_ = format == WL_SHM_FORMAT_XRGB8888;
  }
  backend_->giveBack();
  // The engine renders the next frame only once this one is on screen.
  wpe_view_backend_exportable_fdo_dispatch_frame_complete(backend_->exportable);
}

void WebView::draw(float x, float y) {
  uploadPending();
  if (!texture_.isAllocated()) return;
  ofDrawScreenTexture(texture_, x, y, texture_.getWidth(), texture_.getHeight(), opaque_);
}

int pumpWebViews(double budgetMs, int maxDispatches) {
  if (engineState != EngineState::Running) return 0;
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  GMainContext* context = g_main_context_default();
  int dispatched = 0;
  while (dispatched < maxDispatches && g_main_context_iteration(context, FALSE)) {
    ++dispatched;
    if (std::chrono::duration<double, std::milli>(Clock::now() - start).count() >= budgetMs) break;
  }
  return dispatched;
}
