#include "shell.h"
#include "simulated_port.h"
#include "texts.h"

#include <memory>

// The same window over a simulated port with a loopback plug: data pins 2-6 drive status
// pins 15, 13, 12, 10, 11.
int main(int argc, char** argv) {
    SimulatedPort port;
    port.attach(std::make_shared<LoopbackPlug>());
    const std::string caption = std::string(texts::Caption) + std::string(texts::DemoCaptionSuffix);
    return runApplication(argc, argv, port, {}, QString::fromStdString(caption));
}
