// dynlib: a shared library opened on first use instead of at program start.
//
// The HTTP and sound-server libraries bring about fifty more libraries with them; linked
// normally, the dynamic loader maps and relocates all of them before main runs, which was
// most of the terminal client's start-up time. Their entry points are instead resolved
// from a table the first time one is called (tui/net/curl_library.cpp,
// tui/playback/pulse_library.cpp), after the first frame is out.
//
// A DynlibTable is a static record: the library's soname, the names to resolve and as
// many slots. dynlib_load opens and resolves it once, whichever thread calls first; every
// later call returns the same answer without locking.
#pragma once

#include <cstddef>
#include <mutex>

struct DynlibTable {
    const char *soname;        // e.g. "libcurl.so.4"
    const char *const *names;  // count entry points
    void **slots;              // filled by dynlib_load, in the order of names
    size_t count;
    std::once_flag once;       // guards the load
    bool ok;                   // written once under `once`: every name was resolved
};

// Opens table->soname and resolves every name into its slot, once. False when the
// library or one of the names is missing (the slots are then all null).
bool dynlib_load(DynlibTable *table);

// The entry point in slot `which` as a Fn, loading the table first; null when the library
// could not be opened.
template <typename Fn>
Fn dynlib_entry(DynlibTable *table, size_t which)
{
    return dynlib_load(table) ? reinterpret_cast<Fn>(table->slots[which]) : nullptr;
}

// For a list macro X(name) X(name)...: DYNLIB_SLOT gives the enumerators name_entry, in
// order, and DYNLIB_NAME the matching strings.
#define DYNLIB_SLOT(name) name##_entry,
#define DYNLIB_NAME(name) #name,
