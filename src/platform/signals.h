// Requests from outside to end the program: the signals that a terminal
// (Ctrl+C, closing it), a logout or kill send, SIGINT, SIGHUP and SIGTERM.
//
// The handler only marks the request and wakes a watcher thread of the
// layer, which hands it once to the program's callback; the program then
// ends the way it ends when its window is closed, by its own threads. Once a
// request is marked, a further SIGINT or SIGTERM ends the process at once
// by that signal's default action (a shell shows 128 + its number). A further
// SIGHUP is absorbed: a hang-up is the terminal going away, not the user
// insisting, and it comes twice, or after a SIGTERM, when a terminal closes or
// a session logs out. A signal that the program was started with ignored
// (nohup, a background job) stays ignored.
//
// The program's first thread starts and stops the watcher; the callback runs
// on the watcher.
#pragma once

#include <functional>

namespace qplat {

// Installs the handlers and starts the watcher. ONREQUEST is called once, on
// the watcher, with the number of the first of the signals. False when the
// watcher cannot be started: the signals keep their default action then.
bool EndRequestsWatch(std::function<void(int signal)> onRequest);
// Ends and joins the watcher. The handlers stay: a signal that comes later
// is marked (and a second one ends at once) but has no callback.
void EndRequestsStop();
// The number of the first end signal received, or 0.
int EndRequestSignal();

}  // namespace qplat
