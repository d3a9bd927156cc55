// actions: track menu, likes and library edits (see actions.h).
#include "tui/pages/actions.h"

#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/str.h"
#include "tui/net/api.h"
#include "tui/net/endpoint.h"
#include "tui/net/json.h"
#include "tui/net/track.h"
#include "tui/pages/liked.h"
#include "tui/playback/queue.h"
#include "tui/model/account.h"
#include "tui/model/nav.h"
#include "tui/model/toast.h"
#include "tui/ui/hooks.h"
#include "tui/ui/modal.h"

namespace {

// Carries out what the user asks for a track, album or artist: menus and toggles start a service
// call, and a completion shows the outcome in a toast. What a completion needs later travels in
// the call's ApiContext, as a held track or a name. A like is applied to the held list before the
// call goes out and taken back if the service refuses it, while album and artist toggles wait for
// a library refresh. Each edit of the liked list bumps g_account.liked_revision, which is how the
// index of liked ids notices that it is out of date. Menu and prompt records live on the heap and
// are freed by the release callback handed to the modal along with them.
enum MenuCode {
    MENU_PLAY,
    MENU_PLAY_NEXT,
    MENU_QUEUE,
    MENU_ADD_TO_PLAYLIST,
    MENU_LIKE,
    MENU_ARTIST,
    MENU_ALBUM,
    MENU_RADIO,
    MENU_REMOVE,
};

// The ids of the liked tracks, for actions_is_liked: built again whenever the list may have
// changed (another account, another answer, an edit, another array or length), so that
// the lookup a drawn row makes costs a hash instead of a scan of the whole list.
struct LikedIndex {
    uint32_t generation = 0;
    uint64_t revision = 0;
    // Compared with the held list but never read through, as it owns no reference. A freed array's
    // address can be used again, so the other three fields must match too.
    const json_t *list = nullptr;
    // Length of the list, not of ids: two entries with the same id count twice here and once in
    // the set.
    size_t size = 0;
    std::unordered_set<std::string> ids;
};

LikedIndex g_liked_index; // UI thread only

// What actions_liked_prepare makes on the worker (owned by the call's context).
struct LikedDigest {
    std::unordered_set<std::string> ids;
    CollectionTotals totals{};
};

// True when the index answers for the held list as it is now.
bool liked_index_current()
{
    const json_t *liked = g_account.liked.get();
    const LikedIndex &index = g_liked_index;
    return json_is_array(liked) && index.list == liked && index.size == json_array_size(liked) &&
           index.revision == g_account.liked_revision && index.generation == g_account.generation;
}

// After one track (id) was put into (added) or taken out of the held list and the
// revision bumped: an index that was current before the edit (was_current) follows it
// instead of being built again from the whole list.
void liked_index_follow(bool was_current, const char *id, bool added)
{
    // A stale index must keep its old stamp. Updating the revision here would make it pass for
    // current, and actions_is_liked would no longer rebuild it.
    if (!was_current)
        return;
    LikedIndex &index = g_liked_index;
    if (added)
        index.ids.emplace(id);
    else
        index.ids.erase(id);
    // Only size and revision need a new stamp: the edit happened inside the same array and the
    // same account generation.
    index.size = json_array_size(g_account.liked.get());
    index.revision = g_account.liked_revision;
}

// What an open track menu needs when a row is chosen. codes[i] is the MenuCode of row i, and the
// playlist id is a copy, so it does not depend on the caller's string.
struct TrackMenu {
    JsonPtr track;
    char playlist_id[200];
    int codes[16];
};

// The "add to playlist" menu's choices: every playlist of the library, however many.
struct AddMenu {
    JsonPtr track;
    // ids and names run in parallel. Row 0 of the menu is the new playlist entry, so row i stands
    // for ids[i - 1].
    std::vector<std::string> ids;
    std::vector<std::string> names;
};

// The context of a call that needs a track back (a like, a radio seed, a new playlist's
// first track); generation says like (1) or unlike (0).
ApiContext track_context(json_t *track, uint64_t generation = 0)
{
    ApiContext context;
    context.value = json_hold(track);
    context.generation = generation;
    return context;
}

// The context of a call that needs a name back.
ApiContext name_context(const char *name)
{
    ApiContext context;
    // A std::string cannot be built from a null pointer, so a missing name becomes "".
    context.tag = name != nullptr ? name : "";
    return context;
}

// Gives a request body its own tree, so that later changes to the track object held by the lists
// do not reach it.
JsonPtr deep_copy(const json_t *value)
{
    return json_adopt(json_deep_copy(value));
}

// Removes the first track with id from the liked list; true when one was there.
bool liked_remove(const char *id)
{
    json_t *liked = g_account.liked.get();
    size_t i;
    json_t *item;
    json_array_foreach(liked, i, item) {
        if (strcmp(json_get_text(item, "id"), id) == 0) {
            // The removal drops the list's reference and shifts the later elements down, so item
            // must not be used afterwards and the loop ends here.
            json_array_remove(liked, i);
            return true;
        }
    }
    return false;
}

// Undoes a like (like) or an unlike the service refused, in the held list.
void liked_revert(bool like, json_t *track)
{
    // Borrowed from track, which the caller must keep alive: the id is still read after the list
    // has dropped its own reference.
    const char *id = json_get_text(track, "id");
    if (id[0] == '\0')
        return;
    if (!json_is_array(g_account.liked.get()))
        return;
    // Has to be read before the edit, since the edit changes the length and makes any index look
    // stale.
    bool was_current = liked_index_current();
    if (like) {
        // The track is already gone from the list, so nothing changes and the revision stays as it
        // is.
        if (!liked_remove(id))
            return;
    } else {
        // The track is already back in the list; a second insert would show it twice.
        if (actions_is_liked(id))
            return;
        // The lookup above may just have rebuilt a stale index, so the answer is taken again;
        // otherwise the fresh index would be built once more for nothing.
        was_current = liked_index_current();
        // The track returns to the top, not to its former place; the list that on_like fetches
        // next settles the order.
        json_array_insert(g_account.liked.get(), 0, track);
    }
    // The bump comes before liked_index_follow, which copies the new revision into the index.
    g_account.liked_revision++;
    liked_index_follow(was_current, id, !like);
}

void on_playlists_list(const ApiResponse &response)
{
    if (response.session_ended)
        return;
    if (json_is_array(response.answer))
        g_account.playlists = json_hold(response.answer);
    // Set after a failed call too: it says that the call has ended, not that a list is held. On
    // failure the previous playlists stay.
    g_account.playlists_loaded = true;
}

void reload_playlists()
{
    endpoint_submit(EP_PLAYLISTS, {}, JsonPtr(), on_playlists_list);
}

// The service's answer to a like or unlike. The held list already shows the edit (made
// when the user asked) and the answer, the whole list again, is not read: a success
// keeps the edit; a failure undoes it at once and fetches the list to learn the
// service's state.
void on_like(const ApiResponse &response)
{
    bool like = response.context.generation != 0;
    if (response.answer) {
        char text[256];
        str_format(text, sizeof text, like ? "Ajouté aux titres likés : %s" : "Retiré des titres likés : %s",
                   json_get_text(response.context.value.get(), "title"));
        toast_show(text, TOAST_INFO);
    } else if (!response.session_ended) {
        // When the session has ended, neither this message nor the undo happens.
        toast_show(response.error, TOAST_ERROR);
        liked_revert(like, response.context.value.get());
        account_liked_fetch();
    }
}

void track_menu_release(void *data)
{
    delete static_cast<TrackMenu *>(data);
}

void track_menu_chosen(int index, void *data)
{
    auto *menu = static_cast<TrackMenu *>(data);
    // The bound is the size of codes, so no index can read outside the array.
    if (index < 0 || index >= 16)
        return;
    json_t *track = menu->track.get();
    switch (menu->codes[index]) {
    case MENU_PLAY: queue_play_track(track); break;
    case MENU_PLAY_NEXT: queue_play_next(track); break;
    case MENU_QUEUE: queue_add(track); break;
    case MENU_ADD_TO_PLAYLIST: actions_open_add_to_playlist_menu(track, -1, -1); break;
    case MENU_LIKE: actions_like_toggle(track); break;
    case MENU_ARTIST:
        nav_open(PAGE_ARTIST, json_get_text(track, "artistId"), json_get_text(track, "artist"));
        break;
    case MENU_ALBUM:
        nav_open(PAGE_ALBUM, json_get_text(track, "albumId"), json_get_text(track, "album"));
        break;
    case MENU_RADIO: actions_start_track_radio(track); break;
    case MENU_REMOVE: actions_remove_from_playlist(menu->playlist_id, track); break;
    default: break;
    }
}

void add_menu_release(void *data)
{
    delete static_cast<AddMenu *>(data);
}

// Row 0 asks for a new playlist; the others are shifted by one, so row 3 adds the track to ids[2].
void add_menu_chosen(int index, void *data)
{
    auto *menu = static_cast<AddMenu *>(data);
    if (index == 0)
        actions_open_new_playlist_prompt(menu->track.get());
    else if (index >= 1 && static_cast<size_t>(index) <= menu->ids.size())
        actions_add_to_playlist(menu->ids[index - 1].c_str(), menu->names[index - 1].c_str(), menu->track.get());
}

// Keeps the track alive while the name prompt is open. It may be empty, in which case the playlist
// is created without a first track.
struct PendingTrack {
    JsonPtr track;
};

void on_playlist_created(const ApiResponse &response)
{
    const json_t *track = response.context.value.get();
    if (json_is_object(response.answer)) {
        char text[256];
        str_format(text, sizeof text, "Playlist « %s » créée", json_get_text(response.answer, "name"));
        toast_show(text, TOAST_INFO);
        // The new id is known only from this answer, so the first track needs a second call, sent
        // from here.
        if (track != nullptr)
            actions_add_to_playlist(json_get_text(response.answer, "id"), json_get_text(response.answer, "name"),
                                    const_cast<json_t *>(track));
        // Fetches the list so that the new playlist appears; on_track_added fetches it again once
        // the track is in.
        reload_playlists();
    } else {
        toast_call_failed(response);
    }
}

void new_playlist_submit(const char *text, void *data)
{
    // Without a name no call is made; the record is left to pending_release.
    if (text == nullptr || text[0] == '\0')
        return;
    auto *pending = static_cast<PendingTrack *>(data);
    json_t *body = json_object();
    // json_object_set_new takes over the new string's reference, so only body is left to hand on
    // through json_adopt.
    json_object_set_new(body, "name", json_string(text));
    // The prompt releases its own record; the call gets its own copy of the track.
    endpoint_submit(EP_PLAYLIST_CREATE, {}, json_adopt(body), on_playlist_created, track_context(pending->track.get()));
}

void pending_release(void *data)
{
    delete static_cast<PendingTrack *>(data);
}

void on_track_added(const ApiResponse &response)
{
    const std::string &name = response.context.tag;
    if (response.answer) {
        char text[256];
        str_format(text, sizeof text, "Ajouté à « %s »", name.empty() ? "la playlist" : name.c_str());
        toast_show(text, TOAST_INFO);
        reload_playlists();
    } else {
        toast_call_failed(response);
    }
}

void on_track_removed(const ApiResponse &response)
{
    if (response.answer) {
        toast_show("Retiré de la playlist", TOAST_INFO);
        reload_playlists();
        // The open page still shows the removed track, so it is reopened. This tests only that the
        // page is a playlist, not that it is the edited one.
        if (g_nav.count > 0 && g_nav.current.kind == PAGE_PLAYLIST)
            nav_reopen();
    } else {
        toast_call_failed(response);
    }
}

// Radio answers: the recommendations are the array, or its "tracks" array.
json_t *recommendations(json_t *answer)
{
    // A failed call has a null answer: jansson's type test is then false and its member lookup
    // gives null, so the result is null without a special case. The array returned is borrowed
    // from the answer.
    if (json_is_array(answer))
        return answer;
    json_t *tracks = json_object_get(answer, "tracks");
    return json_is_array(tracks) ? tracks : nullptr;
}

void radio_failure(const ApiResponse &response)
{
    // An answer without usable tracks is told apart from a call that failed, which has no answer
    // at all.
    if (response.answer != nullptr)
        toast_show("Aucune recommandation trouvée", TOAST_ERROR);
    else
        toast_call_failed(response);
}

void on_track_radio(const ApiResponse &response)
{
    json_t *seed = response.context.value.get();
    json_t *found = recommendations(response.answer);
    if (found && json_array_size(found) > 0) {
        const char *seed_id = json_get_text(seed, "id");
        JsonPtr list = json_adopt(json_array());
        // The seed goes first and is left out of the rest, so that it plays once: seed A with the
        // answer A, B, C gives A, B, C. Appending takes a reference on each object rather than
        // copying it.
        json_array_append(list.get(), seed);
        size_t i;
        json_t *item;
        json_array_foreach(found, i, item) {
            if (strcmp(json_get_text(item, "id"), seed_id) != 0)
                json_array_append(list.get(), item);
        }
        char label[256];
        str_format(label, sizeof label, "Radio « %s »", json_get_text(seed, "title"));
        queue_play_list(list.get(), 0, label);
        toast_show(label, TOAST_INFO);
    } else {
        radio_failure(response);
    }
}

// There is no seed track here, so the answer's array is queued as it came, from its first entry.
// The artist's name for the label comes back in the tag.
void on_artist_radio(const ApiResponse &response)
{
    json_t *found = recommendations(response.answer);
    if (found && json_array_size(found) > 0) {
        char label[256];
        str_format(label, sizeof label, "Radio « %s »", response.context.tag.c_str());
        queue_play_list(found, 0, label);
        toast_show(label, TOAST_INFO);
    } else {
        radio_failure(response);
    }
}

// Saving an album and pinning an artist: the change shows when the library comes back.
void on_library_toggle(const ApiResponse &response)
{
    if (response.answer)
        account_library_refresh();
    else
        toast_call_failed(response);
}

bool member_matches(const json_t *list, const char *key, const char *id)
{
    if (id == nullptr || id[0] == '\0' || !json_is_array(list))
        return false;
    size_t i;
    json_t *item;
    json_array_foreach(list, i, item) {
        // Entries may carry their id under the specific key or under "id". The toggles choose an
        // album's or artist's id in the same order, so both sides compare the same value.
        const char *own = json_get_text(item, key);
        if (own[0] == '\0')
            own = json_get_text(item, "id");
        if (strcmp(own, id) == 0)
            return true;
    }
    return false;
}

bool hook_is_liked(const char *id)
{
    return actions_is_liked(id);
}

} // namespace

