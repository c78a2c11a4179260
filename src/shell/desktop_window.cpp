/*
 * Runs the GTK window whose WebKit view shows the front end, and ties the page to the command
 * runner. A message of the page arrives in `on_script_message`, goes to the runner, a dialog or
 * the updater, and its answer returns through `resolve_call` as a script that names the message's
 * id. Events of the hub reach the page by the same `run_script`, which moves the work onto the
 * main loop's thread, where GTK and WebKit must be used. The callbacks share one `Desktop`, which
 * lives on the stack of `run_desktop`.
 */
#include "shell/desktop_window.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <spdlog/spdlog.h>

#include "repo/app_state.hpp"
#include "lib/startup.hpp"
#include "shell/assets.hpp"
#include "shell/bridge_message.hpp"
#include "shell/command_runner.hpp"
#include "shell/event_hub.hpp"
#include "shell/updater.hpp"
#include "base/wire_text.hpp"
#include "lib/dispatcher.hpp"

namespace kv {

namespace {

constexpr const char* kAppId = "com.korvata.app";
constexpr const char* kScheme = "korvata";

// `window` stays null until the first command line is handled, which is how a first launch is told
// from a later one. `view` goes back to null when the window is destroyed.
struct Desktop {
  AppState& state;
  CommandRunner& runner;
  EventHub& events;
  GtkApplication* app = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool first_call_logged = false;
};

std::filesystem::path window_state_file(const Desktop& d) { return d.state.config_dir / ".window-state.json"; }

void restore_window_state(Desktop& d) {
  std::ifstream in(window_state_file(d));
  if (!in) return;
  // Parsed with exceptions off: a broken file gives a discarded value, which is no object, so the
  // window keeps its default size.
  Json all = Json::parse(in, nullptr, false);
  if (!all.is_object() || !all.contains("main") || !all["main"].is_object()) return;
  const Json& main = all["main"];
  int w = main.value("width", 1280), h = main.value("height", 800);
  // A size under the window's minimum is passed over as a whole: a stored 900 by 700 leaves the
  // default of 1280 by 800.
  if (w >= 960 && h >= 600) gtk_window_resize(GTK_WINDOW(d.window), w, h);
  if (main.contains("x") && main.contains("y")) gtk_window_move(GTK_WINDOW(d.window), main.value("x", 0), main.value("y", 0));
  if (main.value("maximized", false)) gtk_window_maximize(GTK_WINDOW(d.window));
  if (main.value("fullscreen", false)) gtk_window_fullscreen(GTK_WINDOW(d.window));
}

void save_window_state(Desktop& d) {
  int w = 0, h = 0, x = 0, y = 0;
  gtk_window_get_size(GTK_WINDOW(d.window), &w, &h);
  gtk_window_get_position(GTK_WINDOW(d.window), &x, &y);
  Json main{{"width", w},
            {"height", h},
            {"x", x},
            {"y", y},
            {"maximized", bool(gtk_window_is_maximized(GTK_WINDOW(d.window)))},
            {"visible", true},
            {"decorated", bool(gtk_window_get_decorated(GTK_WINDOW(d.window)))},
            {"fullscreen", false}};
  std::error_code ec;
  // The error code overload keeps a failure from throwing out of the GTK callback that saves the
  // state.
  std::filesystem::create_directories(d.state.config_dir, ec);
  std::ofstream out(window_state_file(d));
  out << Json{{"main", main}}.dump(2);
}

// Runs JavaScript in the page; safe from any thread.
void run_script(Desktop* d, std::string script) {
  // On the heap, because the callback may run after `run_script` has returned; the callback
  // deletes it.
  struct Job {
    Desktop* d;
    std::string script;
  };
  auto* job = new Job{d, std::move(script)};
  // Runs the callback at once when the calling thread owns the main context, else queues it for
  // the loop.
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        auto* job = static_cast<Job*>(data);
        // Once the window is gone the script is dropped, but the job is still freed.
        if (job->d->view) {
          webkit_web_view_evaluate_javascript(job->d->view, job->script.c_str(), -1, nullptr, nullptr, nullptr,
                                              nullptr, nullptr);
        }
        delete job;
        return G_SOURCE_REMOVE;
      },
      job);
}

