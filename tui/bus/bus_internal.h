// bus_internal: what the bus sources share with each other and nothing else.
#pragma once

// Address of libsystemd's vtable format marker, which the first row of every exported
// vtable must point to (null when the library cannot be opened).
const unsigned *bus_vtable_format();