// Does the work that grows with the list ahead of time and leaves it in the context. It reads only
// the answer and touches no UI state, as it runs on the worker. An answer that is not an array
// adds no digest.
void actions_liked_prepare(const json_t *answer, ApiContext &context)
{
    if (!json_is_array(answer))
        return;
    auto digest = std::make_shared<LikedDigest>();
    digest->ids.reserve(json_array_size(answer));
    size_t i;
    const json_t *item;
    json_array_foreach(answer, i, item) {
        // A track without an id adds "", which does no harm: actions_is_liked refuses an empty id
        // before it looks in the set.
        digest->ids.emplace(json_get_text(item, "id"));
    }
    digest->totals = collection_totals(answer);
    context.prepared = std::move(digest);
}

// Must run once the answer has become g_account.liked, because the index is stamped with that list
// and its present revision. Afterwards the first lookup finds a current index and need not scan
// the list.
void actions_liked_adopt_prepared(ApiContext &context)
{
    auto digest = std::static_pointer_cast<LikedDigest>(std::move(context.prepared));
    const json_t *liked = g_account.liked.get();
    // A digest whose count differs from the held list was made for other contents. It is dropped,
    // and actions_is_liked builds the index itself when next asked.
    if (!digest || !json_is_array(liked) || digest->totals.count != static_cast<int>(json_array_size(liked)))
        return;
    LikedIndex &index = g_liked_index;
    // The index it replaces goes to the background thread with the digest.
    index.ids.swap(digest->ids);
    index.generation = g_account.generation;
    index.revision = g_account.liked_revision;
    index.list = liked;
    index.size = json_array_size(liked);
    liked_page_adopt_totals(digest->totals);
    // After the swap the digest holds the old set of ids, which can be as large as the new one, so
    // freeing it here would hold up the UI thread.
    json_release_later_shared(std::move(digest));
}