// The id goes back as the JSON the page sent, so a call with id 7 that succeeds runs
// `resolve(7,true,...)`. The test of `window.__korvata` makes the script do nothing while the page
// has not set that object.
void resolve_call(Desktop* d, const Json& id, bool ok, const Json& value) {
  run_script(d, "window.__korvata && window.__korvata.resolve(" + id.dump() + "," + (ok ? "true" : "false") +
                    "," + wire_text(value) + ");");
}

void present(Desktop* d) {
  if (!d->window) return;
  gtk_window_deiconify(GTK_WINDOW(d->window));
  gtk_window_present(GTK_WINDOW(d->window));
}

// A file dialog with the page's filters; answers the chosen path or null.
Json file_dialog(Desktop* d, bool save, const Json& options) {
  std::string title = options.value("title", save ? "Save" : "Open");
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), GTK_WINDOW(d->window), save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
      "_Cancel", GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (options.contains("defaultPath") && options["defaultPath"].is_string()) {
    std::filesystem::path p = options["defaultPath"].get<std::string>();
    if (save) {
      // For saving, the folder and the name are set apart, since the file need not exist yet:
      // `/tmp/plan.txt` gives the folder `/tmp` and the name `plan.txt`. A bare name leaves the
      // chooser's folder alone.
      if (p.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
      gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    } else {
      gtk_file_chooser_set_filename(chooser, p.c_str());
    }
  }
  if (options.contains("filters") && options["filters"].is_array()) {
    for (const auto& f : options["filters"]) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.value("name", "Files").c_str());
      if (f.contains("extensions") && f["extensions"].is_array()) {
        for (const auto& ext : f["extensions"]) {
          // An extension comes without its dot: `png` becomes the pattern `*.png`. Entries that
          // are not text are skipped.
          if (ext.is_string()) gtk_file_filter_add_pattern(filter, ("*." + ext.get<std::string>()).c_str());
        }
      }
      // The chooser takes over the filter, so it is not released here.
      gtk_file_chooser_add_filter(chooser, filter);
    }
  }
  Json result = nullptr;
  // Runs a nested main loop until the dialog closes, so other callbacks, further messages of the
  // page among them, can run while this call is still on the stack. Cancelling leaves the result
  // null.
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    char* name = gtk_file_chooser_get_filename(chooser);
    if (name) {
      result = std::string(name);
      g_free(name);
    }
  }
  gtk_widget_destroy(dialog);
  return result;
}

