#include "vorlink/direct_stream.h"

#include "quic_engine.h"

namespace vorlink {

DirectStream::DirectStream(std::shared_ptr<detail::EngineHandle> engine, boost::asio::thread_pool& runtime)
    : engine_(std::move(engine)), runtime_(runtime) {}

DirectStream::~DirectStream() { engine_->engine().release_stream(); }

// A blocking call from a runtime thread could wait on itself.
std::optional<zembrik::Error> DirectStream::misuse() const {
  if (!runtime_.get_executor().running_in_this_thread()) return std::nullopt;
  return zembrik::Error{"direct stream used from a thread of its own runtime"};
}

zembrik::Result<std::size_t> DirectStream::write(std::span<const std::uint8_t> bytes) {
  if (auto error = misuse()) return *error;
  return engine_->engine().write(bytes);
}

zembrik::Status DirectStream::flush() { return {}; }

zembrik::Status DirectStream::write_all(std::span<const std::uint8_t> bytes) {
  auto n = write(bytes);
  if (!n) return std::move(n).failure();
  return {};
}

zembrik::Result<std::size_t> DirectStream::read(std::span<std::uint8_t> buffer) {
  if (auto error = misuse()) return *error;
  return engine_->engine().read(buffer);
}

zembrik::Status DirectStream::set_write_timeout(std::optional<std::chrono::milliseconds> timeout) {
  engine_->engine().set_write_timeout_ms(timeout ? static_cast<std::uint64_t>(timeout->count()) : 0);
  return {};
}

zembrik::Status DirectStream::set_nodelay(bool) { return {}; }

std::shared_ptr<detail::EngineHandle> DirectStream::share_connection() const {
  return std::make_shared<detail::EngineHandle>(*engine_);
}

}  // namespace vorlink