bool actions_is_liked(const char *id)
{
    const json_t *liked = g_account.liked.get();
    if (id == nullptr || id[0] == '\0' || !json_is_array(liked))
        return false;
    LikedIndex &index = g_liked_index;
    size_t size = json_array_size(liked);
    // Any one difference forces a rebuild. The length also catches a list that grew or shrank
    // without a revision bump.
    if (index.list != liked || index.size != size || index.revision != g_account.liked_revision ||
        index.generation != g_account.generation) {
        index.ids.clear();
        index.ids.reserve(size);
        size_t i;
        const json_t *item;
        json_array_foreach(liked, i, item) {
            index.ids.emplace(json_get_text(item, "id"));
        }
        index.generation = g_account.generation;
        index.revision = g_account.liked_revision;
        index.list = liked;
        index.size = size;
    }
    return index.ids.count(id) != 0;
}

bool actions_is_artist_pinned(const char *id)
{
    return member_matches(g_account.pinned_artists.get(), "artistId", id);
}

bool actions_is_album_saved(const char *id)
{
    return member_matches(g_account.liked_albums.get(), "albumId", id);
}

// Flips the like in the held list first and tells the service afterwards. For a track not yet
// liked, with revision 7: it is inserted at the top, the revision becomes 8, the index gains the
// id and the add call leaves. If the service refuses, liked_revert takes the track out again and
// the revision becomes 9.
void actions_like_toggle(json_t *track)
{
    // The track may be the list's own object: taking it out must not free it here.
    JsonPtr kept = json_hold(track);
    const std::string owned_id = json_get_text(track, "id");
    const char *id = owned_id.c_str();
    if (id[0] == '\0')
        return;
    // Decided before the edit, since the edit itself changes the result. The lookup also brings
    // the index up to date when a list is held.
    bool like = !actions_is_liked(id);
    // With no list held yet, an empty one is made so that the like has somewhere to go.
    if (!json_is_array(g_account.liked.get()))
        g_account.liked = json_adopt(json_array());
    json_t *liked = g_account.liked.get();
    // Read after the list exists and before it is edited; either other order would compare the
    // index with the wrong state.
    bool was_current = liked_index_current();
    if (like)
        json_array_insert(liked, 0, track);
    else
        liked_remove(id);
    g_account.liked_revision++;
    liked_index_follow(was_current, id, like);
    // The body is a separate copy, while the context holds the track itself: on_like needs its
    // title for the toast and the object for a possible undo.
    if (like)
        endpoint_submit(EP_LIKED_ADD, {}, deep_copy(track), on_like, track_context(track, 1));
    else
        endpoint_submit(EP_LIKED_REMOVE, {id}, JsonPtr(), on_like, track_context(track, 0));
}

