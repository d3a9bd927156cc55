// instance: the lock file, the deep-link socket and its watch, and pending_target.
//
// instance_start decides the role of the process. In the first instance the bound
// datagram socket is watched on the main loop; each datagram from a process of the same
// user is checked (exactly "show", or a page address of the service) and turned into
// instance_present_window or instance_open_target. Other datagrams are dropped.
#include "desktop/shell/instance.h"

#include "desktop/shell/deeplink.h"

#include <gtk/gtk.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Attempts of a second instance to hand over its request, and the pause between them.
constexpr int SEND_ATTEMPTS = 10;
constexpr unsigned SEND_RETRY_US = 50 * 1000;

namespace {
struct SingleInstance {
    // main thread only
    int lock_fd = -1;           // open lock file, -1 when none
    std::string socket_path;    // empty when none
    int socket_fd = -1;         // bound datagram socket, -1 when none
    guint watch_id = 0;         // main-loop source of the socket watch, 0 when none
    webview_t window = nullptr; // presented on requests; null before and after the window
    std::string origin;         // service origin that page addresses must begin with
    bool hold_navigation = false; // the splash is shown: links are only remembered
};

SingleInstance g_instance;

struct PendingTarget {
    std::mutex mu;      // protects target
    std::string target; // guarded by mu; never empty once set
};

PendingTarget g_pending;

// Closes fd when open and marks it closed.
void close_fd(int &fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// Fills addr with path; false when the path does not fit.
bool socket_address(const std::string &path, sockaddr_un &addr, socklen_t &len)
{
    if (path.size() > INSTANCE_SOCKET_PATH_MAX)
        return false;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.data(), path.size());
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

// Second instance: hands message to the running instance; failures stay silent.
void send_request(const std::string &socket_path, const std::string &message)
{
    sockaddr_un addr;
    socklen_t len;
    if (!socket_address(socket_path, addr, len))
        return;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    // A running instance that has stopped reading fills its queue; without MSG_DONTWAIT the
    // send would then wait for it for ever instead of failing and being tried again.
    for (int attempt = 0; attempt < SEND_ATTEMPTS; attempt++) {
        if (attempt > 0)
            usleep(SEND_RETRY_US);
        ssize_t sent = sendto(fd, message.data(), message.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&addr),
                              len);
        if (sent == static_cast<ssize_t>(message.size()))
            break;
    }
    close(fd);
}

// First instance: binds the deep-link socket; on failure the program runs without it.
void bind_socket()
{
    sockaddr_un addr;
    socklen_t len;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    if (!socket_address(g_instance.socket_path, addr, len)) {
        close(fd);
        return;
    }
    // Every datagram carries its sender's credentials, so requests from other users can
    // be told apart and dropped.
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    unlink(g_instance.socket_path.c_str());
    // The socket file is created private, so no other user can write to it even before
    // its mode is set.
    mode_t old_mask = umask(0177);
    int bound = bind(fd, reinterpret_cast<sockaddr *>(&addr), len);
    umask(old_mask);
    if (bound != 0) {
        close(fd);
        return;
    }
    chmod(g_instance.socket_path.c_str(), 0600);
    g_instance.socket_fd = fd;
}
} // namespace

SingleInstanceRole instance_start(const char *runtime_dir, const std::string &target, const char *origin)
{
    g_instance.origin = origin != nullptr ? origin : "";
    char *lock_path = g_build_filename(runtime_dir, INSTANCE_LOCK_NAME, nullptr);
    char *socket_path = g_build_filename(runtime_dir, INSTANCE_SOCKET_NAME, nullptr);
    g_instance.socket_path = socket_path;
    g_free(socket_path);
    int fd = open(lock_path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    g_free(lock_path);
    if (fd < 0) {
        g_instance.socket_path.clear();
        return SINGLE_INSTANCE_FIRST;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            // The lock cannot be used at all: run without single-instance handling.
            close(fd);
            g_instance.socket_path.clear();
            return SINGLE_INSTANCE_FIRST;
        }
        std::string message = target.empty() ? "show" : target;
        if (message == "show" || deeplink_is_page_address(message, g_instance.origin))
            send_request(g_instance.socket_path, message);
        fputs("Tunora is already running.\n", stderr);
        close(fd);
        g_instance.socket_path.clear();
        return SINGLE_INSTANCE_FORWARDED;
    }
    g_instance.lock_fd = fd;
    bind_socket();
    if (g_instance.socket_fd < 0)
        g_instance.socket_path.clear();
    return SINGLE_INSTANCE_FIRST;
}

