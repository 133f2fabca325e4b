#pragma once

#include <functional>
#include <string>
#include <vector>

// Starts a program (argv[0], looked up in PATH) as a process of its own: in a new session,
// not a child of this one, so nobody has to wait for it. Safe in a process with threads: the
// new processes run no pthread_atfork handler and make system calls only. `beforeExec` runs
// in the new process right before the program replaces it; only async-signal-safe calls
// belong there, as releasePortRights makes. False when the program could not be started.
//
// With `ended`, a started program's end is told as well: *ended becomes a close-on-exec
// descriptor that turns readable when the program ends and then gives its wait status (an
// int, as waitpid gives it). The caller closes it.
bool startDetached(const std::vector<std::string>& argv, const std::function<void()>& beforeExec,
                   int* ended = nullptr);