// Fills labels and codes side by side and returns the number of rows; rows beyond capacity are
// dropped. A catalogue video track with an "artistId", no "albumId" and no playlist gets 3 + 2 + 1
// + 1 = 7 rows. The labels are string literals, so nobody has to free them.
int actions_track_menu_entries(const json_t *track, const char *playlist_id, const char **labels,
                               int *codes, int capacity)
{
    int count = 0;
    auto add = [&](const char *label, int code) {
        if (count < capacity) {
            labels[count] = label;
            codes[count] = code;
            ++count;
        }
    };
    bool catalogue = track_is_catalogue(track);
    add("▶  Lire", MENU_PLAY);
    add("↳  Lire ensuite", MENU_PLAY_NEXT);
    add("≡  Ajouter à la file d'attente", MENU_QUEUE);
    if (catalogue) {
        add("+  Ajouter à une playlist…", MENU_ADD_TO_PLAYLIST);
        add(actions_is_liked(json_get_text(track, "id")) ? "♥  Retirer des titres likés"
                                                  : "♡  Ajouter aux titres likés", MENU_LIKE);
    }
    if (json_get_text(track, "artistId")[0] != '\0')
        add("☺  Aller à l'artiste", MENU_ARTIST);
    if (json_get_text(track, "albumId")[0] != '\0')
        add("◉  Aller à l'album", MENU_ALBUM);
    if (track_is_video(track))
        add("≋  Démarrer une radio", MENU_RADIO);
    // Removal is offered only when the menu was opened with a playlist id, as the call needs one.
    if (playlist_id != nullptr && playlist_id[0] != '\0')
        add("✕  Retirer de cette playlist", MENU_REMOVE);
    return count;
}