// Runs on the window's thread, so slow work is handed to the runner or to a thread of its own; the
// dialogs, which need this thread, run here.
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* js, gpointer user_data) {
  auto* d = static_cast<Desktop*>(user_data);
  JSCValue* value = webkit_javascript_result_get_js_value(js);
  char* text = jsc_value_to_string(value);
  std::optional<BridgeMessage> msg = read_bridge_message(text ? text : "");
  g_free(text);
  // Without an id there is nothing to address an answer to.
  if (!msg) return;
  const Json& id = msg->id;
  const std::string& kind = msg->kind;
  if (msg->refusal) {
    // Refused as the dispatcher refuses a malformed argument, before anything runs.
    resolve_call(d, id, false, Json(std::move(*msg->refusal)));
    return;
  }
  if (kind == "invoke") {
    const std::string& cmd = msg->cmd;
    if (!d->first_call_logged) {
      d->first_call_logged = true;
      spdlog::info("first command from the page: {}", cmd);
    }
    // The id is copied into the callback, as `msg` ends with this function while the reply comes
    // later on a runner thread.
    d->runner.submit(cmd, std::move(msg->args), [d, id](Reply reply) {
      resolve_call(d, id, reply.status == Reply::Status::Ok, reply.value);
    });
  } else if (kind == "dialog.open" || kind == "dialog.save") {
    resolve_call(d, id, true, file_dialog(d, kind == "dialog.save", msg->args));
  } else if (kind == "updater.check" || kind == "updater.install") {
    // Network work off the window's thread; answers come back through run_script.
    auto given = msg->args.find("quiet");
    // Only a JSON `true` makes it quiet; an absent value or one of another type counts as false.
    const bool quiet = given != msg->args.end() && given->is_boolean() && given->get<bool>();
    std::thread([d, id, install = kind == "updater.install", quiet] {
      // An install starts from a null result, which is its answer on success; a failure below
      // replaces it.
      Result<Json> result = install ? Result<Json>(Json(nullptr)) : process_updater().check(quiet);
      if (install) {
        auto installed = process_updater().install([d](const DownloadEvent& e) {
          // Progress goes out through the hub, whose subscription in `build_window` carries it to
          // the page.
          d->events.emit(std::string(kUpdaterProgressEvent), download_event_to_page(e));
        });
        if (!installed) result = fail(installed.error());
      }
      resolve_call(d, id, bool(result), result ? *result : Json(command_error_text(result.error())));
    }).detach();
  } else if (kind == "restart") {
    // The workspace is closed cleanly first; the new program file then starts in this process.
    d->runner.call("close_workspace", Json::object());
    save_window_state(*d);
    // The answer below is sent only when the restart failed, since on success the new program has
    // taken this one's place.
    CommandError failed = restart_process(process_updater().target(), own_arguments());
    resolve_call(d, id, false, failed.message);
  } else if (kind == "open_url") {
    auto given = msg->args.find("url");
    std::string url = given != msg->args.end() && given->is_string() ? given->get<std::string>() : "";
    // The text must begin with one of these two schemes in lower case, so a `file:` address, for
    // instance, is never handed to the desktop.
    if (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) {
      gtk_show_uri_on_window(GTK_WINDOW(d->window), url.c_str(), GDK_CURRENT_TIME, nullptr);
      resolve_call(d, id, true, nullptr);
    } else {
      resolve_call(d, id, false, "Only web addresses can be opened.");
    }
  }
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  // Brotli is left off, so the bytes come unpacked, which fits a response that names no encoding.
  auto asset = load_asset(path);
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // Wraps the bytes without copying them, which holds because an asset's bytes last as long as the
  // process.
  auto* bytes = g_bytes_new_static(asset->bytes.data(), asset->bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(asset->bytes.size()));
  webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  if (asset->content_type.rfind("text/html", 0) == 0) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy",
                                content_security_policy("'self'").c_str());
    // The response takes over the headers, so they are not freed here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These release only this function's references; WebKit holds its own while it reads the stream.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void handle_opened(Desktop* d, const std::vector<std::string>& files) {
  if (files.empty()) return;
  // Only the last file is kept: given `a.txt` and `b.txt`, the state gets `b.txt`. It is stored
  // before the event goes out, so a page that asks for it on the event finds it there.
  d->state.put_opened_file(files.back());
  d->events.emit("file://opened", nullptr);
  present(d);
}

