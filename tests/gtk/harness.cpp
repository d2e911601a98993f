/*
 * Runs the framework's GTK tests against a real application: pages come from an in-memory asset
 * map, and a "report" command plus named test commands reach an invoke handler that TestApp wires
 * into an AppBuilder. Before each TestApp sets up its context it empties the process's shared web
 * data folder and points XDG_DATA_HOME and XDG_CACHE_HOME at it; after its application is released
 * it empties the folder again. run() attaches a watchdog timer that is destroyed when run()
 * returns, so it can only end its own run. Helpers find a window's web view, evaluate script in
 * it, build pages, and serve HTML from a threaded loopback HTTP or HTTPS server.
 */
#include "harness.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/framework/page_api_script.h"
#include "platform/gtk/glib_ptr.h"

namespace pelora::test {

std::optional<std::vector<std::uint8_t>> MapAssets::get_asset(std::string_view key) const {
  {
    // The key is logged before the lookup, so keys that miss also appear in requested(); the lock
    // guards only the log.
    std::lock_guard lock(mutex_);
    requested_.emplace_back(key);
  }
  // Looking up a string_view directly works because files_ is ordered by the transparent
  // std::less<>.
  auto found = files_.find(key);
  if (found == files_.end()) return std::nullopt;
  // Each call returns a new byte copy of the stored string; a missing key gives nullopt, not an
  // empty vector.
  return std::vector<std::uint8_t>(found->second.begin(), found->second.end());
}

std::vector<std::string> MapAssets::requested() const {
  // A copy is taken under the lock, so the caller can read it while get_asset may still be
  // appending.
  std::lock_guard lock(mutex_);
  return requested_;
}

platform::WindowSpec test_window(std::string label, std::string url) {
  platform::WindowSpec spec;
  spec.label = std::move(label);
  spec.url = std::move(url);
  spec.title = "Framework Test";
  spec.width = 640;
  spec.height = 480;
  return spec;
}

namespace {

// The web data of this process's applications, inside the build tree: the
// engine's helper processes may still write there after we are gone. GLib
// reads XDG_DATA_HOME and XDG_CACHE_HOME once per process, so the folder is
// made once and serves every test of the process; removed when it ends.
class ProcessDataFolder {
 public:
  ProcessDataFolder() {
    // PELORA_BINARY_DIR is a string literal joined to this one at compile time.
    const std::string parent = PELORA_BINARY_DIR "/test-data";
    std::filesystem::create_directories(parent);
    std::string pattern = parent + "/gtk-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, which is why the pattern is a writable std::string
    // buffer.
    root_ = mkdtemp(pattern.data());
  }
  ~ProcessDataFolder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing at process exit.
    std::filesystem::remove_all(root_, ignored);
  }
  ProcessDataFolder(const ProcessDataFolder&) = delete;
  ProcessDataFolder& operator=(const ProcessDataFolder&) = delete;

  // Each test starts with no web data of an earlier one. The variables are
  // set for every test again: the engine's helper processes read them too,
  // and a test's changes to the environment end with the test.
  void start_test() const {
    // The data is emptied before the variables are set, so a test never inherits an earlier test's
    // web data.
    empty();
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
  }

  void empty() const {
    std::error_code ignored;
    // Only the two subfolders go; the root made by mkdtemp stays until the process ends.
    std::filesystem::remove_all(root_ / "data", ignored);
    std::filesystem::remove_all(root_ / "cache", ignored);
  }

 private:
  std::filesystem::path root_;
};

const ProcessDataFolder& process_data_folder() {
  // A function-local static: made on the first TestApp, initialised once even across threads, and
  // destroyed at process exit.
  static const ProcessDataFolder folder;
  return folder;
}

// A source attached to the default main context, gone with its owner even
// if it never ran: a later test must not meet a watchdog of an earlier one.
struct DestroySource {
  void operator()(GSource* source) const {
    // Destroying detaches the source from its context, so its callback cannot run later; the unref
    // drops the reference taken at creation.
    g_source_destroy(source);
    g_source_unref(source);
  }
};
using AttachedSource = std::unique_ptr<GSource, DestroySource>;

}  // namespace

TestApp::TestApp(std::map<std::string, std::string> files)
    : assets(std::make_shared<MapAssets>(std::move(files))) {
  // Runs before anything else, so a test's application always starts on an empty data folder.
  process_data_folder().start_test();
  context.identifier = "org.example.framework-test";
  context.product_name = "Framework Test";
  context.version = "0.0.1";
  context.assets = assets;
  // Installs the page API under the name "pelora", which the pages call as pelora.invoke.
  context.page_api_scripts = {std::string(platform::page_api_script("pelora"))};
  context.windows = {test_window()};
}

