/*
 * Hands events to the Emitter in an atomic pointer; it isn't owned here, so must outlive calls
 * using it.
 */
#include "sys/events.hpp"

#include <atomic>

namespace quorin::sys::events {

namespace {
std::atomic<Emitter*> g_emitter{nullptr};
}  // namespace

void install(Emitter* emitter) { g_emitter.store(emitter); }

void emit(const std::string& name, const nlohmann::ordered_json& payload) {
    if (auto* e = g_emitter.load()) e->emit(name, payload);
}

}  // namespace quorin::sys::events
