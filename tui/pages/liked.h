// liked: the page of the user's liked tracks (the library's liked list as a track
// table, with play and shuffle buttons).
#pragma once

#include "tui/model/nav.h"
#include "tui/pages/collection.h"

extern const PageOps LIKED_PAGE;

// The totals of the account's liked list for the page's header: counted again only when
// the list changes (another list or account, a revision, another length), not per frame.
CollectionTotals liked_page_totals();
// Takes totals counted elsewhere (on the worker that parsed the list) for the list held now.
void liked_page_adopt_totals(const CollectionTotals &totals);
