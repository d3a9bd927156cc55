// The signed trusted comment of an update against the service's answer: whatever the
// comment, the offered version and the address hold, a release is accepted only when the
// comment names a version newer than this program, equal to the offered one, and the
// file name of the address.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/shell/updater.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Input: comment NUL version NUL url.
    std::string_view text(reinterpret_cast<const char *>(data), size);
    size_t first = text.find('\0');
    size_t second = first == std::string_view::npos ? first : text.find('\0', first + 1);
    std::string comment(text.substr(0, first));
    UpdateAnswer answer;
    answer.has_version = true;
    if (first != std::string_view::npos)
        answer.version = std::string(text.substr(first + 1, second == std::string_view::npos ? second : second - first - 1));
    if (second != std::string_view::npos)
        answer.url = std::string(text.substr(second + 1));
    std::string why;
    bool accepted = updater_release_matches(comment, answer, why);
    if (accepted) {
        std::optional<long> offered = updater_version_number(answer.version);
        if (!offered || *offered <= UPDATER_OWN_VERSION || !why.empty())
            std::abort();
        if (comment.find("file:" + updater_file_name(answer.url)) == std::string::npos)
            std::abort();
    } else if (why.empty()) {
        std::abort();
    }
    return 0;
}
