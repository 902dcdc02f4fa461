// Cross-process services on POSIX: the run directory, shared events on a
// futex word, queues on Unix-domain SOCK_SEQPACKET sockets, and sessions as
// children started with posix_spawn by a keeper thread that reaps them.
#include "ipc.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "threads.h"

// Puts objects that several processes share behind small numeric handles, with one registry each
// for events, queues and sessions. A public call looks up its handle, gets a shared pointer and
// works through it, so closing a handle only drops the registry's reference and the record's
// destructor frees the system resources once the last user lets go. Events and queues find each
// other by a file in the run directory, which is checked again on each path lookup. A session has
// no such file: a keeper thread spawns the child, publishes the outcome under the session's lock
// and stays until the child is reaped.
extern char** environ;

namespace qplat {
namespace {

// A registry of handles to shared records, one per kind of object.
template <typename T>
class Registry {
public:
    // Handles count up from 1, so 0 is free to mean "no object", which is what the create and open
    // calls store in the output before they try anything.
    uint32_t Add(std::shared_ptr<T> item) {
        std::lock_guard<std::mutex> held(lock_);
        const uint32_t handle = next_++;
        items_[handle] = std::move(item);
        return handle;
    }
    // Returns a shared reference rather than a bare pointer, so a thread blocked in a wait or read
    // keeps its record alive even if another thread takes the handle out meanwhile.
    std::shared_ptr<T> Find(uint32_t handle) {
        std::lock_guard<std::mutex> held(lock_);
        auto it = items_.find(handle);
        return it == items_.end() ? nullptr : it->second;
    }
    // Removes the entry under the lock but hands the record to the caller, so a destructor that
    // makes system calls runs after the registry lock is released. A second close of the same
    // handle finds nothing and yields null.
    std::shared_ptr<T> Take(uint32_t handle) {
        std::lock_guard<std::mutex> held(lock_);
        auto it = items_.find(handle);
        if (it == items_.end()) return nullptr;
        std::shared_ptr<T> item = std::move(it->second);
        items_.erase(it);
        return item;
    }

private:
    std::mutex lock_;
    std::map<uint32_t, std::shared_ptr<T>> items_;
    uint32_t next_ = 1;
};

// Returns false so that a check can report and leave in one return statement; the reason is
// optional.
bool Fail(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
}

// The path of an object in the run directory, or empty.
std::string RunPath(const char* name) {
    // An unusable name and an unusable run directory both give an empty path, so callers cannot
    // tell them apart and report kIpcFailed for either.
    std::string dir;
    const std::string file = RunFileName(name ? name : "");
    if (file.empty() || !RunDirectory(&dir)) return {};
    return dir + "/" + file;
}

// --- shared events ---

constexpr size_t kEventPage = 4096;

// One process's mapping of an event page. The flag is the first 32-bit word of the page: 0 is
// reset, 1 is posted.
struct SharedEvent {
    std::atomic<uint32_t>* word = nullptr;
    std::string path;  // set for the creator, who removes the file
    ~SharedEvent() {
        if (word) munmap(word, kEventPage);
        if (!path.empty()) unlink(path.c_str());
    }
};
Registry<SharedEvent> gEvents;

// Takes ownership of the descriptor and closes it at once, since a mapping outlives the descriptor
// it was made from. A non-empty removePath marks the creator: the file is removed if mapping
// fails, and otherwise when the record is destroyed.
int MapEvent(int fd, const std::string& removePath, SharedEventHandle* out) {
    void* page = mmap(nullptr, kEventPage, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (page == MAP_FAILED) {
        if (!removePath.empty()) unlink(removePath.c_str());
        return kIpcFailed;
    }
    auto event = std::make_shared<SharedEvent>();
    event->word = static_cast<std::atomic<uint32_t>*>(page);
    event->path = removePath;
    *out = gEvents.Add(std::move(event));
    return kIpcOk;
}

// The operations are passed without FUTEX_PRIVATE_FLAG, because waiter and poster may be different
// processes that map the same page at different addresses.
long Futex(std::atomic<uint32_t>* word, int op, uint32_t value, const timespec* timeout) {
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, value, timeout, nullptr, 0);
}

// True when FD is a regular file of ours that nobody else may open.
bool PrivateFile(int fd, off_t minSize) {
    struct stat st {};
    // The mask 077 covers all group and other bits, so 0600 passes and 0640 does not. The size
    // check matters because touching a mapped page that lies wholly past the end of the file
    // raises SIGBUS; a creator's file is still empty between its open and its ftruncate.
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
           st.st_size >= minSize;
}

// --- queues ---

struct WireElement {
    uint32_t request, length, data;
};

// Either end of a queue. The creator has a listening socket, a wake descriptor and the accepted
// connections; a writer has just one connected socket, and its other members stay unused.
struct Queue {
    bool creator = false;
    std::string path;
    int fd = -1;                                     // listening socket (creator) or connected socket (writer)
    int wakeFd = -1;                                 // creator: written by the shutdown
    std::mutex lock;                                 // guards connections and the shut flag
    std::vector<std::pair<int, pid_t>> connections;  // creator: accepted writers
    bool shut = false;
    std::mutex writeLock;

