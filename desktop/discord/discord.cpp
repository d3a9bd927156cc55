// discord client: the connection to the Discord desktop program, on the GTK main loop.
//
// discord_connect walks the candidate folders and socket names and keeps the first
// socket that accepts a connection from a process of this user. The watch feeds what it
// reads to discord_receive and acts on the events; sends go through an output buffer
// that is written as far as the socket takes it and finished when it becomes writable,
// so a peer that stops reading never blocks the window. The connection ends on end of
// file, hang-up, a broken stream or a peer that does not read, and a timer tries again
// 15 s later.
#include "desktop/discord/discord.h"

#include <glib-unix.h>
#include <glib.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#ifndef TUNORA_DISCORD_APP_ID
#define TUNORA_DISCORD_APP_ID "0000000000000000000"
#endif

// Longest socket path that fits a Unix socket address.
constexpr size_t SOCKET_PATH_MAX = 107;
// Bytes read per wake-up.
constexpr size_t READ_CHUNK = 4096;
// Unsent output beyond which the peer counts as not reading and the connection ends.
constexpr size_t OUTPUT_MAX = 256 * 1024;
// How long the last message at shutdown may wait for the socket to take it.
constexpr int SHUTDOWN_FLUSH_MS = 500;

namespace {
struct DiscordClient {
    // main thread only
    int socket = -1;           // connected stream socket, -1 when none
    guint watch_id = 0;        // input, error and hang-up watch, 0 when none
    guint write_watch_id = 0;  // watch for writability while output waits, 0 when none
    guint reconnect_id = 0;    // one-shot reconnect timer, 0 when none
    std::string received;      // bytes not yet parsed into frames
    std::string output;        // bytes not yet taken by the socket
    bool ready = false;        // from READY until the connection ends
    webview_t view = nullptr;  // page that join events go to
    void (*on_ready)() = nullptr;
};

DiscordClient g_client;

void discord_connect();

gboolean on_reconnect(gpointer)
{
    g_client.reconnect_id = 0; // one-shot: this source ends with this call
    discord_connect();
    return G_SOURCE_REMOVE;
}

void schedule_reconnect()
{
    if (g_client.reconnect_id == 0)
        g_client.reconnect_id = g_timeout_add(DISCORD_RECONNECT_MS, on_reconnect, nullptr);
}

void remove_source(guint &id)
{
    if (id != 0)
        g_source_remove(id);
    id = 0;
}

// Ends the connection; the presence state is kept by its owner and sent again after the
// next READY.
void drop_connection()
{
    g_client.ready = false;
    remove_source(g_client.watch_id);
    remove_source(g_client.write_watch_id);
    if (g_client.socket >= 0)
        close(g_client.socket);
    g_client.socket = -1;
    g_client.received.clear();
    g_client.output.clear();
    schedule_reconnect();
}

gboolean on_writable(gint fd, GIOCondition condition, gpointer);

// Writes as much waiting output as the socket takes now. False when the connection
// failed or the peer has stopped reading.
bool flush_output()
{
    while (!g_client.output.empty()) {
        ssize_t n = send(g_client.socket, g_client.output.data(), g_client.output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            g_client.output.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        return false; // the watch sees the hang-up and drops the connection
    }
    if (g_client.output.size() > OUTPUT_MAX)
        return false;
    if (!g_client.output.empty() && g_client.write_watch_id == 0)
        g_client.write_watch_id = g_unix_fd_add(g_client.socket, G_IO_OUT, on_writable, nullptr);
    if (g_client.output.empty())
        remove_source(g_client.write_watch_id);
    return true;
}

gboolean on_writable(gint, GIOCondition, gpointer)
{
    g_client.write_watch_id = 0; // flush_output adds a new watch when output still waits
    if (!flush_output()) {
        g_warning("[Discord] Socket closed by Discord client.");
        drop_connection();
    }
    return G_SOURCE_REMOVE;
}

void send_frame(uint32_t opcode, const std::string &payload)
{
    if (g_client.socket < 0)
        return;
    g_client.output += discord_frame(opcode, payload);
    if (!flush_output()) {
        g_warning("[Discord] Socket closed by Discord client.");
        drop_connection();
    }
}
} // namespace

void discord_send(const char *name, json_t *args)
{
    char *nonce = g_uuid_string_random();
    std::string payload = discord_command_payload(name, args, nonce);
    g_free(nonce);
    json_decref(args);
    // The join secret lets anyone who has it into the party: it stays out of the log.
    if (strcmp(name, "SET_ACTIVITY") == 0)
        g_message("[Discord] Sending SET_ACTIVITY: %s", discord_loggable(payload).c_str());
    send_frame(DISCORD_OP_FRAME, payload);
}

bool discord_ready()
{
    return g_client.ready;
}

namespace {
// ACTIVITY_JOIN: hands the secret to the page as the 'discord:join-secret' event.
void dispatch_join(const std::string &secret)
{
    if (g_client.view == nullptr)
        return;
    json_t *detail = json_pack("{s:s%}", "secret", secret.data(), secret.size());
    if (detail == nullptr)
        return; // not UTF-8
    // ASCII only, so that no character of the secret can end the script's literal.
    char *text = json_dumps(detail, JSON_COMPACT | JSON_ENSURE_ASCII);
    json_decref(detail);
    if (text == nullptr)
        return;
    char *script = g_strdup_printf("window.dispatchEvent(new CustomEvent('discord:join-secret',{detail:%s}));", text);
    webview_eval(g_client.view, script);
    g_free(script);
    free(text);
}

void handle_event(const DiscordEvent &event)
{
    switch (event.kind) {
    case DISCORD_EVENT_READY:
        g_client.ready = true;
        g_message("[Discord] READY event received. Connection established.");
        discord_send("SUBSCRIBE", json_pack("{s:s}", "evt", "ACTIVITY_JOIN"));
        discord_send("SUBSCRIBE", json_pack("{s:s}", "evt", "ACTIVITY_JOIN_REQUEST"));
        if (g_client.on_ready != nullptr)
            g_client.on_ready();
        break;
    case DISCORD_EVENT_JOIN:
        g_message("[Discord] ACTIVITY_JOIN received");
        if (event.has_secret)
            dispatch_join(event.secret);
        break;
    case DISCORD_EVENT_JOIN_REQUEST:
        g_message("[Discord] ACTIVITY_JOIN_REQUEST from %s — auto-approving",
                  !event.user_name.empty() ? event.user_name.c_str() : event.user_id.c_str());
        if (event.has_user_id)
            discord_send("SEND_ACTIVITY_JOIN_INVITE", json_pack("{s:s}", "user_id", event.user_id.c_str()));
        break;
    }
}

gboolean on_socket(gint fd, GIOCondition condition, gpointer)
{
    if (condition & (G_IO_ERR | G_IO_HUP | G_IO_NVAL)) {
        g_warning("[Discord] Socket closed by Discord client.");
        g_client.watch_id = 0; // this source ends with this call
        drop_connection();
        return G_SOURCE_REMOVE;
    }
    char chunk[READ_CHUNK];
    ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return G_SOURCE_CONTINUE;
    if (n <= 0) {
        g_warning("[Discord] EOF on socket.");
        g_client.watch_id = 0;
        drop_connection();
        return G_SOURCE_REMOVE;
    }
    std::vector<DiscordEvent> events;
    DiscordReceive result = discord_receive(g_client.received, std::string_view(chunk, static_cast<size_t>(n)), events);
    // Events before a broken frame are still answered; nothing after it is trusted.
    for (const DiscordEvent &event : events) {
        handle_event(event);
        if (g_client.socket != fd)
            return G_SOURCE_REMOVE; // a send failed and dropped this connection
    }
    if (result != DISCORD_RECEIVE_OK) {
        g_warning("[Discord] Frame too long; dropping the connection.");
        g_client.watch_id = 0;
        drop_connection();
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

// A connected socket at path whose peer runs as this user, or -1.
int connect_socket(const std::string &path)
{
    if (path.size() > SOCKET_PATH_MAX)
        return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.data(), path.size());
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    // Shared folders such as /tmp are on the list: a socket there may belong to anyone,
    // and whoever answers on it would see what the user plays and could send joins into
    // the page.
    ucred peer{};
    socklen_t len = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != getuid()) {
        g_warning("[Discord] Ignoring %s: it belongs to another user.", path.c_str());
        close(fd);
        return -1;
    }
    return fd;
}

void discord_connect()
{
    remove_source(g_client.reconnect_id);
    std::vector<std::string> dirs = discord_candidate_dirs(g_get_user_runtime_dir(), g_getenv("TMPDIR"),
                                                           g_getenv("TMP"), g_getenv("TEMP"));
    for (const std::string &dir : dirs) {
        if (!g_file_test(dir.c_str(), G_FILE_TEST_IS_DIR))
            continue;
        for (int i = 0; i < DISCORD_SOCKET_INDEXES; i++) {
            char *path = g_strdup_printf("%s/discord-ipc-%d", dir.c_str(), i);
            int fd = connect_socket(path);
            if (fd < 0) {
                g_free(path);
                continue;
            }
            g_message("[Discord] Connected to socket: %s", path);
            g_free(path);
            signal(SIGPIPE, SIG_IGN);
            g_client.socket = fd;
            g_client.received.clear();
            g_client.output.clear();
            g_client.watch_id = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_ERR | G_IO_HUP),
                                              on_socket, nullptr);
            g_message("[Discord] Sending handshake...");
            send_frame(DISCORD_OP_HANDSHAKE, discord_handshake_payload(TUNORA_DISCORD_APP_ID));
            return;
        }
    }
    g_warning("[Discord] Could not connect to Discord socket. Retrying in %d seconds...",
              static_cast<int>(DISCORD_RECONNECT_MS / 1000));
    schedule_reconnect();
}
} // namespace