TestApp::~TestApp() {
  // The application is released first, so the data folder is emptied only after it has stopped
  // using it.
  app_.reset();
  process_data_folder().empty();
}

void TestApp::make_main_in_setup(platform::WebViewOptions options,
                                 std::function<void(App&)> on_app) {
  // "main" is left for setup to create, so it can carry the given options.
  context.windows.front().create_at_start = false;
  setup = [options = std::move(options),
           on_app = std::move(on_app)](App& app) mutable -> platform::Result<void> {
    if (on_app) on_app(app);
    auto created = app.create_window(test_window(), std::move(options));
    // A failed window creation is returned as the setup's error instead of being ignored.
    if (!created) return std::move(created).take_error();
    return platform::success();
  };
}

int TestApp::run(int watchdog_seconds) {
  // Installed at run time and capturing this; each request is recorded before allow is asked, so
  // denied calls also appear in seen_access.
  context.access_check = [this](const platform::AccessRequest& request) {
    seen_access.push_back({std::string(request.command), request.caller});
    return allow(request);
  };
  platform::AppBuilder builder;
  invoke_key = builder.invoke_key();
  // Plugins are moved into the builder, leaving null pointers in plugins after the run.
  for (auto& plugin : plugins) builder.plugin(std::move(plugin));
  if (setup) builder.setup(setup);
  builder.invoke_handler([this](Invocation& invocation) {
    handled.push_back(invocation.command());
    // "report" is checked before commands, so an entry named "report" in commands never runs.
    if (invocation.command() == "report") {
      reports.push_back({std::string(invocation.payload().text()), invocation.caller()});
      // Resolving with null lets the page's await finish.
      invocation.resolve(platform::Json::null());
      if (done_when && done_when(reports)) {
        invocation.app().with([](App& app) { app.request_exit(0); });
      }
      return true;
    }
    auto found = commands.find(invocation.command());
    // Returning false leaves a command that is neither "report" nor in commands unhandled.
    if (found == commands.end()) return false;
    found->second(invocation);
    return true;
  });
  // The context is moved into the build, so changes to it after run() have no effect.
  auto built = builder.build(std::move(context));
  if (!built) {
    ADD_FAILURE() << "build failed: " << built.error();
    // -1 tells a failed build apart from the application's own exit codes.
    return -1;
  }
  app_ = std::move(built).value();
  AttachedSource watchdog(g_timeout_source_new_seconds(static_cast<guint>(watchdog_seconds)));
  g_source_set_callback(
      watchdog.get(),
      +[](gpointer data) {
        static_cast<App*>(data)->request_exit(kWatchdogExit);
        return G_SOURCE_REMOVE;
      },
      app_.get(), nullptr);
  g_source_attach(watchdog.get(), nullptr);
  // When run() returns, say after 0.1 s of a run(1), the watchdog is destroyed unfired and cannot
  // reach the next test's application.
  return app_->run();
}

WebKitWebView* find_web_view(const std::string& label) {
  // The list holds no references to the windows, so g_list_free alone releases it.
  GList* toplevels = gtk_window_list_toplevels();
  WebKitWebView* found = nullptr;
  for (GList* item = toplevels; item; item = item->next) {
    GtkWidget* window = GTK_WIDGET(item->data);
    // Windows are matched by widget name against the label.
    if (label != gtk_widget_get_name(window)) continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    // Only a direct child that is a web view counts; if several windows match, the last one wins,
    // and if none match the result is null.
    if (child && WEBKIT_IS_WEB_VIEW(child)) found = WEBKIT_WEB_VIEW(child);
  }
  g_list_free(toplevels);
  return found;
}

void evaluate(WebKitWebView* view, const std::string& script,
              std::function<void(std::string)> then) {
  using Then = std::function<void(std::string)>;
  // The callback goes onto the heap and is released to the C callback as user data, which takes
  // ownership back in its first line.
  auto owned = std::make_unique<Then>(std::move(then));
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Then> then(static_cast<Then*>(data));
        GError* error = nullptr;
        platform::gtk::GObjectPtr<JSCValue> value(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error));
        platform::gtk::GErrorPtr failure(error);
        std::string text;
        if (value) {
          platform::gtk::GCharPtr raw(jsc_value_to_string(value.get()));
          // A null string from the engine becomes an empty text.
          text = raw ? raw.get() : "";
        } else {
          // A failure is passed on as "error: " plus the message, or "?" when no error was set.
          text = std::string("error: ") + (failure ? failure->message : "?");
        }
        (*then)(text);
      },
      owned.release());
}

