// json: reference owners and member accessors over jansson values.
#include "tui/net/json.h"

#include <malloc.h>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

void json_release(json_t *value)
{
    json_decref(value);
}

JsonPtr json_adopt(json_t *value)
{
    return JsonPtr(value);
}

JsonPtr json_hold(json_t *value)
{
    return JsonPtr(json_incref(value));
}

const char *json_get_text(const json_t *object, const char *key)
{
    if (!json_is_object(object))
        return "";
    const char *text = json_string_value(json_object_get(object, key));
    return text != nullptr ? text : "";
}

int64_t json_get_int(const json_t *object, const char *key)
{
    if (!json_is_object(object))
        return 0;
    const json_t *member = json_object_get(object, key);
    if (json_is_string(member))
        return strtoll(json_string_value(member), nullptr, 10);
    if (json_is_integer(member))
        return json_integer_value(member);
    if (json_is_real(member)) {
        double value = json_real_value(member);
        // Out-of-range reals would make the conversion undefined; clamp them instead.
        if (!(value > -9.2e18 && value < 9.2e18))
            return value > 0 ? INT64_MAX : value < 0 ? INT64_MIN : 0;
        return static_cast<int64_t>(std::trunc(value));
    }
    return 0;
}

namespace {

// The thread that drops large values. Started on first use; joined when the program's
// static objects are destroyed, after dropping what is still queued.
struct Releaser {
    std::mutex mu;                   // protects queue, busy, stop and started
    std::condition_variable wake;    // a value was queued, or stop was set
    std::condition_variable idle;    // the queue ran empty and nothing is being dropped
    std::deque<std::shared_ptr<void>> queue; // guarded by mu
    bool busy = false;               // guarded by mu: the thread is dropping a value
    bool stop = false;               // guarded by mu
    bool started = false;            // guarded by mu
    std::thread thread;              // set once under mu; joined by the destructor

    ~Releaser()
    {
        {
            std::lock_guard<std::mutex> lock(mu);
            stop = true;
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
    }
};

Releaser g_releaser;

void releaser_main()
{
    std::unique_lock<std::mutex> lock(g_releaser.mu);
    for (;;) {
        g_releaser.wake.wait(lock, [] { return g_releaser.stop || !g_releaser.queue.empty(); });
        if (g_releaser.queue.empty())
            return; // stop, nothing left
        std::shared_ptr<void> value = std::move(g_releaser.queue.front());
        g_releaser.queue.pop_front();
        g_releaser.busy = true;
        lock.unlock();
        value.reset();
        // The freed objects sit in the middle of the heap, where free alone keeps them.
        malloc_trim(0);
        lock.lock();
        g_releaser.busy = false;
        if (g_releaser.queue.empty())
            g_releaser.idle.notify_all();
    }
}

} // namespace

void json_release_later(JsonPtr value)
{
    if (!json_is_array(value.get()) || json_array_size(value.get()) < JSON_RELEASE_LATER_MIN)
        return;
    json_release_later_shared(std::shared_ptr<void>(value.release(), [](void *held) {
        json_decref(static_cast<json_t *>(held));
    }));
}

void json_release_later_shared(std::shared_ptr<void> value)
{
    if (!value)
        return;
    {
        std::lock_guard<std::mutex> lock(g_releaser.mu);
        if (!g_releaser.started && !g_releaser.stop) {
            try {
                g_releaser.thread = std::thread(releaser_main);
                g_releaser.started = true;
            } catch (const std::system_error &) {
                // No thread: dropped below, on this thread.
            }
        }
        if (g_releaser.started && !g_releaser.stop) {
            g_releaser.queue.push_back(std::move(value));
        }
    }
    if (!value)
        g_releaser.wake.notify_one();
}

void json_release_wait()
{
    std::unique_lock<std::mutex> lock(g_releaser.mu);
    g_releaser.idle.wait(lock, [] { return g_releaser.queue.empty() && !g_releaser.busy; });
}
