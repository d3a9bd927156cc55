// playback: what the UI thread does with the player on every main-loop turn.
//
// playback_tick runs the player-driven tasks of a turn on one player snapshot, in this
// order: listened time, now-playing heartbeat, sleep deadline, the queue's reaction to
// the end or failure of a track. The hooks through which those tasks reach the shell
// are in playback_hooks.h.
#pragma once

#include "tui/playback/player.h"

// The player-driven tasks of one main-loop turn, signed in only, on one snapshot.
void playback_tick(const PlayerStatus &status);
// The playback side of a sign-out: the open play report goes in the background, the
// player stops and the current track is forgotten. An explicit sign-out first sends the
// report itself with report_play_finish(true), and releases the queue (queue_release)
// once signed out.
void playback_sign_out_local();
// At exit, before the player is shut down: while signed in and when the last heartbeat
// said playing, a final "not playing" report; then the open play report. Both block.
void playback_exit_reports(bool signed_in);
