#include "terminal/terminal_services.h"

#include "base/record/text_writer.h"
#include "core/base.h"
#include "core/event_names.h"
#include "core/event_payloads.h"
#include "core/quit.h"
#include "terminal/stream_decoder.h"

namespace corvix {

namespace {

// {"tabId":...,"state":<state>}
std::string state_payload(std::string_view tab, std::string_view state) {
  record::TextWriter w(record::Style::compact);
  w.begin_object();
  w.key("tabId");
  w.string(tab);
  w.key("state");
  w.string(state);
  w.end_object();
  return w.take();
}

}  // namespace

TerminalServices::TerminalServices(App& app, std::shared_ptr<CaptureServices> capture)
    : app_(app),
      capture_(std::move(capture)),
      ptys_(std::make_unique<PtySessionTable>(*this)),
      ssh_(std::make_shared<ssh::SshSessionTable>(app, *this)) {}

TerminalServices::~TerminalServices() {
  ssh_.reset();
  ptys_.reset();
}

TerminalServices& TerminalServices::of(App& app) {
  static std::mutex creating;
  std::lock_guard lock(creating);
  if (auto existing = app.state<TerminalServices>()) return *existing;
  std::shared_ptr<CaptureServices> capture = app.state<CaptureServices>();
  if (!capture) {
    CaptureServices::of(app);
    capture = app.state<CaptureServices>();
  }
  auto made = std::make_shared<TerminalServices>(app, std::move(capture));
  app.manage(made);
  app.manage(std::make_shared<ssh::SshSessionTableRef>(ssh::SshSessionTableRef{made->ssh_}));
  quit::add_end_step(app, [weak = std::weak_ptr(made)](quit::Ending) {
    if (const auto services = weak.lock()) services->ptys().kill_all();
  });
  // At quit the SSH sessions are sent their disconnects within the quit's limit.
  quit::add_session_closer(app, [weak = std::weak_ptr(made)](std::function<void()> done) {
    if (const auto services = weak.lock()) services->ssh().close_all();
    done();
  });
  return *made;
}

void TerminalServices::on_state(const std::string& id, std::string_view state) {
  app_.emit_text(events::kTerminalState, state_payload(id, state));
}

void TerminalServices::on_output(const std::string& id, const std::string& text) {
  capture_->watch_prompts(id, text);
  flow_.sent(id, OutputFlow::units_of(text));  // before the page can acknowledge it
  app_.events().emit_output({id, text});
  capture_->on_output(id, text);
}

void TerminalServices::after_output(const std::string& id, const std::function<bool()>& ending) {
  flow_.wait_while_held(id, ending);
}

bool TerminalServices::output_held(const std::string& id) { return flow_.held(id); }

std::function<std::string(std::string_view, bool)> TerminalServices::text_decoder() {
  auto decoder = std::make_shared<StreamDecoder>(StreamDecoder::utf8());
  return [decoder](std::string_view bytes, bool end) { return end ? decoder->finish() : decoder->decode(bytes); };
}

void TerminalServices::on_forward_problem(const std::string& id, std::string_view level, const std::string& message) {
  app_.emit_text(events::kSshForwardProblem,
                 record::to_text(SshForwardProblemEvent{id, std::string(level), message}, record::Style::compact));
}

void TerminalServices::on_exit(const std::string& id, int exit_code) {
  record::TextWriter w(record::Style::compact);
  w.begin_object();
  w.key("tabId");
  w.string(id);
  w.key("exitCode");
  w.signed_integer(exit_code);
  w.end_object();
  app_.emit_text(events::kTerminalExit, w.take());
  flow_.forget(id);
}

}  // namespace corvix
