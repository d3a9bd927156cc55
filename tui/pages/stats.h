// stats: the listening statistics page: totals, most played tracks and artists, and
// two bar charts (by hour of the day, by day of the week) for one period at a time.
#pragma once

#include <jansson.h>

#include "tui/model/nav.h"

extern const PageOps STATS_PAGE;

// Two lines of bars and a line of labels at (x, y), width columns: one column slot per
// value (width / count, at least 1; a gap of one column when slots are wider than one),
// each bar up to 16 eighths high in "--primary", a value above 0 never drawn empty.
// A label every `label_step` slots, in "--text-muted". Values below 0 count as 0.
void stats_draw_bar_chart(int x, int y, int width, const json_t *values, const char *const *labels, int label_count,
                          int label_step);

// The bar level, 0 to 16, of value against the largest value.
int stats_bar_chart_level(long long value, long long largest);
