// artwork: the cover cache, its loader threads and half-block drawing.
//
// The cache is one zeroed allocation of 512 slots keyed by the rewritten URL (FNV-1a hash
// plus the key itself). A drawing miss claims a slot (a free one, else the least recently
// used ready or failed one — queued and loading slots are never evicted), marks it queued
// and pushes its number on a 256-entry request stack; loaders serve the newest request
// first. A loader decides under the mutex (pop, mark loading, copy the key), downloads
// and decodes without it, and stores the result under it again. The UI thread holds the
// mutex only for a lookup and a 6,912-byte thumbnail copy; it draws without it.
#include "tui/artwork/artwork.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "common/owned.h"
#include "common/str.h"
#include "tui/artwork/artwork_internal.h"
#include "tui/net/http.h"
#include "tui/term/screen.h"
#include "tui/term/text.h"
#include "common/wake.h"

namespace {

struct ArtworkSlot {
    char key[ARTWORK_URL_SIZE];             // rewritten URL, NUL-terminated
    uint32_t hash;                          // FNV-1a of key
    int state;                              // ArtworkState
    uint64_t stamp;                         // use counter value of the last hit or insertion
    uint32_t average;                       // 0xRRGGBB, when ready
    uint8_t thumb[ARTWORK_THUMB_BYTES];     // 48 x 48 RGB, when ready
};

// The slot table has a mapping of its own: its pages read as zero until written and become
// resident only as slots are claimed (a block from the heap could be reused memory that
// calloc clears whole).
void unmap_table(ArtworkSlot *table)
{
    munmap(table, sizeof(ArtworkSlot) * ARTWORK_SLOT_COUNT);
}

// A cover decoded at the pixel size of the cells it is shown in, for terminals that show
// pictures. The download is kept, so another size (after a resize) is decoded again
// without fetching it again.
struct ArtworkPicture {
    std::string key;                        // rewritten URL; "" for a free entry
    int width = 0;                          // pixels wanted
    int height = 0;
    int state = ARTWORK_FREE;               // ArtworkState
    uint64_t stamp = 0;                     // use counter value of the last lookup
    std::shared_ptr<const std::string> download;  // the encoded image, once fetched
    std::shared_ptr<const PictureImage> image;    // when ready
};

struct ArtworkCache {
    std::mutex mu;                          // protects every field marked "guarded by mu"
    std::condition_variable requests;       // loaders wait here for a request or the stop
    OwnedPtr<ArtworkSlot, unmap_table> slots; // guarded by mu; mapped and unmapped by the UI
                                            // thread only while no loader runs
    int stack[ARTWORK_STACK_SIZE];          // guarded by mu: queued slot numbers, newest last
    int stack_count = 0;                    // guarded by mu
    int used = 0;                           // guarded by mu: slots at and above this index
                                            // were never claimed, so never read or written:
                                            // their pages stay out of memory until needed
    uint64_t counter = 0;                   // guarded by mu: last use stamp handed out
    bool stop = false;                      // guarded by mu
    bool image_ready = false;               // guarded by mu
    ArtworkPicture pictures[ARTWORK_PICTURE_COUNT]; // guarded by mu
    std::vector<int> picture_requests;      // guarded by mu: queued picture entries,
                                            // newest last
    uint32_t picture_ids = 0;               // guarded by mu: last picture id handed out
    std::vector<std::thread> loaders;       // UI thread only
};

ArtworkCache g_cache;
char g_origin[256];                                  // UI thread only
ArtworkHosts g_hosts = artwork_default_hosts();     // UI thread only

// The slot holding key, or -1. Counts as use when touch is set. Needs mu.
int find_slot(const char *key, uint32_t hash, bool touch)
{
    ArtworkSlot *slots = g_cache.slots.get();
    for (int i = 0; i < g_cache.used; i++) {
        ArtworkSlot &slot = slots[i];
        if (slot.state != ARTWORK_FREE && slot.hash == hash && std::strcmp(slot.key, key) == 0) {
            if (touch)
                slot.stamp = ++g_cache.counter;
            return i;
        }
    }
    return -1;
}

// Takes a slot for key: the first free one, else the least recently used ready or failed
// one; -1 when every slot is queued or loading. The slot becomes queued. Needs mu.
int claim_slot(const char *key, uint32_t hash)
{
    ArtworkSlot *slots = g_cache.slots.get();
    int free_slot = -1;
    int oldest = -1;
    for (int i = 0; i < g_cache.used && free_slot < 0; i++) {
        const ArtworkSlot &slot = slots[i];
        if (slot.state == ARTWORK_FREE)
            free_slot = i;
        else if ((slot.state == ARTWORK_READY || slot.state == ARTWORK_FAILED) &&
                 (oldest < 0 || slot.stamp < slots[oldest].stamp))
            oldest = i;
    }
    if (free_slot < 0 && g_cache.used < ARTWORK_SLOT_COUNT)
        free_slot = g_cache.used++;
    int chosen = free_slot >= 0 ? free_slot : oldest;
    if (chosen < 0)
        return -1;
    ArtworkSlot &slot = slots[chosen];
    str_copy(slot.key, key);
    slot.hash = hash;
    slot.state = ARTWORK_QUEUED;
    slot.stamp = ++g_cache.counter;
    return chosen;
}

// Pushes a queued slot; a full stack drops its oldest request and frees that slot. Needs mu.
void push_request(int slot)
{
    if (g_cache.stack_count == ARTWORK_STACK_SIZE) {
        int dropped = g_cache.stack[0];
        std::memmove(g_cache.stack, g_cache.stack + 1, sizeof(int) * (ARTWORK_STACK_SIZE - 1));
        g_cache.stack_count--;
        if (g_cache.slots.get()[dropped].state == ARTWORK_QUEUED)
            g_cache.slots.get()[dropped].state = ARTWORK_FREE;
    }
    g_cache.stack[g_cache.stack_count++] = slot;
}

// Lookup of a key; with request set, a miss claims a slot and queues it (*queued tells).
// Returns the slot or -1. Needs mu.
int lookup(const char *key, bool request, bool *queued)
{
    uint32_t hash = artwork_hash(key);
    int slot = find_slot(key, hash, true);
    if (slot >= 0 || !request)
        return slot;
    slot = claim_slot(key, hash);
    if (slot < 0)
        return -1;
    push_request(slot);
    *queued = true;
    return slot;
}

// True for an http:// or https:// URL (any letter case).
bool web_url(const char *url)
{
    return strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0;
}

// Downloads and reduces one cover; false on any failure. Cover URLs come from service
// answers: only web URLs are fetched, so that one cannot make the client read local
// files or devices (file:///dev/stdin would block a loader on the terminal's input).
bool fetch_cover(const char *url, uint8_t thumb[ARTWORK_THUMB_BYTES], uint32_t *average)
{
    if (!web_url(url))
        return false;
    HttpBody body;
    char error[160];
    if (!http_fetch_image(url, ARTWORK_FETCH_LIMIT, body, error, sizeof error))
        return false;
    if (body.status < 200 || body.status > 299)
        return false;
    return artwork_decode(reinterpret_cast<const uint8_t *>(body.data.get()), body.length,
                          thumb, average);
}

// Downloads one encoded image (web URLs only, as fetch_cover); null on any failure.
std::shared_ptr<const std::string> fetch_encoded(const std::string &url)
{
    if (!web_url(url.c_str()))
        return nullptr;
    HttpBody body;
    char error[160];
    if (!http_fetch_image(url.c_str(), ARTWORK_FETCH_LIMIT, body, error, sizeof error) ||
        body.status < 200 || body.status > 299 || body.length == 0)
        return nullptr;
    return std::make_shared<const std::string>(body.data.get(), body.length);
}

// Serves the newest picture request: download unless kept, decode at the wanted size.
// Called with the lock held; unlocks around the work.
void load_picture(std::unique_lock<std::mutex> &lock)
{
    int index = g_cache.picture_requests.back();
    g_cache.picture_requests.pop_back();
    ArtworkPicture &entry = g_cache.pictures[index];
    if (entry.state != ARTWORK_QUEUED)
        return;
    entry.state = ARTWORK_LOADING;
    std::string key = entry.key;
    int width = entry.width;
    int height = entry.height;
    std::shared_ptr<const std::string> download = entry.download;
    lock.unlock();

    if (download == nullptr)
        download = fetch_encoded(key);
    auto image = std::make_shared<PictureImage>();
    bool ok = download != nullptr &&
              artwork_decode_picture(reinterpret_cast<const uint8_t *>(download->data()),
                                     download->size(), width, height, image.get());

    lock.lock();
    // The entry is the loader's while it is loading: nobody else reclaims it.
    entry.download = download;
    if (ok) {
        image->id = ++g_cache.picture_ids;
        entry.image = std::move(image);
        entry.state = ARTWORK_READY;
    } else {
        entry.image.reset();
        entry.state = ARTWORK_FAILED;
    }
    g_cache.image_ready = true;
    lock.unlock();
    wake_signal();
    lock.lock();
}

// One loader thread: pictures first (they are what is in front of the user), then the
// newest thumbnail request, until the stop flag is set.
void loader_main()
{
    char key[ARTWORK_URL_SIZE];
    uint8_t thumb[ARTWORK_THUMB_BYTES];
    std::unique_lock lock(g_cache.mu);
    while (!g_cache.stop) {
        if (!g_cache.picture_requests.empty()) {
            load_picture(lock);
            continue;
        }
        if (g_cache.stack_count == 0) {
            g_cache.requests.wait(lock);
            continue;
        }
        int index = g_cache.stack[--g_cache.stack_count];
        ArtworkSlot &slot = g_cache.slots.get()[index];
        if (slot.state != ARTWORK_QUEUED)
            continue;
        slot.state = ARTWORK_LOADING;
        std::memcpy(key, slot.key, sizeof key);
        lock.unlock();

        uint32_t average = 0;
        bool ok = fetch_cover(key, thumb, &average);

        lock.lock();
        if (ok) {
            std::memcpy(slot.thumb, thumb, sizeof thumb);
            slot.average = average;
            slot.state = ARTWORK_READY;
        } else {
            slot.state = ARTWORK_FAILED;
        }
        g_cache.image_ready = true;
        lock.unlock();
        wake_signal();
        lock.lock();
    }
}

// The picture of key at width x height pixels when it is ready; otherwise it is asked for
// (*queued tells) and null comes back. Needs mu.
std::shared_ptr<const PictureImage> picture_lookup(const std::string &key, int width, int height,
                                                   bool *queued)
{
    ArtworkPicture *same_key = nullptr;
    ArtworkPicture *victim = nullptr;
    for (ArtworkPicture &entry : g_cache.pictures) {
        if (entry.state != ARTWORK_FREE && entry.key == key) {
            entry.stamp = ++g_cache.counter;
            if (entry.width == width && entry.height == height)
                return entry.state == ARTWORK_READY ? entry.image : nullptr;
            if (same_key == nullptr && entry.state != ARTWORK_LOADING &&
                entry.state != ARTWORK_QUEUED)
                same_key = &entry;
            continue;
        }
        if (entry.state == ARTWORK_LOADING || entry.state == ARTWORK_QUEUED)
            continue;
        if (victim == nullptr || entry.state == ARTWORK_FREE ||
            (victim->state != ARTWORK_FREE && entry.stamp < victim->stamp))
            victim = &entry;
    }
    // Another size of a cover already here is decoded again from its download.
    ArtworkPicture *entry = same_key != nullptr ? same_key : victim;
    if (entry == nullptr)
        return nullptr;
    if (entry != same_key) {
        entry->key = key;
        entry->download.reset();
    }
    entry->width = width;
    entry->height = height;
    entry->image.reset();
    entry->state = ARTWORK_QUEUED;
    entry->stamp = ++g_cache.counter;
    g_cache.picture_requests.push_back(static_cast<int>(entry - g_cache.pictures));
    *queued = true;
    return nullptr;
}

// The placeholder: filled rectangle and the centred text.
void draw_placeholder(int x, int y, int columns, int rows, uint32_t foreground,
                      uint32_t background, const char *text)
{
    screen_fill(x, y, columns, rows, foreground, background, 0);
    if (text == nullptr || text[0] == '\0')
        return;
    int width = text_width(text);
    int column = width < columns ? x + (columns - width) / 2 : x;
    screen_put_text(column, y + (rows - 1) / 2, columns, text, foreground, background, 0);
}

} // namespace

