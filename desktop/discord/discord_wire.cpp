// discord wire: frames, payloads and events as pure functions over bytes and JSON.
#include "desktop/discord/discord.h"

#include <cstdlib>
#include <cstring>

namespace {
// A JSON value dumped compactly; "" when it cannot be.
std::string dump_compact(json_t *value)
{
    std::string out;
    // JSON_ENCODE_ANY also lets a bare value such as a string or number be dumped. The text comes
    // from malloc and is released below; free accepts the null of a failed dump.
    char *text = json_dumps(value, JSON_COMPACT | JSON_ENCODE_ANY);
    if (text != nullptr)
        out = text;
    free(text);
    return out;
}

// Shifting instead of copying memory keeps the byte order the same on any host: 300 (0x12c) is
// written as 2c 01 00 00.
void put_u32le(std::string &out, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

uint32_t get_u32le(const char *p)
{
    uint32_t v = 0;
    // Starts at the last byte, the highest one, and shifts it up as lower ones join. The cast
    // matters where char is signed: a byte such as 0x80 would otherwise extend its sign over the
    // upper bits.
    for (int i = 3; i >= 0; i--)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}
} // namespace

std::string discord_frame(uint32_t opcode, std::string_view payload)
{
    std::string out;
    out.reserve(DISCORD_HEADER_SIZE + payload.size());
    put_u32le(out, opcode);
    // The length counts the payload alone, without the 8 header bytes; discord_receive adds them
    // back when it steps over a frame.
    put_u32le(out, static_cast<uint32_t>(payload.size()));
    out.append(payload);
    return out;
}

namespace {
// The event a payload asks for; false when it asks for none.
bool event_parse(json_t *payload, DiscordEvent &event)
{
    // Jansson's getters return null for a missing key, a wrong type or a null object, so lookups
    // can be chained and tested once at the end.
    const char *cmd = json_string_value(json_object_get(payload, "cmd"));
    const char *evt = json_string_value(json_object_get(payload, "evt"));
    json_t *data = json_object_get(payload, "data");
    if (cmd == nullptr || strcmp(cmd, "DISPATCH") != 0 || evt == nullptr || data == nullptr)
        return false;
    event = DiscordEvent{};
    if (strcmp(evt, "READY") == 0) {
        event.kind = DISCORD_EVENT_READY;
        return true;
    }
    if (strcmp(evt, "ACTIVITY_JOIN") == 0) {
        event.kind = DISCORD_EVENT_JOIN;
        const char *secret = json_string_value(json_object_get(data, "secret"));
        // The flag tells an absent secret from an empty one, which the string alone could not.
        event.has_secret = secret != nullptr;
        event.secret = secret != nullptr ? secret : "";
        return true;
    }
    if (strcmp(evt, "ACTIVITY_JOIN_REQUEST") == 0) {
        event.kind = DISCORD_EVENT_JOIN_REQUEST;
        json_t *user = json_object_get(data, "user");
        const char *id = json_string_value(json_object_get(user, "id"));
        const char *name = json_string_value(json_object_get(user, "username"));
        event.has_user_id = id != nullptr;
        event.user_id = id != nullptr ? id : "";
        event.user_name = name != nullptr ? name : "";
        return true;
    }
    return false;
}
} // namespace

DiscordReceive discord_receive(std::string &buffer, std::string_view bytes, std::vector<DiscordEvent> &events)
{
    buffer.append(bytes);
    size_t at = 0;
    DiscordReceive result = DISCORD_RECEIVE_OK;
    // at never passes the end of the buffer, so this unsigned subtraction cannot wrap. Each round
    // needs a whole header before it reads one.
    while (buffer.size() - at >= DISCORD_HEADER_SIZE) {
        uint32_t opcode = get_u32le(buffer.data() + at);
        uint32_t length = get_u32le(buffer.data() + at + 4);
        // Checked as soon as the header is there, before waiting for the payload; otherwise the
        // buffer would grow towards whatever length the peer declared, up to 4 GiB.
        if (length > DISCORD_PAYLOAD_MAX) {
            result = DISCORD_RECEIVE_TOO_LONG;
            break;
        }
        // With a declared length of 20, 28 bytes must be present. With fewer, the header stays in
        // the buffer and is read again on the next call.
        if (buffer.size() - at < DISCORD_HEADER_SIZE + length)
            break;
        if (opcode == DISCORD_OP_FRAME) {
            json_error_t error;
            // The payload has no terminating zero, so its length is passed. Unparsable bytes give
            // null, which json_is_object rejects and json_decref ignores.
            json_t *payload = json_loadb(buffer.data() + at + DISCORD_HEADER_SIZE, length, 0, &error);
            // A well-framed payload that is not a JSON object asks for nothing: it is
            // skipped, and the frames after it are read as usual.
            DiscordEvent event;
            if (json_is_object(payload) && event_parse(payload, event))
                events.push_back(std::move(event));
            json_decref(payload);
        }
        at += DISCORD_HEADER_SIZE + length;
    }
    // Parsed frames are cut off once here rather than one by one in the loop, so the remaining
    // bytes move only once per call.
    if (result != DISCORD_RECEIVE_OK)
        buffer.clear();
    else
        buffer.erase(0, at);
    return result;
}

std::string discord_handshake_payload(std::string_view app_id)
{
    json_t *obj = json_object();
    json_object_set_new(obj, "v", json_integer(1));
    json_object_set_new(obj, "client_id", json_stringn(app_id.data(), app_id.size()));
    std::string out = dump_compact(obj);
    json_decref(obj);
    return out;
}

std::string discord_command_payload(std::string_view name, json_t *args, std::string_view nonce)
{
    json_t *obj = json_object();
    json_object_set_new(obj, "cmd", json_stringn(name.data(), name.size()));
    // json_object_set takes its own reference, unlike the _set_new calls around it, so releasing
    // obj leaves the caller's args alive.
    json_object_set(obj, "args", args != nullptr ? args : json_null());
    json_object_set_new(obj, "nonce", json_stringn(nonce.data(), nonce.size()));
    std::string out = dump_compact(obj);
    json_decref(obj);
    return out;
}

std::string discord_loggable(std::string_view payload)
{
    json_error_t error;
    json_t *command = json_loadb(payload.data(), payload.size(), 0, &error);
    // A payload that does not parse, or lacks any of these levels, ends up as null here and is
    // returned unchanged.
    json_t *secrets = json_object_get(json_object_get(json_object_get(command, "args"), "activity"), "secrets");
    if (!json_is_object(secrets)) {
        json_decref(command);
        return std::string(payload);
    }
    const char *key;
    json_t *value;
    json_object_foreach(secrets, key, value)
        json_object_set_new(secrets, key, json_string("(hidden)"));
    // The values were replaced in a separately parsed tree, so the payload that gets sent keeps
    // the real ones.
    std::string out = dump_compact(command);
    json_decref(command);
    return out;
}

std::vector<std::string> discord_candidate_dirs(const char *runtime_dir, const char *tmpdir, const char *tmp,
                                                const char *temp)
{
    static const char *const APP_FOLDERS[] = {
        "app/com.discordapp.Discord", "app/com.discordapp.DiscordCanary", "app/com.discordapp.DiscordPTB",
        "app/dev.vencord.Vesktop",    "app/xyz.armcord.ArmCord",          "snap.discord",
        "snap.discord-canary",
    };
    std::vector<std::string> dirs;
    if (runtime_dir != nullptr && runtime_dir[0] != '\0') {
        dirs.push_back(runtime_dir);
        for (const char *sub : APP_FOLDERS)
            dirs.push_back(std::string(runtime_dir) + "/" + sub);
    }
    for (const char *env : {tmpdir, tmp, temp})
        if (env != nullptr && env[0] != '\0')
            dirs.push_back(env);
    // Added without a condition and last, so the list is never empty even when all four arguments
    // are null.
    dirs.push_back("/tmp");
    return dirs;
}
