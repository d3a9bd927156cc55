// commands: the client's action table (the rows of tui/ui/command.h) and what the rows
// that need more than one call do.
//
// Every thing a user can do by key, palette, configuration file or session bus is one
// row of COMMANDS. The global keys are read from it (input_common_key), so the help,
// the palette and the README list what the keys really do. UI thread only.
#pragma once

// Installs the table into the command module (default keys; tui.conf may rebind).
void commands_install();