namespace {
// Receives one datagram; true with its text when it came whole from this user.
bool receive_request(int fd, std::string &text)
{
    char buf[DEEPLINK_MESSAGE_MAX + 1];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    iovec iov{buf, DEEPLINK_MESSAGE_MAX};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = recvmsg(fd, &msg, MSG_DONTWAIT);
    if (n <= 0 || (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0)
        return false;
    bool same_user = false;
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
            ucred cred;
            memcpy(&cred, CMSG_DATA(c), sizeof cred);
            same_user = cred.uid == getuid();
        }
    }
    if (!same_user)
        return false;
    text.assign(buf, static_cast<size_t>(n));
    return true;
}

// Socket watch: one request per wake-up.
gboolean on_socket_ready(GIOChannel *, GIOCondition condition, gpointer)
{
    if ((condition & (G_IO_NVAL | G_IO_HUP)) != 0) {
        // The descriptor is gone or hung up for good: keeping the watch would wake the
        // loop for ever.
        g_instance.watch_id = 0;
        return G_SOURCE_REMOVE;
    }
    if ((condition & G_IO_ERR) != 0) {
        // Reading the pending error clears it; no request is handled on this wake-up.
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(g_instance.socket_fd, SOL_SOCKET, SO_ERROR, &err, &len);
        return G_SOURCE_CONTINUE;
    }
    std::string text;
    if (!receive_request(g_instance.socket_fd, text))
        return G_SOURCE_CONTINUE;
    if (text == "show") {
        instance_present_window();
    } else if (deeplink_is_page_address(text, g_instance.origin)) {
        g_message("[DeepLink] Opening %s", text.c_str());
        instance_open_target(text);
        instance_present_window();
    }
    return G_SOURCE_CONTINUE;
}
} // namespace

void instance_watch(webview_t w)
{
    g_instance.window = w;
    if (g_instance.socket_fd < 0 || g_instance.watch_id != 0)
        return;
    GIOChannel *channel = g_io_channel_unix_new(g_instance.socket_fd);
    g_instance.watch_id = g_io_add_watch(channel, GIOCondition(G_IO_IN | G_IO_ERR | G_IO_HUP), on_socket_ready, nullptr);
    g_io_channel_unref(channel);
}

void instance_release()
{
    if (g_instance.watch_id != 0)
        g_source_remove(g_instance.watch_id);
    g_instance.watch_id = 0;
    close_fd(g_instance.socket_fd);
    if (!g_instance.socket_path.empty())
        unlink(g_instance.socket_path.c_str());
    g_instance.socket_path.clear();
    if (g_instance.lock_fd >= 0)
        flock(g_instance.lock_fd, LOCK_UN);
    close_fd(g_instance.lock_fd);
    g_instance.window = nullptr;
}

void instance_pending_set(const std::string &target)
{
    if (target.empty())
        return;
    std::lock_guard<std::mutex> lock(g_pending.mu);
    g_pending.target = target;
}

std::string instance_pending_copy()
{
    std::lock_guard<std::mutex> lock(g_pending.mu);
    return g_pending.target;
}

void instance_open_target(const std::string &address)
{
    if (address.empty())
        return;
    instance_pending_set(address);
    if (g_instance.window != nullptr && !g_instance.hold_navigation)
        webview_navigate(g_instance.window, address.c_str());
}

void instance_open_target_hold(bool hold)
{
    g_instance.hold_navigation = hold;
}

void instance_present_window()
{
    if (g_instance.window == nullptr)
        return;
    void *handle = webview_get_native_handle(g_instance.window, WEBVIEW_NATIVE_HANDLE_KIND_UI_WINDOW);
    if (handle == nullptr)
        return;
    gtk_widget_show(GTK_WIDGET(handle));
    gtk_window_present(GTK_WINDOW(handle));
}
