// radio: the countries with live stations, a country's stations and the filter over
// both. Countries are loaded once per run and the last station list is kept; a station
// plays as a one-track live queue (UI thread only).
#pragma once

#include <jansson.h>

#include "tui/model/nav.h"

extern const PageOps RADIO_PAGE;

// Plays a station as a live one-track queue; nothing when it has no "uuid".
void radio_play_station(const json_t *station);
