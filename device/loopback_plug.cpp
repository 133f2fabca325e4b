/*
 * Attaches the plug before handing the port over to the caller.
 */
#include "loopback_plug.h"

std::unique_ptr<SimulatedPort> makeLoopbackPort() {
    auto port = std::make_unique<SimulatedPort>();
    port->attach(std::make_shared<LoopbackPlug>());
    return port;
}