void actions_open_track_menu(json_t *track, int x, int y, const char *playlist_id)
{
    if (!json_is_object(track))
        return;
    auto *menu = new TrackMenu{json_hold(track), {}, {}};
    str_copy(menu->playlist_id, playlist_id ? playlist_id : "");
    const char *labels[16];
    // At most nine rows can be added, so the 16 slots of labels and codes are enough.
    int count = actions_track_menu_entries(track, menu->playlist_id, labels, menu->codes, 16);
    modal_open_menu(json_get_text(track, "title"), labels, count, x, y, track_menu_chosen, menu,
                    track_menu_release);
}

void actions_open_add_to_playlist_menu(json_t *track, int x, int y)
{
    auto *menu = new AddMenu{};
    menu->track = json_hold(track);
    json_t *playlists = g_account.playlists.get();
    size_t i;
    json_t *item;
    // With no playlists held, jansson gives a size of 0, the loop does nothing and the menu has
    // only its first row.
    json_array_foreach(playlists, i, item) {
        menu->ids.emplace_back(json_get_text(item, "id"));
        menu->names.emplace_back(json_get_text(item, "name"));
    }
    // The pointers are collected only after names is complete: a growing vector moves its strings,
    // which can invalidate earlier c_str() results.
    std::vector<const char *> labels;
    labels.reserve(menu->names.size() + 1);
    labels.push_back("+  Nouvelle playlist…");
    for (const std::string &name : menu->names)
        labels.push_back(name.c_str());
    modal_open_menu("Ajouter à une playlist", labels.data(), static_cast<int>(labels.size()), x, y, add_menu_chosen, menu,
                    add_menu_release);
}