    // Runs its body once, however often it is called. The eventfd is never read back, so after
    // this write it stays readable and every later poll in QueueRead returns too, not just the one
    // in progress.
    void ShutDown() {
        std::lock_guard<std::mutex> held(lock);
        if (shut) return;
        shut = true;
        if (fd >= 0) shutdown(fd, SHUT_RDWR);
        for (auto& c : connections) shutdown(c.first, SHUT_RDWR);
        if (wakeFd >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] ssize_t n = write(wakeFd, &one, sizeof one);
        }
    }
    // Also cleans up half-built queues: descriptors still at -1 are skipped, and the socket file
    // is removed only when creator was set, that is, after a successful bind.
    ~Queue() {
        ShutDown();
        for (auto& c : connections) close(c.first);
        if (fd >= 0) close(fd);
        if (wakeFd >= 0) close(wakeFd);
        if (creator && !path.empty()) unlink(path.c_str());
    }
};
Registry<Queue> gQueues;

bool SocketAddress(const std::string& path, sockaddr_un* address) {
    // The path must leave room for its terminating zero. With the 108-byte sun_path of Linux the
    // longest accepted path has 107 characters; a longer one is refused rather than cut, as a cut
    // path would name another file.
    if (path.empty() || path.size() >= sizeof address->sun_path) return false;
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The peer's credentials; false unless the peer runs as the same user.
bool PeerIsOurs(int fd, pid_t* pid) {
    ucred cred{};
    socklen_t size = sizeof cred;
    // The kernel records these credentials itself when the connection is made, so the peer cannot
    // choose what is reported here.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || cred.uid != geteuid()) return false;
    if (pid) *pid = cred.pid;
    return true;
}

// --- sessions ---

constexpr int kControlFd = 3;

// Shared by the keeper thread and the callers. The lock guards started, exited, spawnError and pid
// while the keeper publishes them; started becomes true even when the spawn fails, so the
// starter's wait ends either way.
struct Session {
    pid_t pid = 0;
    int control = -1;
    ThreadId keeper = 0;
    std::mutex lock;
    std::condition_variable changed;
    bool started = false, exited = false;
    int spawnError = 0;
    ~Session() {
        if (control >= 0) close(control);
    }
};
Registry<Session> gSessions;

// Body of the keeper thread. The strings are taken by value because argv and envp hold bare
// pointers into them, which must stay valid until posix_spawn returns.
void KeepSession(std::shared_ptr<Session> session, std::string program, std::vector<std::string> args, int childEnd,
                 const std::function<void()>& onExit) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate at descriptor 3 does not inherit close-on-exec, so it is the copy of the
    // channel that survives into the program.
    posix_spawn_file_actions_adddup2(&actions, childEnd, kControlFd);
    std::vector<char*> argv;
    argv.push_back(program.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The environment, with the host's process id in place of any inherited one.
    std::string hostPid = std::string(kHostPidVariable) + "=" + std::to_string(getpid());
    std::vector<char*> envp;
    // The extra one takes in the equals sign: the name has 15 characters, so 16 are compared, and
    // a variable whose name merely begins with this one is kept.
    const size_t prefix = std::strlen(kHostPidVariable) + 1;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, hostPid.c_str(), prefix) != 0) envp.push_back(*e);
    envp.push_back(hostPid.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The host must not keep the child's end open, or the channel would never report the child's
    // departure. It is closed on a failed spawn as well.
    close(childEnd);
    {
        std::lock_guard<std::mutex> held(session->lock);
        session->started = true;
        session->spawnError = rc;
        session->pid = rc == 0 ? pid : 0;
        // A child that never started counts as exited, so nothing can wait for an end that will
        // not come.
        session->exited = rc != 0;
    }
    session->changed.notify_all();
    // onExit does not run for a failed spawn; SessionStart reports that case through its result.
    if (rc != 0) return;
    int status = 0;
    // A signal handled on this thread can interrupt the wait, which is then simply repeated.
    // Staying here also keeps the child's parent thread alive, on which its parent-death signal
    // depends.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    {
        std::lock_guard<std::mutex> held(session->lock);
        session->exited = true;
    }
    session->changed.notify_all();
    // Called with the lock released and exited already set, so the callback can ask SessionRunning
    // and gets false.
    if (onExit) onExit();
}

