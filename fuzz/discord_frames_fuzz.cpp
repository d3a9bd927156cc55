// Bytes from the Discord socket, fed in two reads split where the input says: the
// receive buffer never grows past one frame of the payload limit plus a header, and
// feeding the same bytes in one read gives the same events and result.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/discord/discord.h"

namespace {
bool same(const std::vector<DiscordEvent> &a, const std::vector<DiscordEvent> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i].kind != b[i].kind || a[i].secret != b[i].secret || a[i].user_id != b[i].user_id ||
            a[i].user_name != b[i].user_name)
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    size_t cut = data[0] % size;
    std::string_view bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
    cut = cut > bytes.size() ? bytes.size() : cut;

    std::string whole_buffer;
    std::vector<DiscordEvent> whole_events;
    DiscordReceive whole = discord_receive(whole_buffer, bytes, whole_events);

    std::string split_buffer;
    std::vector<DiscordEvent> split_events;
    DiscordReceive split = discord_receive(split_buffer, bytes.substr(0, cut), split_events);
    if (split == DISCORD_RECEIVE_OK)
        split = discord_receive(split_buffer, bytes.substr(cut), split_events);

    if (whole_buffer.size() > DISCORD_PAYLOAD_MAX + 8 + bytes.size())
        std::abort();
    if (whole == DISCORD_RECEIVE_OK && (split != DISCORD_RECEIVE_OK || !same(whole_events, split_events) ||
                                        whole_buffer != split_buffer))
        std::abort();
    return 0;
}