void actions_open_new_playlist_prompt(json_t *track)
{
    modal_open_prompt("Nouvelle playlist", "", new_playlist_submit, new PendingTrack{json_hold(track)},
                      pending_release);
}

void actions_add_to_playlist(const char *playlist_id, const char *playlist_name, json_t *track)
{
    // The name is not part of the request; it rides in the context for the toast of
    // on_track_added.
    endpoint_submit(EP_PLAYLIST_ADD_TRACK, {playlist_id != nullptr ? playlist_id : ""}, deep_copy(track),
                    on_track_added, name_context(playlist_name));
}

void actions_remove_from_playlist(const char *playlist_id, const json_t *track)
{
    endpoint_submit(EP_PLAYLIST_REMOVE_TRACK, {playlist_id != nullptr ? playlist_id : "", json_get_text(track, "id")},
                    JsonPtr(), on_track_removed);
}

void actions_start_track_radio(json_t *track)
{
    toast_show("Préparation de la radio…", TOAST_INFO);
    // The seed track travels in the context because on_track_radio puts it at the head of the
    // queue.
    endpoint_submit(EP_RADIO_TRACK, {json_get_text(track, "id")}, JsonPtr(), on_track_radio, track_context(track));
}

void actions_start_artist_radio(const char *artist_id, const char *artist_name)
{
    toast_show("Préparation de la radio…", TOAST_INFO);
    endpoint_submit(EP_RADIO_ARTIST, {artist_id != nullptr ? artist_id : ""}, JsonPtr(), on_artist_radio,
                    name_context(artist_name));
}

