// podcasts: the Podcasts page (popular podcasts, loaded once per run, and a search with
// a typing pause of PODCAST_SEARCH_PAUSE_MS) and the podcast page, whose episodes play
// like tracks through the queue (UI thread only).
#pragma once

#include <cstdint>

#include <jansson.h>

#include "tui/model/nav.h"

constexpr int64_t PODCAST_SEARCH_PAUSE_MS = 450;

extern const PageOps PODCASTS_PAGE;
extern const PageOps PODCAST_PAGE;

// The episode track objects of an episodes answer (elements without "audioUrl" are
// skipped but keep their numbers in the ids); a new array.
json_t *podcasts_episode_tracks(const json_t *podcast, const json_t *answer);
// The date shown for a "pubDate": the text after its first ", ", cut to 11 characters
// (the whole text cut to 11 when there is no comma).
void podcasts_date_text(const char *pub_date, char *out, size_t size);
