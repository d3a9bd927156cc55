// sdbus_library: the sd-bus entry points this program calls, defined here and forwarded
// to libsystemd.so.0, which is opened the first time one of them runs (common/dynlib.h).
// The program is not linked with libsystemd, so neither it nor its compression and
// crypto libraries are loaded before the first frame, and not at all by a run without a
// session bus. When the library cannot be opened every call fails with -ENOSYS, the way
// sd-bus reports a missing feature.
//
// Only the fixed-argument forms are forwarded (append_basic rather than append,
// new_signal and send rather than emit_signal): a variadic call cannot be passed on.
#include <systemd/sd-bus.h>

#include <cerrno>

#include "common/dynlib.h"
#include "tui/bus/bus_internal.h"

namespace {

// Stands in for the sd-bus functions at link time and finds the real ones at run time. This one
// list of names expands into the enum, the name table and the slot count, so an entry has the same
// index in each. A wrapper passes its index to entry(), gets a typed pointer out of the shared
// table g_sdbus, and hands its arguments on unchanged. A null pointer leads to the wrapper's
// fallback, so callers need no set-up call, but they do have to check results.
#define SDBUS_ENTRIES(X)                                                                      \
    X(sd_bus_open_user) X(sd_bus_flush_close_unref) X(sd_bus_request_name_async)                   \
    X(sd_bus_add_object_vtable) X(sd_bus_get_fd) X(sd_bus_get_events) X(sd_bus_get_timeout)  \
    X(sd_bus_process) X(sd_bus_send) X(sd_bus_call_async) X(sd_bus_message_new_signal)       \
    X(sd_bus_message_new_method_call) X(sd_bus_message_new_method_return)                    \
    X(sd_bus_message_unref) X(sd_bus_message_append_basic) X(sd_bus_message_open_container)  \
    X(sd_bus_message_close_container) X(sd_bus_message_read_basic)                           \
    X(sd_bus_message_is_method_error) X(sd_bus_error_set_const)                              \
    X(sd_bus_emit_properties_changed_strv) X(sd_bus_object_vtable_format)

// SDBUS_ENTRY_COUNT comes after the last entry and therefore equals their number, which sizes both
// arrays below. A new function needs an X(...) in the list and a wrapper of its own.
enum SdbusEntry { SDBUS_ENTRIES(DYNLIB_SLOT) SDBUS_ENTRY_COUNT };
const char *const SDBUS_NAMES[SDBUS_ENTRY_COUNT] = {SDBUS_ENTRIES(DYNLIB_NAME)};
// Static storage, so the slots start out null.
void *g_sdbus_slots[SDBUS_ENTRY_COUNT];
DynlibTable g_sdbus{"libsystemd.so.0", SDBUS_NAMES, g_sdbus_slots, SDBUS_ENTRY_COUNT, {}, false};

// Fn is taken on trust: nothing compares it with the real symbol. A signature that differs from
// sd-bus.h would still compile here and then call the library with the wrong arguments.
template <typename Fn>
Fn entry(SdbusEntry which)
{
    return dynlib_entry<Fn>(&g_sdbus, which);
}

} // namespace

// The marker is a variable in libsystemd, not a function, so the symbol's address is itself the
// answer and nothing is called.
const unsigned *bus_vtable_format()
{
    return entry<const unsigned *>(sd_bus_object_vtable_format_entry);
}

// The declaration in sd-bus.h gives this definition C linkage, so code that includes the header
// reaches it under the usual name. On -ENOSYS *ret is not written.
int sd_bus_open_user(sd_bus **ret)
{
    auto fn = entry<int (*)(sd_bus **)>(sd_bus_open_user_entry);
    return fn != nullptr ? fn(ret) : -ENOSYS;
}

// Has no way to report an error. The real function returns null as well, so "bus =
// sd_bus_flush_close_unref(bus)" clears the pointer on both paths.
sd_bus *sd_bus_flush_close_unref(sd_bus *bus)
{
    if (auto fn = entry<sd_bus *(*)(sd_bus *)>(sd_bus_flush_close_unref_entry))
        return fn(bus);
    return nullptr;
}

// With -ENOSYS no request was made: *slot is untouched and callback will not run.
int sd_bus_request_name_async(sd_bus *bus, sd_bus_slot **slot, const char *name, uint64_t flags,
                              sd_bus_message_handler_t callback, void *userdata)
{
    using Fn = int (*)(sd_bus *, sd_bus_slot **, const char *, uint64_t, sd_bus_message_handler_t, void *);
    auto fn = entry<Fn>(sd_bus_request_name_async_entry);
    return fn != nullptr ? fn(bus, slot, name, flags, callback, userdata) : -ENOSYS;
}

int sd_bus_add_object_vtable(sd_bus *bus, sd_bus_slot **slot, const char *path, const char *interface,
                             const sd_bus_vtable *vtable, void *userdata)
{
    using Fn = int (*)(sd_bus *, sd_bus_slot **, const char *, const char *, const sd_bus_vtable *, void *);
    auto fn = entry<Fn>(sd_bus_add_object_vtable_entry);
    return fn != nullptr ? fn(bus, slot, path, interface, vtable, userdata) : -ENOSYS;
}

// A descriptor and an error share the return value, so the sign must be tested before use.
int sd_bus_get_fd(sd_bus *bus)
{
    auto fn = entry<int (*)(sd_bus *)>(sd_bus_get_fd_entry);
    return fn != nullptr ? fn(bus) : -ENOSYS;
}

// The result is a poll mask; a negative error read as a mask would seem to have many bits set, so
// test the sign first.
int sd_bus_get_events(sd_bus *bus)
{
    auto fn = entry<int (*)(sd_bus *)>(sd_bus_get_events_entry);
    return fn != nullptr ? fn(bus) : -ENOSYS;
}

