#include "platform/gtk/dialogs.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "platform/gtk/glib_ptr.h"

namespace platform::gtk {
namespace {

// Runs its callback exactly once: when asked to, or else when destroyed (the work that
// would have shown the box was dropped without running).
class CallOnce {
 public:
  explicit CallOnce(std::function<void()> fn) : fn_(std::move(fn)) {}
  ~CallOnce() { run(); }
  CallOnce(const CallOnce&) = delete;
  CallOnce& operator=(const CallOnce&) = delete;
  void run() {
    auto fn = std::exchange(fn_, nullptr);
    if (fn) fn();
  }

 private:
  std::function<void()> fn_;
};

void on_warning_response(GtkDialog* dialog, gint /*response*/, gpointer /*data*/) {
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_warning_destroyed(GtkWidget* /*widget*/, gpointer data) { static_cast<CallOnce*>(data)->run(); }

void free_call_once(gpointer data, GClosure* /*closure*/) { delete static_cast<CallOnce*>(data); }

// Shows the warning box without waiting for it; `closed` runs when it is destroyed.
// Event-loop thread.
void present_warning(const std::string& title, const std::string& text, std::unique_ptr<CallOnce> closed) {
  GtkWidget* box = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s",
                                          text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), title.c_str());
  g_signal_connect(box, "response", G_CALLBACK(on_warning_response), nullptr);
  g_signal_connect_data(box, "destroy", G_CALLBACK(on_warning_destroyed), closed.release(), free_call_once,
                        GConnectFlags(0));
  gtk_widget_show(box);
}

class GtkDialogs final : public platform::Dialogs {
 public:
  explicit GtkDialogs(MainPoster post_to_main) : post_to_main_(std::move(post_to_main)) {}

  std::optional<std::filesystem::path> save_file(const SaveDialogOptions& options) override {
    GObjectPtr<GtkFileChooserNative> dialog(gtk_file_chooser_native_new(
        options.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr));
    if (!dialog) return std::nullopt;
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (options.start_folder) {
      // A folder that cannot be opened leaves the chooser at its own default.
      gtk_file_chooser_set_current_folder(chooser, options.start_folder->c_str());
    }
    gtk_file_chooser_set_current_name(chooser, options.proposed_name.c_str());

    // Runs a nested main loop until the dialog closes.
    const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.get()));
    if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
    GCharPtr filename(gtk_file_chooser_get_filename(chooser));
    if (!filename) return std::nullopt;
    return std::filesystem::path(filename.get());
  }

  support::Result<void> show_warning(std::string title, std::string text, std::function<void()> on_closed) override {
    auto closed = std::make_shared<std::unique_ptr<CallOnce>>(std::make_unique<CallOnce>(std::move(on_closed)));
    post_to_main_([title = std::move(title), text = std::move(text), closed] {
      present_warning(title, text, std::move(*closed));
    });
    return {};
  }

 private:
  MainPoster post_to_main_;
};

}  // namespace

std::unique_ptr<platform::Dialogs> make_dialogs(MainPoster post_to_main) {
  return std::make_unique<GtkDialogs>(std::move(post_to_main));
}

}  // namespace platform::gtk
