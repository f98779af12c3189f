#pragma once

#include <nlohmann/json.hpp>

#include <string>

// App events to the interface. The shell (or the dev bridge) installs the emitter;
// tests install a recording one.
namespace quorin::sys::events {

class Emitter {
public:
    virtual ~Emitter() = default;
    // Called from any thread; must not block on the window's thread.
    virtual void emit(const std::string& name, const nlohmann::ordered_json& payload) = 0;
};

// Installs the process's emitter; nullptr removes it (events are then dropped).
void install(Emitter* emitter);

// Emits one event to every listener. Without an emitter nothing happens.
void emit(const std::string& name, const nlohmann::ordered_json& payload);

}  // namespace quorin::sys::events
