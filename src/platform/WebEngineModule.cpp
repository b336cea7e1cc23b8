// The web engine module (see WebEngine.h): built apart from the program and
// loaded by WebView on first use.
#include <wayland-server.h>
#include <wpe/fdo.h>
#include <wpe/unstable/fdo-shm.h>
#include <wpe/webkit.h>

#include <chrono>
#include <set>

#include "platform/WebEngine.h"

namespace {

using webengine::PageClient;

class PageImpl;

// Every page alive, for the program's end. Never destroyed: pages may go
// during the program's static destruction.
std::set<PageImpl*>& livePages() {
  static auto* pages = new std::set<PageImpl*>;
  return *pages;
}

// What the backend calls back into. The engine frees it when it lets go of
// the view backend, which may be after the page: by then `client` is null and
// a late frame is only given back.
struct Backend {
  wpe_view_backend_exportable_fdo* exportable = nullptr;
  PageClient* client = nullptr;
  wpe_fdo_shm_exported_buffer* pending = nullptr;  // the newest frame, not yet drawn

  void giveBack() {
    if (!pending) return;
    wpe_view_backend_exportable_fdo_dispatch_release_shm_exported_buffer(exportable, pending);
    pending = nullptr;
  }
  wpe_view_backend* view() { return wpe_view_backend_exportable_fdo_get_view_backend(exportable); }
};

void exportShmBuffer(void* data, wpe_fdo_shm_exported_buffer* buffer) {
  auto* backend = static_cast<Backend*>(data);
  backend->giveBack();  // an undrawn older frame is superseded
  backend->pending = buffer;
  if (backend->client) {
    backend->client->frameArrived();
  } else {
    backend->giveBack();
    wpe_view_backend_exportable_fdo_dispatch_frame_complete(backend->exportable);
  }
}

const wpe_view_backend_exportable_fdo_client kExportClient = {nullptr, nullptr, exportShmBuffer, nullptr, nullptr};

void onBackendDestroyed(gpointer data) {
  auto* backend = static_cast<Backend*>(data);
  backend->giveBack();
  wpe_view_backend_exportable_fdo_destroy(backend->exportable);
  delete backend;
}

uint32_t wpeModifiers(uint32_t m) {
  uint32_t out = 0;
  if (m & webengine::kControl) out |= wpe_input_keyboard_modifier_control;
  if (m & webengine::kShift) out |= wpe_input_keyboard_modifier_shift;
  if (m & webengine::kAlt) out |= wpe_input_keyboard_modifier_alt;
  if (m & webengine::kMeta) out |= wpe_input_keyboard_modifier_meta;
  return out;
}

class PageImpl final : public webengine::Page {
 public:
  PageImpl(WebKitWebView* view, Backend* backend) : view_(view), backend_(backend) {
    livePages().insert(this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decidePolicy), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(loadFailed), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(processTerminated), this);
  }

  ~PageImpl() override {
    livePages().erase(this);
    g_signal_handlers_disconnect_by_data(view_, this);
    backend_->client = nullptr;
    backend_->giveBack();
    endProcess();
    // The engine frees the backend (and its frames) when it lets go of the view.
    g_object_unref(view_);
  }

  // Killed, not asked: a page stuck in a script would not answer.
  void endProcess() { webkit_web_view_terminate_web_process(view_); }

  void setBackgroundColor(double r, double g, double b, double a) override {
    WebKitColor color{r, g, b, a};
    webkit_web_view_set_background_color(view_, &color);
  }

  void loadHtml(const std::string& html, const std::string& baseUri) override {
    // As bytes with their length: a zero byte does not cut the page short.
    GBytes* bytes = g_bytes_new(html.data(), html.size());
    webkit_web_view_load_bytes(view_, bytes, "text/html", "UTF-8", baseUri.c_str());
    g_bytes_unref(bytes);
  }

  std::string title() const override {
    const char* t = webkit_web_view_get_title(view_);
    return t ? t : "";
  }

  void pointerMotion(int x, int y, uint32_t time) override {
    wpe_input_pointer_event ev{wpe_input_pointer_event_type_motion, time, x, y, 0, 0, buttons()};
    wpe_view_backend_dispatch_pointer_event(backend_->view(), &ev);
  }

  void pointerButton(int x, int y, int button, bool pressed, uint32_t time) override {
    if (button == 1) pointerDown_ = pressed;
    wpe_input_pointer_event ev{wpe_input_pointer_event_type_button, time, x, y, uint32_t(button), pressed ? 1u : 0u,
                               buttons()};
    wpe_view_backend_dispatch_pointer_event(backend_->view(), &ev);
  }

  void scroll(int x, int y, double dx, double dy, uint32_t time) override {
    wpe_input_axis_2d_event ev{};
    ev.base.type =
        wpe_input_axis_event_type(wpe_input_axis_event_type_mask_2d | wpe_input_axis_event_type_motion_smooth);
    ev.base.time = time;
    ev.base.x = x;
    ev.base.y = y;
    ev.x_axis = dx;
    ev.y_axis = dy;
    wpe_view_backend_dispatch_axis_event(backend_->view(), &ev.base);
  }

