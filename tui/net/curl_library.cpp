// curl_library: the libcurl entry points this program calls, defined here and forwarded
// to libcurl.so.4, which is opened the first time one of them runs (common/dynlib.h).
// The program is not linked with libcurl, so its thirty-odd dependent libraries are not
// loaded before main. When the library cannot be opened every call fails the way libcurl
// reports failures: curl_global_init with CURLE_FAILED_INIT, the constructors with null.
//
// curl_easy_setopt and curl_easy_getinfo take one argument after the option; its type is
// given by the option's range (long, pointer, curl_off_t), as libcurl itself reads it.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "common/dynlib.h"

namespace {

#define CURL_ENTRIES(X)                                                                       \
    X(curl_easy_cleanup) X(curl_easy_getinfo) X(curl_easy_init) X(curl_easy_perform)         \
    X(curl_easy_setopt) X(curl_easy_strerror) X(curl_free) X(curl_global_cleanup)             \
    X(curl_global_init) X(curl_slist_append) X(curl_slist_free_all) X(curl_url)               \
    X(curl_url_cleanup) X(curl_url_get) X(curl_url_set)

enum CurlEntry { CURL_ENTRIES(DYNLIB_SLOT) CURL_ENTRY_COUNT };
const char *const CURL_NAMES[CURL_ENTRY_COUNT] = {CURL_ENTRIES(DYNLIB_NAME)};
void *g_curl_slots[CURL_ENTRY_COUNT];
DynlibTable g_curl{"libcurl.so.4", CURL_NAMES, g_curl_slots, CURL_ENTRY_COUNT, {}, false};

template <typename Fn>
Fn entry(CurlEntry which)
{
    return dynlib_entry<Fn>(&g_curl, which);
}

// True when the calling thread is the only one in the process.
bool single_threaded()
{
    FILE *status = std::fopen("/proc/self/status", "re");
    if (status == nullptr)
        return false;
    char line[128];
    long threads = 0;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "Threads: %ld", &threads) == 1)
            break;
    std::fclose(status);
    return threads == 1;
}

} // namespace

// libcurl's dependencies include GnuTLS (for RTMP and LDAP, which this program never
// uses), and GnuTLS sets itself up the moment it is loaded: about 0.7 MiB of memory and
// part of the load time for nothing. With GNUTLS_NO_IMPLICIT_INIT=1 it waits for its
// users to call gnutls_global_init, which both of those libraries do. The variable is set
// only for the load, only when the user has not set it, and only while the process has a
// single thread: setenv beside a thread reading the environment is unsafe, and
// curl_global_init belongs before any thread starts anyway.
CURLcode curl_global_init(long flags)
{
    const char *const lazy_tls = "GNUTLS_NO_IMPLICIT_INIT";
    bool hinted = std::getenv(lazy_tls) == nullptr && single_threaded() && setenv(lazy_tls, "1", 0) == 0;
    auto fn = entry<CURLcode (*)(long)>(curl_global_init_entry);
    if (hinted)
        unsetenv(lazy_tls);
    return fn != nullptr ? fn(flags) : CURLE_FAILED_INIT;
}

void curl_global_cleanup(void)
{
    if (auto fn = entry<void (*)()>(curl_global_cleanup_entry))
        fn();
}

CURL *curl_easy_init(void)
{
    auto fn = entry<CURL *(*)()>(curl_easy_init_entry);
    return fn != nullptr ? fn() : nullptr;
}

void curl_easy_cleanup(CURL *curl)
{
    if (auto fn = entry<void (*)(CURL *)>(curl_easy_cleanup_entry))
        fn(curl);
}

CURLcode curl_easy_perform(CURL *curl)
{
    auto fn = entry<CURLcode (*)(CURL *)>(curl_easy_perform_entry);
    return fn != nullptr ? fn(curl) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_setopt(CURL *curl, CURLoption option, ...)
{
    auto fn = entry<CURLcode (*)(CURL *, CURLoption, ...)>(curl_easy_setopt_entry);
    if (fn == nullptr)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode code;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        code = fn(curl, option, va_arg(args, long));
    else if (option < CURLOPTTYPE_OFF_T)
        code = fn(curl, option, va_arg(args, void *)); // data and function pointers alike
    else if (option < CURLOPTTYPE_BLOB)
        code = fn(curl, option, va_arg(args, curl_off_t));
    else
        code = fn(curl, option, va_arg(args, void *));
    va_end(args);
    return code;
}

CURLcode curl_easy_getinfo(CURL *curl, CURLINFO info, ...)
{
    auto fn = entry<CURLcode (*)(CURL *, CURLINFO, ...)>(curl_easy_getinfo_entry);
    if (fn == nullptr)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    CURLcode code = fn(curl, info, va_arg(args, void *)); // always where to store the answer
    va_end(args);
    return code;
}

const char *curl_easy_strerror(CURLcode code)
{
    auto fn = entry<const char *(*)(CURLcode)>(curl_easy_strerror_entry);
    return fn != nullptr ? fn(code) : "libcurl indisponible";
}

void curl_free(void *p)
{
    if (auto fn = entry<void (*)(void *)>(curl_free_entry))
        fn(p);
}

struct curl_slist *curl_slist_append(struct curl_slist *list, const char *data)
{
    auto fn = entry<struct curl_slist *(*)(struct curl_slist *, const char *)>(curl_slist_append_entry);
    return fn != nullptr ? fn(list, data) : nullptr;
}

void curl_slist_free_all(struct curl_slist *list)
{
    if (auto fn = entry<void (*)(struct curl_slist *)>(curl_slist_free_all_entry))
        fn(list);
}

CURLU *curl_url(void)
{
    auto fn = entry<CURLU *(*)()>(curl_url_entry);
    return fn != nullptr ? fn() : nullptr;
}

void curl_url_cleanup(CURLU *handle)
{
    if (auto fn = entry<void (*)(CURLU *)>(curl_url_cleanup_entry))
        fn(handle);
}

CURLUcode curl_url_get(CURLU *handle, CURLUPart what, char **part, unsigned int flags)
{
    auto fn = entry<CURLUcode (*)(CURLU *, CURLUPart, char **, unsigned int)>(curl_url_get_entry);
    return fn != nullptr ? fn(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU *handle, CURLUPart what, const char *part, unsigned int flags)
{
    auto fn = entry<CURLUcode (*)(CURLU *, CURLUPart, const char *, unsigned int)>(curl_url_set_entry);
    return fn != nullptr ? fn(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}