void build_window(Desktop* d) {
  d->window = gtk_application_window_new(d->app);
  gtk_window_set_title(GTK_WINDOW(d->window), "Korvata");
  gtk_window_set_default_size(GTK_WINDOW(d->window), 1280, 800);
  GdkGeometry geometry{};
  geometry.min_width = 960;
  geometry.min_height = 600;
  gtk_window_set_geometry_hints(GTK_WINDOW(d->window), nullptr, &geometry, GDK_HINT_MIN_SIZE);

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, kScheme, on_scheme_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Connected before the handler is registered, so that no message can come in between. The part
  // after `::` must match the name registered on the next line.
  g_signal_connect(content, "script-message-received::korvata", G_CALLBACK(on_script_message), d);
  webkit_user_content_manager_register_script_message_handler(content, "korvata");
  // Test hook: a script the page runs once loaded (the desktop smoke test signs in with it).
  if (const char* smoke = g_getenv("KORVATA_SMOKE_SCRIPT")) {
    std::ifstream in(smoke);
    std::stringstream text;
    text << in.rdbuf();
    WebKitUserScript* script = webkit_user_script_new(text.str().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  d->view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
  WebKitSettings* settings = webkit_web_view_get_settings(d->view);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("KORVATA_DEVTOOLS") != nullptr);

  gtk_container_add(GTK_CONTAINER(d->window), GTK_WIDGET(d->view));
  restore_window_state(*d);
  // Saved here because the window still has its size and position. Returning FALSE lets GTK go on
  // and destroy it.
  g_signal_connect(d->window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     save_window_state(*static_cast<Desktop*>(data));
                     return FALSE;
                   }),
                   d);
  g_signal_connect(d->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     // From here on, scripts still queued by other threads find no view and are
                     // dropped.
                     static_cast<Desktop*>(data)->view = nullptr;
                   }),
                   d);

  // The event name is written as a JSON text, so quotes in it cannot break the script.
  d->events.subscribe([d](const std::string& event, const Json& payload) {
    run_script(d, "window.__korvata && window.__korvata.emit(" + wire_text(Json(event)) + "," + wire_text(payload) + ");");
  });

  // Loaded after the scheme, the message handler and the subscription are in place, since the page
  // needs them from its first request on.
  webkit_web_view_load_uri(d->view, "korvata://app/index.html");
  gtk_widget_show_all(d->window);
  spdlog::info("window ready");
}

// Runs in the first process for every launch, its own and those that later processes pass on to
// it.
int on_command_line(GApplication* app, GApplicationCommandLine* cmdline, gpointer user_data) {
  auto* d = static_cast<Desktop*>(user_data);
  int argc = 0;
  char** argv = g_application_command_line_get_arguments(cmdline, &argc);
  // Copies the texts, as the array is freed on the next line.
  std::vector<std::string> args(argv, argv + argc);
  g_strfreev(argv);
  if (!d->window) {
    build_window(d);  // the first launch; its files were handled at start-up
    return 0;
  }
  // A second launch: hand its files over, or just bring the window forward.
  auto files = handover_arguments(args);
  if (files.empty()) {
    present(d);
  } else {
    handle_opened(d, files);
  }
  return 0;
}

}  // namespace

int run_desktop(AppState& state, CommandRunner& runner, EventHub& events, const DesktopOptions& options,
                const std::function<void()>& setup) {
  Desktop d{state, runner, events};
  GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  // A non-unique application neither looks for a running one nor becomes the one that others find.
  if (!options.single_instance) flags = GApplicationFlags(flags | G_APPLICATION_NON_UNIQUE);
  d.app = gtk_application_new(kAppId, flags);
  g_signal_connect(d.app, "command-line", G_CALLBACK(on_command_line), &d);
  GError* error = nullptr;
  // Registered ahead of `g_application_run`, because only then is it known whether another process
  // already owns the application id.
  if (!g_application_register(G_APPLICATION(d.app), nullptr, &error)) {
    spdlog::warn("single-instance registration failed: {}", error ? error->message : "unknown");
    if (error) g_error_free(error);
  }
  // A remote launch skips the setup; its run below only passes the command line on to the first
  // process.
  if (!g_application_get_is_remote(G_APPLICATION(d.app))) {
    setup();
    // SIGINT/SIGTERM close like the window does: the workspace is closed after the loop.
    auto quit = +[](gpointer app) -> gboolean {
      g_application_quit(G_APPLICATION(app));
      return G_SOURCE_REMOVE;
    };
    // GLib calls `quit` from the main loop and not inside the signal handler, so it may use
    // ordinary GLib calls.
    g_unix_signal_add(SIGINT, quit, d.app);
    g_unix_signal_add(SIGTERM, quit, d.app);
  }
  std::vector<char*> argv;
  // The pointers lead into the strings of `options`, which must stay unchanged until the run
  // returns.
  for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  int status = g_application_run(G_APPLICATION(d.app), int(argv.size()), argv.data());
  g_object_unref(d.app);
  return status;
}

}  // namespace kv
