#pragma once

// Gives up everything a set-id or capability-holding start brought along: back to the real
// user and group ids, no capabilities left, none to gain again through exec. Descriptors
// opened before keep working. Capabilities and no_new_privs belong to the calling thread, so
// call it before other threads exist. False when a step that has to succeed failed.
bool dropPrivileges();
