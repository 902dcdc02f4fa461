// Cross-process services of the platform layer, used between the display
// client (in quorix) and the full-screen display server (tessark): the
// per-user run directory, shared events (a futex word in a shared page),
// named queues (SOCK_SEQPACKET sockets) and server sessions (child processes
// that die with the host, with a control channel for selects).
//
// Every object lives in the run directory: "quorix" under $XDG_RUNTIME_DIR,
// else "quorix-UID" in the system's temporary directory; mode 0700, owned by
// the caller, never a symbolic link. Files there are mode 0600. Object names
// such as "\QUEUES\Tessark Command Queue" become file names by taking the
// part after the last backslash and replacing every character other than
// letters, digits, '.', '-' and '_' with '_'.
//
// Any thread may call these; handles are small non-zero numbers.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qplat {

// The run directory, created when missing. False (with WHY) when it cannot
// be made, is not a directory, is not ours or is open to others.
bool RunDirectory(std::string* path, std::string* why = nullptr);
// The file name in the run directory for an object name; empty for a name
// that gives none (empty, or only a prefix).
std::string RunFileName(const std::string& objectName);

// --- shared events: a posted flag in a shared page, waited on as a futex ---
using SharedEventHandle = uint32_t;
enum IpcResult : int {
    kIpcOk = 0,
    kIpcTimeout = 1,   // a wait ran out
    kIpcInvalid = 2,   // unknown or closed handle
    kIpcNotFound = 3,  // no object of that name
    kIpcFailed = 4,    // any other system failure
    kIpcClosed = 5,    // the queue was shut down or its peer went away
};
// Creates the event file (reset), replacing a stale one of the same name.
int SharedEventCreate(const char* name, SharedEventHandle* out);
int SharedEventOpen(const char* name, SharedEventHandle* out);
int SharedEventPost(SharedEventHandle event);
int SharedEventReset(SharedEventHandle event);
int SharedEventWait(SharedEventHandle event, int32_t timeoutMs);  // -1: no limit
// Unmaps; the creator's close also removes the file.
int SharedEventClose(SharedEventHandle event);

// --- queues ---
// The creator of a queue reads it; others open it and write. Each element is
// one request word, a length and a 32-bit data word (the sender's process id
// is added by the reader from the socket's credentials).
using QueueHandle = uint32_t;
struct QueueElement {
    uint32_t request = 0;
    uint32_t length = 0;
    uint32_t data = 0;
    pid_t sender = 0;
};
int QueueCreate(const char* name, QueueHandle* out);
// Opens an existing queue for writing. kIpcNotFound when no queue of that
// name exists (no socket, or nobody listening); OWNER receives the process
// id of its creator.
int QueueOpen(const char* name, QueueHandle* out, pid_t* owner = nullptr);
int QueueWrite(QueueHandle queue, uint32_t request, uint32_t length, uint32_t data);
// Waits for the next element (created queues only). kIpcClosed once the
// queue has been shut down, whatever the reader was doing.
int QueueRead(QueueHandle queue, QueueElement* out);
// Shuts the queue's sockets down, so that a blocked read returns at once with
// kIpcClosed; the handle stays valid until QueueClose.
int QueueShutdown(QueueHandle queue);
// Shuts down (when not done yet) and closes; the creator's close removes the
// socket file. Close only once no thread reads the queue any more.
int QueueClose(QueueHandle queue);

// --- sessions: a server program as a child process ---
// The child gets the host's process id in QUORIX_HOST_PID and the control
// channel as descriptor 3; it is expected to set its parent-death signal and
// to end when its parent is not that process (DieWithHost). A thread of the
// layer starts it and reaps it, so the child's parent-death signal follows
// that thread, not the caller's. ONEXIT, when given, runs on that thread once
// the child has ended and been reaped, however it ended.
using SessionHandle = uint32_t;
int SessionStart(const std::string& program, const std::vector<std::string>& args, SessionHandle* out, pid_t* pid,
                 std::function<void()> onExit = {});
// Brings the session forward (true) or sends it back (false) through its
// control channel. kIpcClosed when the child is gone.
int SessionSelect(SessionHandle session, bool forward);
// True while the child has not ended.
bool SessionRunning(SessionHandle session);
// Waits up to GRACEMS for the child to end by itself, then ends it (SIGTERM,
// then SIGKILL after another GRACEMS), reaps it and forgets the handle.
int SessionEnd(SessionHandle session, uint32_t graceMs);

// The server side of the control channel (descriptor 3): the next select,
// 1 forward or 0 back; -1 when the channel is closed (the host went away);
// -2 when nothing arrived within TIMEOUTMS (0: poll).
int ControlNextSelect(int32_t timeoutMs);
// For a server: set the parent-death signal, and end at once when the parent
// is not the host named in QUORIX_HOST_PID (it ended before the signal was
// armed, or the program was not started as a session). The host's id.
pid_t DieWithHost();
constexpr const char* kHostPidVariable = "QUORIX_HOST_PID";

// Process id of the caller.
pid_t CurrentProcess();

}  // namespace qplat
