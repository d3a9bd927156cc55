// json: reference owners and member accessors over jansson values.
#include "tui/net/json.h"

#include <cmath>
#include <cstdlib>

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
