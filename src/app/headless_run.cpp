#include "app/headless_run.h"

#include <malloc.h>
#include <signal.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>

#include "app/atomic_file.h"
#include "app/event_printer.h"
#include "app/program_parts.h"
#include "app/qr_helper_run.h"
#include "app/quiet_trim.h"
#include "app/reporting_window_ops.h"
#include "app/stop_signals.h"
#include "core/bot_context.h"
#include "core/start_command.h"
#include "core/transport.h"
#include "rules/rule_file.h"
#include "ui/lean_window_ops.h"
#include "ui/main_window_links.h"
#include "ui/maker_settings.h"

namespace tarnwick {

namespace {

// What the windows would show, printed. Quiet once the run is stopping: a login cut off by
// the stop ends with a failure text that is not the login's fault.
class PrintingWatcher : public WindowWatcher {
 public:
  // `on_status`: called after each change of the status bar's first part.
  // `exe_dir`: where the QR code's reader is looked for.
  // `trim`: told of every batch of events.
  PrintingWatcher(EventPrinter& printer, std::string home, std::string exe_dir,
                  std::function<void()> on_status, QuietTrim& trim)
      : printer_(printer),
        home_(std::move(home)),
        exe_dir_(std::move(exe_dir)),
        on_status_(std::move(on_status)),
        trim_(trim) {}

  void set_quiet() { quiet_ = true; }

  void status_changed(int part, const std::string& text) override {
    if (part != 0) return;
    if (!quiet_) printer_.status(text);
    on_status_();
  }
  void picture_shown(const ImageBytes& image) override {
    if (quiet_ || image.empty()) return;
    // A new code replaces the old one in the same file.
    const std::string file = home_ + "/qr.png";
    if (std::string problem = write_file_atomically(file, image); !problem.empty()) {
      printer_.qr_not_saved(problem);
    }
    std::string problem;
    const std::string helper = find_program_part(exe_dir_, kQrHelperName, problem);
    QrReading reading;
    if (helper.empty()) {
      reading.problem = problem;
    } else {
      reading = read_qr_in_helper(helper, image);
    }
    printer_.qr_code(file, reading.content, reading.drawing, reading.problem);
  }
  void events_added(const std::vector<ShownEvent>& events) override {
    trim_.events_seen(events.size());
    if (quiet_) return;
    for (const ShownEvent& event : events) printer_.event(event);
  }
  void friends_loaded(int count) override {
    if (!quiet_) printer_.friends_loaded(count);
  }
  void message_box_shown(const std::string& text) override {
    if (!quiet_) printer_.message_box(text);
  }
  void address_opened(const std::string& address) override { printer_.address_opened(address); }

 private:
  EventPrinter& printer_;
  std::string home_;
  std::string exe_dir_;
  std::function<void()> on_status_;
  QuietTrim& trim_;
  std::atomic<bool> quiet_{false};
};

// What the signal thread needs to stop the run; it outlives the signal thread's use of it.
struct StopState {
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  EventPrinter* printer = nullptr;
  BotContext* ctx = nullptr;  // while it exists
  ReportingWindowOps* ops = nullptr;
  PrintingWatcher* watcher = nullptr;

  void stop(const std::string& name) {
    std::lock_guard lock(mutex);
    stopping = true;
    if (printer != nullptr) printer->stopping(name);
    if (watcher != nullptr) watcher->set_quiet();
    // The login's waits return at once from now on; then the workers end, their requests
    // cancelled, and with them every request of the login still to come.
    end_change_waits();
    if (ops != nullptr) ops->end_waits();
    if (ctx != nullptr) ctx->stop_workers();
    wake.notify_all();
  }
  bool stopped() {
    std::lock_guard lock(mutex);
    return stopping;
  }
  // Waits up to `ms` (forever when negative); true once stopping.
  bool wait(int ms) {
    std::unique_lock lock(mutex);
    if (ms < 0) {
      wake.wait(lock, [this] { return stopping; });
    } else {
      wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
    }
    return stopping;
  }

  // Every way a login ends shows in the status bar, so the run waits for its changes instead
  // of looking at a clock: a bot that waits for messages wakes for nothing else. Under a lock
  // of their own: a worker that changes the status must not wait for the one that stop()
  // holds while it joins that worker.
  std::mutex change_mutex;
  std::condition_variable change_wake;
  std::uint64_t status_changes = 0;
  bool change_waits_ended = false;