  void key(uint32_t keysym, bool pressed, uint32_t modifiers, uint32_t time) override {
    if (!keysym) return;
    wpe_input_keyboard_event ev{time, keysym, 0, pressed, wpeModifiers(modifiers)};
    wpe_view_backend_dispatch_keyboard_event(backend_->view(), &ev);
  }

  bool framePending() const override { return backend_->pending != nullptr; }

  bool beginFrame(webengine::Frame& frame) override {
    if (!backend_->pending) return false;
    shm_ = wpe_fdo_shm_exported_buffer_get_shm_buffer(backend_->pending);
    const uint32_t format = wl_shm_buffer_get_format(shm_);
    frame.width = wl_shm_buffer_get_width(shm_);
    frame.height = wl_shm_buffer_get_height(shm_);
    frame.stride = wl_shm_buffer_get_stride(shm_);
    frame.opaque = format == WL_SHM_FORMAT_XRGB8888;
    frame.pixels = nullptr;
    if (format == WL_SHM_FORMAT_ARGB8888 || format == WL_SHM_FORMAT_XRGB8888) {
      wl_shm_buffer_begin_access(shm_);
      frame.pixels = wl_shm_buffer_get_data(shm_);
    } else {
      shm_ = nullptr;
    }
    return true;
  }

  void endFrame() override {
    if (shm_) wl_shm_buffer_end_access(shm_);
    shm_ = nullptr;
    backend_->giveBack();
    // The engine renders the next frame only once this one is on screen.
    wpe_view_backend_exportable_fdo_dispatch_frame_complete(backend_->exportable);
  }

 private:
  uint32_t buttons() const { return pointerDown_ ? uint32_t(wpe_input_pointer_modifier_button1) : 0u; }

  static gboolean decidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;  // responses: the engine's own choice
    auto* self = static_cast<PageImpl*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    const PageClient::Policy policy = self->backend_->client->decide(uri ? uri : "");
    if (policy == PageClient::Policy::Refuse) {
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

  // Handled, so the engine shows no error page of its own: the page stays.
  static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    auto* self = static_cast<PageImpl*>(data);
    self->backend_->client->loadFailed(uri ? uri : "", error && error->message ? error->message : "unknown error");
    return TRUE;
  }

  static void processTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // ours
    static_cast<PageImpl*>(data)->backend_->client->processEnded(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT);
  }

  WebKitWebView* view_;
  Backend* backend_;  // freed by the engine
  wl_shm_buffer* shm_ = nullptr;  // the frame being read
  bool pointerDown_ = false;
};

class EngineImpl final : public webengine::Engine {
 public:
  bool start(std::string& why) {
    if (!wpe_loader_init("libWPEBackend-fdo-1.0.so.1")) {
      why = "the WPE backend library could not be loaded";
      return false;
    }
    if (!wpe_fdo_initialize_shm()) {
      why = "the WPE backend could not start in shared-memory mode";
      return false;
    }
    // A page's process measures itself every poll and is ended once it
    // holds more than the limit.
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, webengine::kPageMemoryLimitMb);
    webkit_memory_pressure_settings_set_kill_threshold(memory, 1.0);
    webkit_memory_pressure_settings_set_poll_interval(memory, webengine::kMemoryPollSeconds);
    // Ephemeral: help pages leave no cache or cookies on disk.
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                               "memory-pressure-settings", memory, nullptr));
    g_object_unref(data);
    webkit_memory_pressure_settings_free(memory);
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return true;
  }

  webengine::Page* createPage(int width, int height, PageClient* client, std::string& why) override {
    auto* backend = new Backend;
    backend->client = client;
    backend->exportable = wpe_view_backend_exportable_fdo_create(&kExportClient, backend, uint32_t(width),
                                                                 uint32_t(height));
    if (!backend->exportable) {
      why = "the engine could not make a view backend";
      delete backend;
      return nullptr;
    }
    WebKitWebViewBackend* viewBackend = webkit_web_view_backend_new(backend->view(), onBackendDestroyed, backend);
    auto* view = webkit_web_view_new_with_context(viewBackend, context_);
    wpe_view_backend_add_activity_state(backend->view(), wpe_view_activity_state_visible |
                                                             wpe_view_activity_state_focused |
                                                             wpe_view_activity_state_in_window);
    return new PageImpl(view, backend);
  }

  int pump(double budgetMs, int maxDispatches) override {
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

  void endAllProcesses() override {
    for (PageImpl* page : livePages()) page->endProcess();
  }

  uint32_t keysymForCharacter(char32_t c) override { return wpe_unicode_to_key_code(uint32_t(c)); }

  std::string fileUri(const std::string& absolutePath) override {
    gchar* uri = g_filename_to_uri(absolutePath.c_str(), nullptr, nullptr);
    std::string out = uri ? uri : "";
    g_free(uri);
    return out;
  }

 private:
  WebKitWebContext* context_ = nullptr;  // never released: the engine lives until the process ends
};

}  // namespace

extern "C" __attribute__((visibility("default"))) webengine::Engine* tavo_webengine_start(std::string* why) {
  static EngineImpl* engine = nullptr;
  static bool tried = false;
  if (!tried) {
    tried = true;
    auto* e = new EngineImpl;
    std::string reason;
    if (e->start(reason)) {
      engine = e;
    } else {
      delete e;
      if (why) *why = reason;
    }
  }
  return engine;
}