// The predicate is tested before sleeping, so a child that has already ended gives true at once,
// even with a wait of 0 ms.
bool WaitExited(Session& session, uint32_t ms) {
    std::unique_lock<std::mutex> held(session.lock);
    return session.changed.wait_for(held, std::chrono::milliseconds(ms), [&] { return session.exited; });
}

}  // namespace

// --- run directory ---

bool RunDirectory(std::string* path, std::string* why) {
    std::string dir;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Only an absolute path is accepted; a relative one would put the directory in a different
    // place for each process's working directory, and the two sides would not meet.
    if (runtime && runtime[0] == '/') {
        dir = std::string(runtime) + "/quorix";
    } else {
        const char* tmp = std::getenv("TMPDIR");
        dir = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/quorix-" + std::to_string(geteuid());
    }
    // An existing directory is fine at this point, because the checks below apply equally to a new
    // and a found one.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return Fail(why, "cannot create " + dir + ": " + std::strerror(errno));
    struct stat st {};
    // lstat does not follow a symbolic link, so a link in this place fails the directory test even
    // when it points at a directory.
    if (lstat(dir.c_str(), &st) != 0) return Fail(why, "cannot examine " + dir + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return Fail(why, dir + " is not a directory");
    if (st.st_uid != geteuid()) return Fail(why, dir + " belongs to another user");
    if ((st.st_mode & 077) != 0) return Fail(why, dir + " is open to other users");
    if (path) *path = dir;
    return true;
}

std::string RunFileName(const std::string& objectName) {
    const size_t slash = objectName.find_last_of('\\');
    std::string file = slash == std::string::npos ? objectName : objectName.substr(slash + 1);
    for (char& ch : file) {
        const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                           ch == '.' || ch == '-' || ch == '_';
        // Slashes are replaced as well, so the result is always a single path component: "a/b c"
        // becomes "a_b_c".
        if (!plain) ch = '_';
    }
    // These two consist of permitted characters and pass the loop unchanged, yet they name
    // directories.
    if (file == "." || file == "..") return {};
    return file;
}

pid_t CurrentProcess() { return getpid(); }

// --- shared events ---

int SharedEventCreate(const char* name, SharedEventHandle* out) {
    if (!out) return kIpcInvalid;
    *out = 0;
    const std::string path = RunPath(name);
    if (path.empty()) return kIpcFailed;
    // Removing the file instead of reusing it gives the new event a fresh page. A process that
    // still maps the old file keeps the old page and sees no posts made to the new one.
    unlink(path.c_str());  // a stale event of a run that ended without closing it
    // O_EXCL makes the open fail if the name has reappeared since the unlink, so the caller never
    // adopts a file someone else made.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return kIpcFailed;
    // The file grows from nothing to one page of zeros, which is also what makes the event start
    // out reset.
    if (ftruncate(fd, kEventPage) != 0) {
        close(fd);
        unlink(path.c_str());
        return kIpcFailed;
    }
    return MapEvent(fd, path, out);
}

int SharedEventOpen(const char* name, SharedEventHandle* out) {
    if (!out) return kIpcInvalid;
    *out = 0;
    const std::string path = RunPath(name);
    if (path.empty()) return kIpcFailed;
    const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? kIpcNotFound : kIpcFailed;
    if (!PrivateFile(fd, kEventPage)) {
        close(fd);
        return kIpcFailed;
    }
    // The empty path marks this side as an opener, whose close unmaps the page but leaves the
    // creator's file in place.
    return MapEvent(fd, {}, out);
}

int SharedEventPost(SharedEventHandle handle) {
    auto event = gEvents.Find(handle);
    if (!event) return kIpcInvalid;
    // The store must come before the wake: a woken thread rereads the word and would go back to
    // sleep if it still held 0. The flag stays at 1 until a reset, so later waiters pass straight
    // through.
    event->word->store(1);
    Futex(event->word, FUTEX_WAKE, INT_MAX, nullptr);
    return kIpcOk;
}

int SharedEventReset(SharedEventHandle handle) {
    auto event = gEvents.Find(handle);
    if (!event) return kIpcInvalid;
    event->word->store(0);
    return kIpcOk;
}

// Does not consume the post, so any number of waiters can pass on one. A timeout of 0 only tests
// the flag, and an event already posted gives kIpcOk whatever the timeout.
int SharedEventWait(SharedEventHandle handle, int32_t timeoutMs) {
    auto event = gEvents.Find(handle);
    if (!event) return kIpcInvalid;
    const uint64_t deadline = NowMs() + static_cast<uint64_t>(timeoutMs < 0 ? 0 : timeoutMs);
    while (event->word->load() == 0) {
        timespec left{}, *limit = nullptr;
        if (timeoutMs >= 0) {
            const uint64_t now = NowMs();
            if (now >= deadline) return kIpcTimeout;
            // FUTEX_WAIT takes a relative time, so the remainder is worked out anew on each round.
            // With 1500 ms left this gives 1 second and 500000000 nanoseconds.
            left.tv_sec = static_cast<time_t>((deadline - now) / 1000);
            left.tv_nsec = static_cast<long>((deadline - now) % 1000) * 1000000;
            limit = &left;
        }
        // The kernel sleeps only if the word still holds 0, so a post that falls between the load
        // and this call is not missed. The result can be ignored, since wakeups, interruptions and
        // timeouts are all sorted out by the loop.
        Futex(event->word, FUTEX_WAIT, 0, limit);
    }
    return kIpcOk;
}

int SharedEventClose(SharedEventHandle handle) { return gEvents.Take(handle) ? kIpcOk : kIpcInvalid; }

// --- queues ---

int QueueCreate(const char* name, QueueHandle* out) {
    if (!out) return kIpcInvalid;
    *out = 0;
    const std::string path = RunPath(name);
    sockaddr_un address;
    if (!SocketAddress(path, &address)) return kIpcFailed;
    auto queue = std::make_shared<Queue>();
    queue->creator = false;  // the file is not ours until bound
    queue->fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    queue->wakeFd = eventfd(0, EFD_CLOEXEC);
    if (queue->fd < 0 || queue->wakeFd < 0) return kIpcFailed;
    if (bind(queue->fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EADDRINUSE) return kIpcFailed;
        // A socket file is there: refuse while someone listens on it,
        // replace it when its creator has gone.
        QueueHandle probe = 0;
        // Connecting is the test for a live creator, as a socket file left behind by a dead
        // process refuses connections. Any result other than kIpcOk leads on to the replacement
        // below.
        if (QueueOpen(name, &probe) == kIpcOk) {
            QueueClose(probe);
            return kIpcFailed;
        }
        unlink(path.c_str());
        if (bind(queue->fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return kIpcFailed;
    }
    // From here on the file belongs to this record, so a failing listen also removes it through
    // the destructor.
    queue->creator = true;
    queue->path = path;
    chmod(path.c_str(), 0600);
    if (listen(queue->fd, 16) != 0) return kIpcFailed;
    *out = gQueues.Add(std::move(queue));
    return kIpcOk;
}

int QueueOpen(const char* name, QueueHandle* out, pid_t* owner) {
    if (!out) return kIpcInvalid;
    *out = 0;
    const std::string path = RunPath(name);
    sockaddr_un address;
    if (!SocketAddress(path, &address)) return kIpcFailed;
    auto queue = std::make_shared<Queue>();
    queue->fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (queue->fd < 0) return kIpcFailed;
    // A missing file and a file with no listener behind it both mean that no such queue exists
    // right now.
    if (connect(queue->fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return errno == ENOENT || errno == ECONNREFUSED ? kIpcNotFound : kIpcFailed;
    pid_t pid = 0;
    if (!PeerIsOurs(queue->fd, &pid)) return kIpcFailed;
    if (owner) *owner = pid;
    *out = gQueues.Add(std::move(queue));
    return kIpcOk;
}

// Each send is one record of 12 bytes, and SOCK_SEQPACKET keeps records apart, so elements are
// never merged or split. MSG_NOSIGNAL turns a vanished reader into EPIPE, reported as kIpcClosed,
// instead of a SIGPIPE that could end the process.
int QueueWrite(QueueHandle handle, uint32_t request, uint32_t length, uint32_t data) {
    auto queue = gQueues.Find(handle);
    if (!queue || queue->creator) return kIpcInvalid;
    const WireElement element{request, length, data};
    std::lock_guard<std::mutex> held(queue->writeLock);
    const ssize_t sent = send(queue->fd, &element, sizeof element, MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(sizeof element)) return kIpcOk;
    return sent < 0 && (errno == EPIPE || errno == ECONNRESET) ? kIpcClosed : kIpcFailed;
}

// Each round copies the descriptors under the lock, polls without it, then takes the lock again to
// act. It returns after one element; whatever else is pending stays in the sockets for the next
// call.
int QueueRead(QueueHandle handle, QueueElement* out) {
    auto queue = gQueues.Find(handle);
    if (!queue || !queue->creator || !out) return kIpcInvalid;
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<pid_t> senders;
        {
            std::lock_guard<std::mutex> held(queue->lock);
            if (queue->shut) return kIpcClosed;
            // Fixed layout: slot 0 is the wake descriptor, slot 1 the listener, and writers start
            // at slot 2, so fds[4] belongs to senders[2].
            fds.push_back({queue->wakeFd, POLLIN, 0});
            fds.push_back({queue->fd, POLLIN, 0});
            for (auto& c : queue->connections) {
                fds.push_back({c.first, POLLIN, 0});
                senders.push_back(c.second);
            }
        }
        // The lock is not held here, because ShutDown needs it to wake this very poll.
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return kIpcFailed;
        }
        std::lock_guard<std::mutex> held(queue->lock);
        // Shutdown wins over elements that have already arrived; those are not delivered.
        if (queue->shut || fds[0].revents) return kIpcClosed;
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            WireElement element{};
            // MSG_DONTWAIT keeps the read from blocking while the lock is held. A writer that has
            // closed still has its queued elements delivered first; only then does recv give 0.
            const ssize_t n = recv(fds[i].fd, &element, sizeof element, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n == static_cast<ssize_t>(sizeof element)) {
                *out = QueueElement{element.request, element.length, element.data, senders[i - 2]};
                return kIpcOk;
            }
            if (n > 0) continue;  // an element of the wrong size is dropped
            // The writer went away.
            close(fds[i].fd);
            // Erasing here does not disturb the loop, which walks the copied fds and senders
            // rather than the connection list.
            std::erase_if(queue->connections, [&](const auto& c) { return c.first == fds[i].fd; });
        }
        if (fds[1].revents & POLLIN) {
            // A new writer is only added to the list here; its first element is picked up on the
            // next round, when its descriptor is among those polled.
            const int fd = accept4(queue->fd, nullptr, nullptr, SOCK_CLOEXEC);
            pid_t pid = 0;
            if (fd >= 0 && PeerIsOurs(fd, &pid))
                queue->connections.emplace_back(fd, pid);
            else if (fd >= 0)
                close(fd);
        } else if (fds[1].revents) {
            return kIpcClosed;
        }
    }
}

int QueueShutdown(QueueHandle handle) {
    auto queue = gQueues.Find(handle);
    if (!queue) return kIpcInvalid;
    queue->ShutDown();
    return kIpcOk;
}

// Shutdown and cleanup happen in the record's destructor, which runs here unless another thread
// still holds a reference from Find.
int QueueClose(QueueHandle handle) { return gQueues.Take(handle) ? kIpcOk : kIpcInvalid; }

// --- sessions ---

int SessionStart(const std::string& program, const std::vector<std::string>& args, SessionHandle* out, pid_t* pid,
                 std::function<void()> onExit) {
    if (!out) return kIpcInvalid;
    *out = 0;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return kIpcFailed;
    int childEnd = pair[1];
    if (childEnd == kControlFd) {  // dup2 onto itself would keep close-on-exec
        // Asks for the lowest free descriptor from 4 upwards, so the later dup2 has distinct
        // source and target.
        childEnd = fcntl(pair[1], F_DUPFD_CLOEXEC, kControlFd + 1);
        close(pair[1]);
        if (childEnd < 0) {
            close(pair[0]);
            return kIpcFailed;
        }
    }
    auto session = std::make_shared<Session>();
    // The session owns the host's end from here on, so the error returns below need not close it.
    session->control = pair[0];
    const std::vector<std::string> argv = args;
    session->keeper =
        ThreadStart([session, program, argv, childEnd,
                     onExit = std::move(onExit)] { KeepSession(session, program, argv, childEnd, onExit); },
                    0);
    if (!session->keeper) {
        close(childEnd);
        return kIpcFailed;
    }
    {
        std::unique_lock<std::mutex> held(session->lock);
        // Blocks until the keeper has published the spawn result, which makes pid and spawnError
        // readable below.
        session->changed.wait(held, [&] { return session->started; });
    }
    if (session->spawnError != 0) {
        ThreadWait(session->keeper);
        return kIpcNotFound;
    }
    if (pid) *pid = session->pid;
    *out = gSessions.Add(session);
    return kIpcOk;
}

int SessionSelect(SessionHandle handle, bool forward) {
    auto session = gSessions.Find(handle);
    if (!session) return kIpcInvalid;
    const uint8_t value = forward ? 1 : 0;
    // One byte per select, matching the one-byte read in ControlNextSelect. Any failure to send
    // counts as a closed channel.
    return send(session->control, &value, 1, MSG_NOSIGNAL) == 1 ? kIpcOk : kIpcClosed;
}

bool SessionRunning(SessionHandle handle) {
    auto session = gSessions.Find(handle);
    if (!session) return false;
    std::lock_guard<std::mutex> held(session->lock);
    return !session->exited;
}

// Taking the handle out first means that of two concurrent calls just one does the work and the
// other gets kIpcInvalid. With graceMs of 200, SIGTERM follows after 200 ms and SIGKILL after 400
// ms.
int SessionEnd(SessionHandle handle, uint32_t graceMs) {
    auto session = gSessions.Take(handle);
    if (!session) return kIpcInvalid;
    // A closed control channel tells the server that the host has gone.
    shutdown(session->control, SHUT_RDWR);
    if (!WaitExited(*session, graceMs)) {
        kill(session->pid, SIGTERM);
        if (!WaitExited(*session, graceMs)) kill(session->pid, SIGKILL);
    }
    // After SIGKILL there is no further timed wait; the keeper finishes once it has reaped the
    // child and run onExit.
    ThreadWait(session->keeper);
    return kIpcOk;
}

int ControlNextSelect(int32_t timeoutMs) {
    pollfd fd{kControlFd, POLLIN, 0};
    const int ready = poll(&fd, 1, timeoutMs);
    if (ready == 0) return -2;
    // An interrupted poll is reported like a timeout, so a caller must take -2 as "nothing yet"
    // and not as proof that the full time has passed.
    if (ready < 0) return errno == EINTR ? -2 : -1;
    uint8_t value = 0;
    const ssize_t n = recv(kControlFd, &value, 1, 0);
    if (n <= 0) return -1;
    return value ? 1 : 0;
}

pid_t DieWithHost() {
    const char* value = std::getenv(kHostPidVariable);
    // A missing variable or one without a leading number gives 0, which the test below treats as
    // not started by a host.
    const pid_t hostPid = value ? static_cast<pid_t>(std::strtol(value, nullptr, 10)) : 0;
    // The signal is armed before the parent is checked. In the opposite order a host that died
    // between the two steps would go unnoticed, and the server would live on without it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (hostPid <= 0 || getppid() != hostPid) _exit(0);
    return hostPid;
}

}  // namespace qplat
