"""The "dark" theme's colours, as the terminal tests read them back from tmux's cells."""

BG = 0x121212
SURFACE = 0x282828
SURFACE_HOVER = 0x333333
TEXT = 0xFFFFFF
TEXT_SECONDARY = 0xB3B3B3
TEXT_MUTED = 0x9B9B9B
PRIMARY = 0x1DB954
BORDER = 0x282828
SIDEBAR_BG = 0x000000
