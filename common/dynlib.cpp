// dynlib: dlopen and dlsym under std::call_once. The library is never closed: its
// functions stay in use until the process ends.
#include "common/dynlib.h"

#include <dlfcn.h>

bool dynlib_load(DynlibTable *table)
{
    std::call_once(table->once, [table] {
        void *library = dlopen(table->soname, RTLD_LAZY | RTLD_LOCAL);
        if (library == nullptr)
            return;
        for (size_t i = 0; i < table->count; i++) {
            table->slots[i] = dlsym(library, table->names[i]);
            if (table->slots[i] == nullptr) {
                for (size_t j = 0; j < table->count; j++)
                    table->slots[j] = nullptr;
                return;
            }
        }
        table->ok = true;
    });
    return table->ok;
}