// On -ENOSYS *timeout_usec keeps whatever the caller had in it.
int sd_bus_get_timeout(sd_bus *bus, uint64_t *timeout_usec)
{
    auto fn = entry<int (*)(sd_bus *, uint64_t *)>(sd_bus_get_timeout_entry);
    return fn != nullptr ? fn(bus, timeout_usec) : -ENOSYS;
}

// sd-bus returns a positive number while there is work, so a loop that runs while the result is
// above 0 also ends on -ENOSYS.
int sd_bus_process(sd_bus *bus, sd_bus_message **r)
{
    auto fn = entry<int (*)(sd_bus *, sd_bus_message **)>(sd_bus_process_entry);
    return fn != nullptr ? fn(bus, r) : -ENOSYS;
}

int sd_bus_send(sd_bus *bus, sd_bus_message *m, uint64_t *cookie)
{
    auto fn = entry<int (*)(sd_bus *, sd_bus_message *, uint64_t *)>(sd_bus_send_entry);
    return fn != nullptr ? fn(bus, m, cookie) : -ENOSYS;
}

// On -ENOSYS the callback is not called; whoever waits for the reply has to learn of the failure
// from the return value.
int sd_bus_call_async(sd_bus *bus, sd_bus_slot **slot, sd_bus_message *m, sd_bus_message_handler_t callback,
                      void *userdata, uint64_t usec)
{
    using Fn = int (*)(sd_bus *, sd_bus_slot **, sd_bus_message *, sd_bus_message_handler_t, void *, uint64_t);
    auto fn = entry<Fn>(sd_bus_call_async_entry);
    return fn != nullptr ? fn(bus, slot, m, callback, userdata, usec) : -ENOSYS;
}

// *m is left alone on -ENOSYS, so a caller that unrefs it on every path must set it to null first.
int sd_bus_message_new_signal(sd_bus *bus, sd_bus_message **m, const char *path, const char *interface,
                              const char *member)
{
    using Fn = int (*)(sd_bus *, sd_bus_message **, const char *, const char *, const char *);
    auto fn = entry<Fn>(sd_bus_message_new_signal_entry);
    return fn != nullptr ? fn(bus, m, path, interface, member) : -ENOSYS;
}

int sd_bus_message_new_method_call(sd_bus *bus, sd_bus_message **m, const char *destination, const char *path,
                                   const char *interface, const char *member)
{
    using Fn = int (*)(sd_bus *, sd_bus_message **, const char *, const char *, const char *, const char *);
    auto fn = entry<Fn>(sd_bus_message_new_method_call_entry);
    return fn != nullptr ? fn(bus, m, destination, path, interface, member) : -ENOSYS;
}

int sd_bus_message_new_method_return(sd_bus_message *call, sd_bus_message **m)
{
    auto fn = entry<int (*)(sd_bus_message *, sd_bus_message **)>(sd_bus_message_new_method_return_entry);
    return fn != nullptr ? fn(call, m) : -ENOSYS;
}

// Returns null on both paths, as the real function does, so the result can be assigned back to the
// pointer.
sd_bus_message *sd_bus_message_unref(sd_bus_message *m)
{
    if (auto fn = entry<sd_bus_message *(*)(sd_bus_message *)>(sd_bus_message_unref_entry))
        return fn(m);
    return nullptr;
}

int sd_bus_message_append_basic(sd_bus_message *m, char type, const void *p)
{
    auto fn = entry<int (*)(sd_bus_message *, char, const void *)>(sd_bus_message_append_basic_entry);
    return fn != nullptr ? fn(m, type, p) : -ENOSYS;
}

int sd_bus_message_open_container(sd_bus_message *m, char type, const char *contents)
{
    auto fn = entry<int (*)(sd_bus_message *, char, const char *)>(sd_bus_message_open_container_entry);
    return fn != nullptr ? fn(m, type, contents) : -ENOSYS;
}

int sd_bus_message_close_container(sd_bus_message *m)
{
    auto fn = entry<int (*)(sd_bus_message *)>(sd_bus_message_close_container_entry);
    return fn != nullptr ? fn(m) : -ENOSYS;
}

// On -ENOSYS nothing is stored through p, so its target must not be read.
int sd_bus_message_read_basic(sd_bus_message *m, char type, void *p)
{
    auto fn = entry<int (*)(sd_bus_message *, char, void *)>(sd_bus_message_read_basic_entry);
    return fn != nullptr ? fn(m, type, p) : -ENOSYS;
}

// -ENOSYS is non-zero and would count as true in a plain condition; compare with 0 instead.
int sd_bus_message_is_method_error(sd_bus_message *m, const char *name)
{
    auto fn = entry<int (*)(sd_bus_message *, const char *)>(sd_bus_message_is_method_error_entry);
    return fn != nullptr ? fn(m, name) : -ENOSYS;
}

// The real function also returns a negative errno for an error name, so a handler can return this
// result directly. On the fallback path e is not filled in.
int sd_bus_error_set_const(sd_bus_error *e, const char *name, const char *message)
{
    auto fn = entry<int (*)(sd_bus_error *, const char *, const char *)>(sd_bus_error_set_const_entry);
    return fn != nullptr ? fn(e, name, message) : -ENOSYS;
}

// names must end with a null pointer. bus_changed_properties does not add one, so a caller passing
// on its list has to.
int sd_bus_emit_properties_changed_strv(sd_bus *bus, const char *path, const char *interface, char **names)
{
    using Fn = int (*)(sd_bus *, const char *, const char *, char **);
    auto fn = entry<Fn>(sd_bus_emit_properties_changed_strv_entry);
    return fn != nullptr ? fn(bus, path, interface, names) : -ENOSYS;
}
