// discord: the client of the Discord desktop program's local IPC socket.
//
// The wire is a stream of frames, each an 8-byte header (opcode and payload length, both
// 32-bit little-endian) followed by a compact JSON payload. The pure half of this module
// turns payloads into frames and received bytes into events, without a socket. The other
// half runs on the GTK main loop: it searches the candidate folders for a socket,
// connects, sends the handshake, watches the socket, answers READY, ACTIVITY_JOIN and
// ACTIVITY_JOIN_REQUEST, and reconnects 15 s after the connection ends. Everything here
// belongs to the main thread.
#pragma once

#include "desktop/webview/webview.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <jansson.h>

// Frame opcodes.
constexpr uint32_t DISCORD_OP_HANDSHAKE = 0;
constexpr uint32_t DISCORD_OP_FRAME = 1;
// Size of a frame header.
constexpr size_t DISCORD_HEADER_SIZE = 8;
// Largest payload accepted from the peer; a longer declared length breaks the stream.
constexpr uint32_t DISCORD_PAYLOAD_MAX = 1024 * 1024;
// Delay before a new connection attempt.
constexpr unsigned DISCORD_RECONNECT_MS = 15000;
// Socket names tried in each candidate folder: discord-ipc-0 to discord-ipc-9.
constexpr int DISCORD_SOCKET_INDEXES = 10;

// What a frame from the peer asks of the client.
enum DiscordEventKind {
    DISCORD_EVENT_READY,        // the peer accepted the handshake
    DISCORD_EVENT_JOIN,         // a friend joins the user's party
    DISCORD_EVENT_JOIN_REQUEST, // a friend asks to join
};

struct DiscordEvent {
    DiscordEventKind kind = DISCORD_EVENT_READY;
    bool has_secret = false;    // JOIN: data carries a text "secret"
    std::string secret;
    bool has_user_id = false;   // JOIN_REQUEST: data.user carries a text "id"
    std::string user_id;
    std::string user_name;      // JOIN_REQUEST: data.user.username, "" when absent
};

// Result of feeding received bytes to the stream.
enum DiscordReceive {
    DISCORD_RECEIVE_OK,       // every complete frame was taken; a partial one waits
    DISCORD_RECEIVE_TOO_LONG, // a header declared more than DISCORD_PAYLOAD_MAX bytes
};

// One frame: the header for opcode and payload, then the payload.
std::string discord_frame(uint32_t opcode, std::string_view payload);
// Appends bytes to buffer (the bytes not yet parsed) and takes every complete frame from
// its front, appending what they ask for to events. Frames of other opcodes than 1, and
// payloads that are not a JSON object or ask for nothing, are skipped (their length is
// known, so the next frame still starts in the right place). On an error (a declared
// length over the bound) the stream cannot be trusted
// any more: the caller drops the connection and the buffer. The buffer never holds more
// than one frame of at most DISCORD_PAYLOAD_MAX bytes plus the latest bytes.
DiscordReceive discord_receive(std::string &buffer, std::string_view bytes, std::vector<DiscordEvent> &events);

// Handshake payload for the application id: {"v":1,"client_id":id}.
std::string discord_handshake_payload(std::string_view app_id);
// Command payload {"cmd":name,"args":args,"nonce":nonce}; args stays the caller's.
std::string discord_command_payload(std::string_view name, json_t *args, std::string_view nonce);

// A command payload as it may be logged: the values of args.activity.secrets hidden.
std::string discord_loggable(std::string_view payload);

// Candidate folders for the socket, in the order they are tried. Empty or absent
// environment values are skipped.
std::vector<std::string> discord_candidate_dirs(const char *runtime_dir, const char *tmpdir, const char *tmp,
                                                const char *temp);

// Keeps the web view (for join events), sets the function called on every READY, and
// makes a connection attempt at once.
void discord_attach(webview_t w, void (*on_ready)());
// True from READY until the connection ends.
bool discord_ready();
// Sends the command name with args when a socket is open; consumes args.
void discord_send(const char *name, json_t *args);
// Ends the connection and its timers; when ready, first clears the status shown in
// Discord.
void discord_shutdown();
