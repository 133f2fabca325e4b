#pragma once

#include <sys/types.h>

// Gives up everything a set-id or capability-holding start brought along: back to the real
// user and group ids, no capabilities left, none to gain again through exec (no_new_privs,
// set only when there was something to give up). Descriptors opened before and port rights
// taken before keep working. Capabilities and no_new_privs belong to the calling thread, so
// call it before other threads exist, and again on each thread started before. False when a
// step that has to succeed failed.
bool dropPrivileges();

enum class CallerSwitch {
    Stayed,   // the real user is not root, or no caller is known: the ids stay as they are
    Switched, // now the caller's user, group and supplementary groups, real and effective
    Failed,   // a caller is known but the switch did not complete
};

// A root start through sudo (SUDO_UID, SUDO_GID) or pkexec (PKEXEC_UID) becomes the user who
// asked for it, with that user's HOME. Call it after the port is taken and before dropPrivileges,
// while the process is alone or has only the port thread (the C library switches the ids of
// every thread); it also drops the calling thread's capability bounding set, which needs root's
// CAP_SETPCAP.
CallerSwitch switchToCaller();