std::string allocate_until(const std::string& condition) {
  // Runs at most 200 rounds with a 20 ms wait each, about four seconds, and allocates 2000 arrays
  // of 256 elements per round; the await needs a module or async context, which page() provides.
  return "for (let round = 0; round < 200 && !(" + condition + R"JS(); round++) {
      let garbage = [];
      for (let i = 0; i < 2000; i++) garbage.push(new Array(256).fill(i));
      garbage = null;
      await new Promise((resolve) => setTimeout(resolve, 20));
    })JS";
}

std::string page(const std::string& script, const std::string& body) {
  // A module script allows top-level await, and it is placed after the body so its elements
  // already exist.
  return "<!doctype html><html><head><meta charset=\"utf-8\"></head><body>" + body +
         "<script type=\"module\">\n" + script + "\n</script></body></html>";
}

using platform::gtk::GObjectPtr;

struct LoopbackHttpServer::Impl {
  std::string html;
  GObjectPtr<GTlsCertificate> certificate;
  GObjectPtr<GSocketService> service;
  // Stays 0 if binding failed.
  guint16 port = 0;
};

namespace {

gboolean serve_connection(GThreadedSocketService*, GSocketConnection* connection, GObject*,
                          gpointer data) {
  // The Impl is passed as signal data; it must outlive the service, which the destructor stops
  // before the Impl goes.
  const auto* impl = static_cast<const LoopbackHttpServer::Impl*>(data);
  GIOStream* stream = G_IO_STREAM(connection);
  GObjectPtr<GIOStream> tls;
  if (impl->certificate) {
    tls.reset(g_tls_server_connection_new(stream, impl->certificate.get(), nullptr));
    // If the TLS handshake fails, the connection is dropped without a reply; TRUE marks the
    // connection as handled.
    if (!tls || !g_tls_connection_handshake(G_TLS_CONNECTION(tls.get()), nullptr, nullptr)) {
      return TRUE;
    }
    stream = tls.get();
  }
  GInputStream* in = g_io_stream_get_input_stream(stream);
  GOutputStream* out = g_io_stream_get_output_stream(stream);
  std::string request;
  char buffer[4096];
  // Reads only up to the end of the request headers; anything after them is ignored.
  while (request.find("\r\n\r\n") == std::string::npos) {
    const gssize n = g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) break;
    request.append(buffer, static_cast<size_t>(n));
  }
  // If the client closes before sending complete headers, it gets no reply.
  if (request.find("\r\n\r\n") == std::string::npos) return TRUE;
  const std::string response =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
      "Content-Length: " +
      std::to_string(impl->html.size()) + "\r\nConnection: close\r\n\r\n" + impl->html;
  // Every request gets the same html; the stream is then closed, matching "Connection: close".
  g_output_stream_write_all(out, response.data(), response.size(), nullptr, nullptr, nullptr);
  g_io_stream_close(stream, nullptr, nullptr);
  return TRUE;
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(std::string html, const std::string& cert_file,
                                       const std::string& key_file)
    : impl_(std::make_unique<Impl>()) {
  impl_->html = std::move(html);
  GError* error = nullptr;
  if (!cert_file.empty()) {
    impl_->certificate.reset(
        g_tls_certificate_new_from_files(cert_file.c_str(), key_file.c_str(), &error));
    if (error) ADD_FAILURE() << "server certificate: " << error->message;
    g_clear_error(&error);
  }
  // At most 4 connections are served at once, each on its own worker thread.
  impl_->service.reset(g_threaded_socket_service_new(4));
  GObjectPtr<GInetAddress> loopback(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
  // Port 0 lets the system pick a free port; the address actually bound comes back through
  // effective.
  GObjectPtr<GSocketAddress> address(g_inet_socket_address_new(loopback.get(), 0));
  GSocketAddress* effective = nullptr;
  g_socket_listener_add_address(G_SOCKET_LISTENER(impl_->service.get()), address.get(),
                                G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr, &effective,
                                &error);
  GObjectPtr<GSocketAddress> bound(effective);
  if (error) ADD_FAILURE() << "loopback listener: " << error->message;
  g_clear_error(&error);
  // origin() reports the port chosen by the system, or 0 if the listener failed.
  if (bound) impl_->port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound.get()));
  g_signal_connect(impl_->service.get(), "run", G_CALLBACK(serve_connection), impl_.get());
  g_socket_service_start(impl_->service.get());
}

LoopbackHttpServer::~LoopbackHttpServer() {
  // Stopping and closing the listener ends new connections before impl_ is freed.
  g_socket_service_stop(impl_->service.get());
  g_socket_listener_close(G_SOCKET_LISTENER(impl_->service.get()));
}

std::string LoopbackHttpServer::origin() const {
  // A loaded certificate switches the origin to https.
  return (impl_->certificate ? "https://127.0.0.1:" : "http://127.0.0.1:") +
         std::to_string(impl_->port);
}

}  // namespace pelora::test