void actions_toggle_album_saved(const json_t *album)
{
    if (!json_is_object(album))
        return;
    const char *id = json_get_text(album, "albumId");
    if (id[0] == '\0')
        id = json_get_text(album, "id");
    // The held library is not edited here, so this test keeps its result until
    // account_library_refresh has brought the new state.
    if (!actions_is_album_saved(id)) {
        json_t *body = json_object();
        json_object_set_new(body, "albumId", json_string(id));
        json_object_set_new(body, "name", json_string(json_get_text(album, "name")));
        json_object_set_new(body, "artist", json_string(json_get_text(album, "artist")));
        json_object_set_new(body, "thumbnail", json_string(json_get_text(album, "thumbnail")));
        // json_get_int accepts a number or a text, so "2019" is sent as 2019 and a missing year as
        // 0.
        json_object_set_new(body, "year", json_integer(json_get_int(album, "year")));
        endpoint_submit(EP_LIKED_ALBUM_ADD, {}, json_adopt(body), on_library_toggle);
        // Shown as soon as the call is handed over, before the answer; a refusal brings a second
        // toast from on_library_toggle.
        toast_show("Album ajouté à la bibliothèque", TOAST_INFO);
    } else {
        endpoint_submit(EP_LIKED_ALBUM_REMOVE, {id}, JsonPtr(), on_library_toggle);
        toast_show("Album retiré de la bibliothèque", TOAST_INFO);
    }
}

void actions_toggle_artist_pinned(const json_t *artist)
{
    if (!json_is_object(artist))
        return;
    // The same order of keys as in member_matches, so the id sent is the one the pinned list is
    // searched for.
    const char *id = json_get_text(artist, "artistId");
    if (id[0] == '\0')
        id = json_get_text(artist, "id");
    if (!actions_is_artist_pinned(id)) {
        json_t *body = json_object();
        json_object_set_new(body, "artistId", json_string(id));
        json_object_set_new(body, "name", json_string(json_get_text(artist, "name")));
        json_object_set_new(body, "thumbnail", json_string(json_get_text(artist, "thumbnail")));
        endpoint_submit(EP_PINNED_ARTIST_ADD, {}, json_adopt(body), on_library_toggle);
        toast_show("Artiste épinglé dans la bibliothèque", TOAST_INFO);
    } else {
        endpoint_submit(EP_PINNED_ARTIST_REMOVE, {id}, JsonPtr(), on_library_toggle);
        toast_show("Artiste retiré de la bibliothèque", TOAST_INFO);
    }
}

void actions_install_hooks(WidgetHooks *hooks)
{
    // These three are set whatever the hooks held before, unlike the two queue hooks below.
    hooks->like_toggle = actions_like_toggle;
    hooks->is_liked = hook_is_liked;
    hooks->open_track_menu = actions_open_track_menu;
    // Playing from the pages' tables and tiles; kept when the shell already set them.
    if (hooks->queue_play_list == nullptr)
        hooks->queue_play_list = queue_play_list;
    if (hooks->queue_add == nullptr)
        hooks->queue_add = queue_add;
}
