// pages: the page table the shell installs into the navigation at start-up.
//
// One row per PageKind. A kind whose page has not been built yet shows its title and
// nothing else.
#pragma once

#include "tui/model/nav.h"

extern const PageOps PAGES_TABLE[PAGE_KIND_COUNT];
