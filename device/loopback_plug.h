#pragma once

#include "simulated_port.h"

#include <memory>

// The demo's port: a simulated port with the loopback plug in its connector, data pins 2-6
// wired to status pins 15, 13, 12, 10, 11. Every front end that runs without hardware uses it.
std::unique_ptr<SimulatedPort> makeLoopbackPort();