  void status_changed() {
    {
      std::lock_guard lock(change_mutex);
      ++status_changes;
    }
    change_wake.notify_all();
  }
  void end_change_waits() {
    {
      std::lock_guard lock(change_mutex);
      change_waits_ended = true;
    }
    change_wake.notify_all();
  }
  // Waits until `over` holds (false) or the run stops (true). `over` is looked at again after
  // each change of the status bar, and once more a second after the last one (or after the
  // start, for a change that came before the wait), for a state that its thread records just
  // after the text that tells it.
  bool wait_until(const std::function<bool()>& over) {
    bool changed = true;
    for (;;) {
      std::unique_lock lock(change_mutex);
      const std::uint64_t seen = status_changes;
      lock.unlock();
      if (over()) return stopped();
      lock.lock();
      const auto woken = [&] { return change_waits_ended || status_changes != seen; };
      if (changed) {
        change_wake.wait_for(lock, std::chrono::seconds(1), woken);
      } else {
        change_wake.wait(lock, woken);
      }
      if (change_waits_ended) return true;
      changed = status_changes != seen;
    }
  }
};

// Starts the transport again and again (when asked to retry) until a stop; 1 when a start
// gave up and no retry was asked for.
int start_until_stopped(StopState& state, BotContext& ctx, EventPrinter& printer,
                        const HeadlessOptions& options) {
  while (!state.stopped()) {
    show_qr_command(ctx);
    // The start runs on threads of its own; the run goes on until the transport gives up:
    // a login that failed or whose session ended for good (a dropped session that could be
    // renewed comes back online by itself), a OneBot address or token that can never work
    // (the connection keeps itself up otherwise, and says how it stands). A stop ends the
    // start, and so this wait.
    if (state.wait_until([&ctx] { return ctx.transport().state().given_up; })) break;
    // The phase says why; the notes beside it are not the login's end.
    std::string reason = ctx.transport().state().phase;
    if (reason.empty()) reason = "no answer from the login server";
    if (!options.retry) {
      printer.login_failed(reason, -1);
      return 1;
    }
    printer.login_failed(reason, (options.retry_pause_ms + 999) / 1000);
    state.wait(options.retry_pause_ms);
  }
  return 0;
}

}  // namespace

int run_headless(const Config& config, const HeadlessOptions& options) {
  // Before any thread starts: the few threads of the run share one malloc arena instead of
  // keeping one each, so what a worker frees is there for the others and can be trimmed.
  ::mallopt(M_ARENA_MAX, 1);
  StopState state;
  StopSignals signals([&state](const std::string& name) { state.stop(name); });
  // After the signals are taken on their own thread: this thread must not get them.
  QuietTrim trim;
  // A reader of standard output that goes away must not end the bot.
  ::signal(SIGPIPE, SIG_IGN);

  EventPrinter printer(stdout, options.json);
  PrintingWatcher watcher(
      printer, config.home, options.exe_dir, [&state] { state.status_changed(); }, trim);
  LeanWindowOps lean;
  ReportingWindowOps ops(lean, watcher);
  {
    std::lock_guard lock(state.mutex);
    state.printer = &printer;
    state.ops = &ops;
    state.watcher = &watcher;
  }

  printer.started(options.version, config.home);
  const std::string rule_path = rule_file_path(config.home);
  if (rule_file_stamp(rule_path).state == RuleFileState::kMissing) printer.no_rules(rule_path);
  // The main window hands the maker's group link to the desktop when it is made; without a
  // desktop it is only printed.
  ops.shell_open(group_join_link(maker::kGroupNumber, maker::kGroupLinkTime));

  int exit_code = 0;
  {
    BotContext ctx(config, ops);
    {
      std::lock_guard lock(state.mutex);
      state.ctx = &ctx;
      if (state.stopping) ctx.stop_workers();
    }
    if (options.report_shown) printer.shown_mark();

    exit_code = start_until_stopped(state, ctx, printer, options);

    // The session's tokens and cookies go before the context does, as at a window's close.
    forget_login(ctx);
    std::lock_guard lock(state.mutex);
    state.ctx = nullptr;
  }
  {
    std::lock_guard lock(state.mutex);
    state.printer = nullptr;
    state.ops = nullptr;
    state.watcher = nullptr;
  }
  return exit_code;
}

}  // namespace tarnwick
