// home: the home page (PAGE_HOME): the greeting, quick access to the liked tracks and
// the first playlists, and up to eight carousels filled from six service calls.
//
// Unlike the other pages it keeps its sections, focus, selections and scroll across
// opens: opening it again refreshes the sections in place. UI thread only.
#pragma once
#include <cstddef>
#include <ctime>
#include <jansson.h>
#include "tui/model/nav.h"

extern const PageOps HOME_PAGE;

constexpr int HOME_SECTION_COUNT = 8;
constexpr int HOME_QUICK_MAX = 6;

// "Bonjour" up to 11 h, "Bon après-midi" from 12 h, "Bonsoir" from 18 h, for the local
// time of now; "Bon après-midi" when the local time is unavailable.
const char *home_greeting(time_t now);

// The vertical layout, in content lines from the page top.
struct HomeLayout {
    int columns;                    // quick-access columns
    int items;                      // quick-access items
    int quick_height;               // lines of the quick-access block
    int top[HOME_SECTION_COUNT];    // section top lines
    int height[HOME_SECTION_COUNT]; // 0 for an empty section
    int first_top;                  // the first section's top line
    int total;
};
// filled: which sections have a non-empty list (section 7: the user has playlists).
// After the user scrolled the page to scroll (height lines shown): the focused part
// (-1 the quick-access grid, 0..7 a section) when any of it is still in view, else the
// first part wholly in view, else the first part partly in view.
int home_follow_focus(const HomeLayout &layout, int focused, int scroll, int height);

HomeLayout home_layout(int width, int playlists, const bool filled[HOME_SECTION_COUNT],
                       bool has_subtitle);
// Section 1's second line from the recommendations answer (see the source).
void home_recommendation_subtitle(const json_t *answer, bool has_list, char *out, size_t size);