void discord_attach(webview_t w, void (*on_ready)())
{
    g_client.view = w;
    g_client.on_ready = on_ready;
    discord_connect();
}

void discord_shutdown()
{
    remove_source(g_client.reconnect_id);
    remove_source(g_client.watch_id);
    remove_source(g_client.write_watch_id);
    if (g_client.ready && g_client.socket >= 0) {
        // Clears the status shown in Discord: an activity command without an activity.
        discord_send("SET_ACTIVITY", json_pack("{s:I}", "pid", static_cast<json_int_t>(getpid())));
        remove_source(g_client.write_watch_id);
        // The program is ending: give the socket a short while to take the rest.
        gint64 deadline = g_get_monotonic_time() + SHUTDOWN_FLUSH_MS * 1000;
        while (g_client.socket >= 0 && !g_client.output.empty()) {
            int left = static_cast<int>((deadline - g_get_monotonic_time()) / 1000);
            pollfd p{g_client.socket, POLLOUT, 0};
            if (left <= 0 || poll(&p, 1, left) <= 0 || !flush_output())
                break;
            remove_source(g_client.write_watch_id);
        }
        remove_source(g_client.reconnect_id); // a failed last send asked for one
    }
    if (g_client.socket >= 0)
        close(g_client.socket);
    g_client.socket = -1;
    g_client.received = std::string();
    g_client.output = std::string();
    g_client.ready = false;
    g_client.view = nullptr;
    g_client.on_ready = nullptr;
}