// Maps the slot table and starts the loaders.
bool artwork_init()
{
    if (g_cache.slots)
        return true;
    void *mapped = mmap(nullptr, sizeof(ArtworkSlot) * ARTWORK_SLOT_COUNT, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return false;
    auto *table = static_cast<ArtworkSlot *>(mapped);
    {
        std::lock_guard lock(g_cache.mu);
        g_cache.slots.reset(table);
        g_cache.stack_count = 0;
        g_cache.used = 0;
        g_cache.counter = 0;
        g_cache.stop = false;
        g_cache.image_ready = false;
    }
    for (int i = 0; i < ARTWORK_LOADER_COUNT; i++) {
        try {
            g_cache.loaders.emplace_back(loader_main);
        } catch (const std::system_error &) {
            // A loader that cannot be started is skipped; the others serve every request.
        }
    }
    return true;
}

// Stop flag, wake-up, join (a loader in a download finishes it), then unmap the table.
void artwork_stop()
{
    {
        std::lock_guard lock(g_cache.mu);
        g_cache.stop = true;
    }
    g_cache.requests.notify_all();
    for (std::thread &loader : g_cache.loaders)
        loader.join();
    g_cache.loaders.clear();
    std::lock_guard lock(g_cache.mu);
    g_cache.slots.reset();
    g_cache.stack_count = 0;
    g_cache.used = 0;
    g_cache.image_ready = false;
    for (ArtworkPicture &entry : g_cache.pictures)
        entry = ArtworkPicture{};
    g_cache.picture_requests.clear();
}

// Server origin for root-relative image paths.
void artwork_set_origin(const char *origin)
{
    str_copy(g_origin, origin != nullptr ? origin : "");
}

// Hosts that select the small-variant rules.
void artwork_set_hosts(const ArtworkHosts &hosts)
{
    g_hosts = hosts;
}

// The fetched and cached form of a cover URL.
void artwork_url_small(const char *url, char *out, size_t size)
{
    std::string key = artwork_rewrite(url, g_origin, g_hosts);
    str_copy(out, size, key);
}

// Cover or placeholder into a cell rectangle; a miss requests the image.
void artwork_draw(const char *url, int x, int y, int columns, int rows,
                  uint32_t placeholder_foreground, uint32_t placeholder_background,
                  const char *placeholder_text, bool round, uint32_t round_background)
{
    if (columns <= 0 || rows <= 0)
        return;
    char key[ARTWORK_URL_SIZE];
    artwork_url_small(url, key, sizeof key);
    uint8_t thumb[ARTWORK_THUMB_BYTES];
    bool ready = false;
    bool queued = false;
    if (key[0] != '\0') {
        std::lock_guard lock(g_cache.mu);
        if (g_cache.slots) {
            int slot = lookup(key, true, &queued);
            if (slot >= 0 && g_cache.slots.get()[slot].state == ARTWORK_READY) {
                std::memcpy(thumb, g_cache.slots.get()[slot].thumb, sizeof thumb);
                ready = true;
            }
        }
    }
    if (queued)
        g_cache.requests.notify_one();
    if (!ready) {
        draw_placeholder(x, y, columns, rows, placeholder_foreground, placeholder_background,
                         placeholder_text);
        return;
    }
    for (int row = 0; row < rows; row++) {
        for (int column = 0; column < columns; column++) {
            uint32_t upper = artwork_pixel_colour(thumb, columns, rows, column, 2 * row, round,
                                                  round_background);
            uint32_t lower = artwork_pixel_colour(thumb, columns, rows, column, 2 * row + 1,
                                                  round, round_background);
            screen_put_halfblock(x + column, y + row, upper, lower);
        }
    }
}

// Half-blocks as artwork_draw, then the picture over them where the terminal shows
// pictures and it is ready.
void artwork_draw_large(const char *url, int x, int y, int columns, int rows,
                        uint32_t placeholder_foreground, uint32_t placeholder_background,
                        const char *placeholder_text, bool round, uint32_t round_background)
{
    artwork_draw(url, x, y, columns, rows, placeholder_foreground, placeholder_background,
                 placeholder_text, round, round_background);
    int cell_width = 0;
    int cell_height = 0;
    if (round || columns <= 0 || rows <= 0 ||
        screen_pictures(&cell_width, &cell_height) == PICTURE_NONE)
        return;
    int width = columns * cell_width;
    int height = rows * cell_height;
    if (width > ARTWORK_PICTURE_MAX_SIDE || height > ARTWORK_PICTURE_MAX_SIDE)
        return;
    char key[ARTWORK_URL_SIZE];
    artwork_url_small(url, key, sizeof key);
    if (key[0] == '\0')
        return;
    std::shared_ptr<const PictureImage> image;
    bool queued = false;
    {
        std::lock_guard lock(g_cache.mu);
        if (!g_cache.slots || g_cache.loaders.empty())
            return;
        image = picture_lookup(key, width, height, &queued);
    }
    if (queued)
        g_cache.requests.notify_one();
    if (image != nullptr)
        screen_put_picture(std::move(image), x, y, columns, rows);
}

// Average colour of a ready image; a lookup that counts as use but requests nothing.
std::optional<uint32_t> artwork_average_colour(const char *url)
{
    char key[ARTWORK_URL_SIZE];
    artwork_url_small(url, key, sizeof key);
    if (key[0] == '\0')
        return std::nullopt;
    std::lock_guard lock(g_cache.mu);
    if (!g_cache.slots)
        return std::nullopt;
    bool queued = false;
    int slot = lookup(key, false, &queued);
    if (slot < 0 || g_cache.slots.get()[slot].state != ARTWORK_READY)
        return std::nullopt;
    return g_cache.slots.get()[slot].average;
}

// Takes and clears the image-ready flag.
bool artwork_take_ready()
{
    std::lock_guard lock(g_cache.mu);
    bool ready = g_cache.image_ready;
    g_cache.image_ready = false;
    return ready;
}

// Bytes of the slot table.
size_t artwork_cache_bytes()
{
    return sizeof(ArtworkSlot) * ARTWORK_SLOT_COUNT;
}

size_t artwork_cache_resident_bytes()
{
    std::lock_guard lock(g_cache.mu);
    if (!g_cache.slots)
        return 0;
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t pages = (artwork_cache_bytes() + page - 1) / page;
    std::vector<unsigned char> present(pages);
    if (mincore(g_cache.slots.get(), pages * page, present.data()) != 0)
        return 0;
    size_t resident = 0;
    for (unsigned char flags : present)
        resident += (flags & 1) != 0 ? page : 0;
    return resident;
}

// Test seam: a ready thumbnail through the real claim and eviction, without a download.
bool artwork_insert_ready(const char *url, const uint8_t thumb[ARTWORK_THUMB_BYTES],
                          uint32_t average)
{
    char key[ARTWORK_URL_SIZE];
    artwork_url_small(url, key, sizeof key);
    if (key[0] == '\0')
        return false;
    std::lock_guard lock(g_cache.mu);
    if (!g_cache.slots)
        return false;
    uint32_t hash = artwork_hash(key);
    int index = find_slot(key, hash, true);
    if (index >= 0) {
        // A queued slot is still on the request stack and a loading one belongs to a
        // loader: overwriting either would leave a stale stack entry or a lost result.
        int state = g_cache.slots.get()[index].state;
        if (state == ARTWORK_QUEUED || state == ARTWORK_LOADING)
            return false;
    } else {
        index = claim_slot(key, hash);
        if (index < 0)
            return false;
    }
    ArtworkSlot &slot = g_cache.slots.get()[index];
    std::memcpy(slot.thumb, thumb, ARTWORK_THUMB_BYTES);
    slot.average = average;
    slot.state = ARTWORK_READY;
    return true;
}

// Test seam: state of the slot holding url.
ArtworkState artwork_state(const char *url)
{
    char key[ARTWORK_URL_SIZE];
    artwork_url_small(url, key, sizeof key);
    std::lock_guard lock(g_cache.mu);
    if (key[0] == '\0' || !g_cache.slots)
        return ARTWORK_FREE;
    int index = find_slot(key, artwork_hash(key), false);
    return index < 0 ? ARTWORK_FREE : static_cast<ArtworkState>(g_cache.slots.get()[index].state);
}

// The ready thumbnail of url, copied under the lock and written after it.
bool artwork_save_png(const char *url, const char *path)
{
    char key[ARTWORK_URL_SIZE];
    artwork_url_small(url, key, sizeof key);
    if (key[0] == '\0' || path == nullptr || path[0] == '\0')
        return false;
    uint8_t thumb[ARTWORK_THUMB_BYTES];
    {
        std::lock_guard lock(g_cache.mu);
        if (!g_cache.slots)
            return false;
        bool queued = false;
        int slot = lookup(key, false, &queued);
        if (slot < 0 || g_cache.slots.get()[slot].state != ARTWORK_READY)
            return false;
        std::memcpy(thumb, g_cache.slots.get()[slot].thumb, sizeof thumb);
    }
    char temporary[4096];
    if (!str_format(temporary, sizeof temporary, "%s.tmp", path))
        return false;
    FILE *file = std::fopen(temporary, "wbe");
    if (file == nullptr)
        return false;
    bool written = artwork_write_png(file, thumb, ARTWORK_THUMB_SIDE);
    written = std::fclose(file) == 0 && written;
    if (!written || std::rename(temporary, path) != 0) {
        std::remove(temporary);
        return false;
    }
    return true;
}
