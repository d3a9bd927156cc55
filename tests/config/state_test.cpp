// The saved state: its JSON form read back, what a damaged or foreign file gives, and
// the file itself (path rule, 0600, owner and mode checks, removal) in a private home.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tui/config/state.h"

namespace {

// Checks the saved state at two levels: state_encode and state_decode on plain text, then
// state_save, state_load and state_remove on a real file. ORIGIN and USER are the identity written
// into the text, and they also select the file path, so a state reads back only with the pair it
// was saved under. Both levels start from sample_state. The file test also depends on HOME and
// XDG_STATE_HOME, which decide where the folder lies.
const char ORIGIN[] = "https://tunora.example";
const char USER[] = "u-1";

// Sets values that differ from the unset ones, so a field lost on the way shows up in a
// comparison. mute_level is left alone. Each queue entry carries its index as "n", which lets a
// test tell which entries survived a cut.
SavedState sample_state(int tracks = 3)
{
    SavedState state;
    state.volume = 60;
    state.shuffle = 1;
    state.repeat = 2;
    state.panel = 3;
    state.queue = json_adopt(json_array());
    // json_array_append_new takes over the reference that json_pack returns, so nothing has to be
    // released here.
    for (int i = 0; i < tracks; i++)
        json_array_append_new(state.queue.get(), json_pack("{s:s, s:i}", "title", "T", "n", i));
    // Index 1 exists only from two tracks up; a shorter queue falls back to 0.
    state.current = tracks > 1 ? 1 : 0;
    state.position = 41.5;
    state.label = "Ma playlist";
    return state;
}

TEST(StateCodec, RoundTrip)
{
    std::string text = state_encode(sample_state(), ORIGIN, USER);
    SavedState back;
    char error[200] = "";
    ASSERT_TRUE(state_decode(text, ORIGIN, USER, back, error, sizeof error)) << error;
    EXPECT_EQ(back.volume, 60);
    EXPECT_EQ(back.mute_level, 0);
    EXPECT_EQ(back.shuffle, 1);
    EXPECT_EQ(back.repeat, 2);
    EXPECT_EQ(back.panel, 3);
    ASSERT_EQ(json_array_size(back.queue.get()), 3u);
    EXPECT_EQ(back.current, 1);
    EXPECT_DOUBLE_EQ(back.position, 41.5);
    EXPECT_EQ(back.label, "Ma playlist");
}

TEST(StateCodec, LongQueuesKeepTheEntriesAroundTheCurrentOne)
{
    // The current track sits at STATE_QUEUE_MAX + 250, beyond the limit, with 49 entries after it.
    // Keeping just the first STATE_QUEUE_MAX entries would lose it.
    SavedState state = sample_state(STATE_QUEUE_MAX + 300);
    state.current = STATE_QUEUE_MAX + 250;
    SavedState back;
    char error[200];
    ASSERT_TRUE(state_decode(state_encode(state, ORIGIN, USER), ORIGIN, USER, back, error, sizeof error));
    ASSERT_EQ(json_array_size(back.queue.get()), static_cast<size_t>(STATE_QUEUE_MAX));
    // current is an index into the shortened queue, so it has to move along with the cut. The "n"
    // of the entry it points to shows that it is still the same track.
    json_t *current = json_array_get(back.queue.get(), static_cast<size_t>(back.current));
    EXPECT_EQ(json_integer_value(json_object_get(current, "n")), STATE_QUEUE_MAX + 250);
}

TEST(StateCodec, ForeignDamagedAndOddFilesAreNeverTrusted)
{
    // Each text is taken or refused as a whole, and the error names the check that failed: not a
    // JSON object, another version, or an origin and userId other than the caller's. A missing
    // userId counts as another account. A repeated key makes the text unreadable even when both
    // values agree.
    struct {
        std::string text;
        bool accepted;
        const char *error;
    } whole[] = {
        {"", false, "état enregistré illisible"},
        {"{not json", false, "état enregistré illisible"},
        {"[1, 2]", false, "état enregistré illisible"},
        {R"({"version": 2, "origin": "https://tunora.example", "userId": "u-1"})", false,
         "état enregistré d'une autre version"},
        {R"({"version": 1, "origin": "https://other.example", "userId": "u-1"})", false,
         "état enregistré d'un autre compte"},
        {R"({"version": 1, "origin": "https://tunora.example", "userId": "u-2"})", false,
         "état enregistré d'un autre compte"},
        {R"({"version": 1, "origin": "https://tunora.example"})", false, "état enregistré d'un autre compte"},
        {R"({"version": 1, "origin": "https://tunora.example", "userId": "u-1", "userId": "u-1"})", false,
         "état enregistré illisible"},
        {R"({"version": 1, "origin": "https://tunora.example", "userId": "u-1"})", true, ""},
    };
    for (const auto &c : whole) {
        SavedState out;
        char error[200] = "";
        EXPECT_EQ(state_decode(c.text, ORIGIN, USER, out, error, sizeof error), c.accepted) << c.text;
        EXPECT_STREQ(error, c.error) << c.text;
    }

    // Fields out of range or of the wrong type are left unset, one by one.
    const std::string head = R"({"version": 1, "origin": "https://tunora.example", "userId": "u-1", )";
    // Each entry completes head into one object, and decoding succeeds for every one of them. The
    // queue is dropped when it is not an array, when one entry is not an object, or when current
    // falls outside it: with one track, 0 is kept while 1 and -1 are not. A bad position or label
    // does not cost the queue. repeat accepts 2 in the round trip but not 3, nor the real number
    // 1.0, and shuffle is refused as the number 1.
    struct {
        const char *fields;
        bool queue_kept;
    } fields[] = {
        {R"("volume": 101, "shuffle": 1, "repeat": 3, "panel": -1, "muteLevel": 0})", false},
        {R"("volume": "80", "repeat": 1.0, "queue": {}, "current": 0})", false},
        {R"("queue": [{"title": "a"}, 3], "current": 0})", false},
        {R"("queue": [{"title": "a"}], "current": 1})", false},
        {R"("queue": [{"title": "a"}], "current": -1})", false},
        {R"("queue": [{"title": "a"}], "current": 0, "position": -4, "label": 7})", true},
        {R"("queue": [{"title": "a"}], "current": 0, "position": 1e300})", true},
    };
    for (const auto &f : fields) {
        SavedState out;
        char error[200] = "";
        ASSERT_TRUE(state_decode(head + f.fields, ORIGIN, USER, out, error, sizeof error)) << f.fields;
        // Unset is -1 for these four settings, but 0 for mute_level and position and an empty text
        // for label.
        EXPECT_EQ(out.volume, -1) << f.fields;
        EXPECT_EQ(out.shuffle, -1) << f.fields;
        EXPECT_EQ(out.repeat, -1) << f.fields;
        EXPECT_EQ(out.panel, -1) << f.fields;
        EXPECT_EQ(out.mute_level, 0) << f.fields;
        EXPECT_EQ(out.queue != nullptr, f.queue_kept) << f.fields;
        EXPECT_EQ(out.position, 0.0) << f.fields;
        EXPECT_EQ(out.label, "") << f.fields;
    }
}

// Gives the test a new, empty home folder, so the state of the person running it is not touched.
// The environment belongs to the whole process, which is why SetUp sets it before the test body
// runs.
class StateFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/tunora-state-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        setenv("HOME", home_.c_str(), 1);
        // An XDG_STATE_HOME inherited from the shell would move the folder out of home_.
        unsetenv("XDG_STATE_HOME");
    }
    // Runs even when SetUp failed; home_ is then empty and the command removes nothing.
    void TearDown() override { std::system(("rm -rf '" + home_ + "'").c_str()); }
    std::string home_;
};

TEST_F(StateFileTest, SavedPrivatelyPerAccountAndRemoved)
{
    char path[1100];
    ASSERT_TRUE(state_file_path(ORIGIN, USER, path, sizeof path));
    // rfind from position 0 can match only at the start, so a result of 0 means the path has this
    // prefix.
    EXPECT_EQ(std::string(path).rfind(home_ + "/.local/state/tunora/state-", 0), 0u) << path;
    char other[1100];
    ASSERT_TRUE(state_file_path(ORIGIN, "u-2", other, sizeof other));
    EXPECT_STRNE(path, other) << "one file per account";
    ASSERT_TRUE(state_file_path("https://other.example", USER, other, sizeof other));
    EXPECT_STRNE(path, other) << "one file per service";

    SavedState none;
    char error[200] = "";
    // STATE_NONE means no file was found. STATE_IGNORED, further down, means one was found and
    // refused.
    EXPECT_EQ(state_load(ORIGIN, USER, none, error, sizeof error), STATE_NONE);

    ASSERT_TRUE(state_save(sample_state(), ORIGIN, USER));
    struct stat info {};
    ASSERT_EQ(stat(path, &info), 0);
    // st_mode also holds the file type, so the mask keeps just the permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((home_ + "/.local/state/tunora").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    SavedState back;
    EXPECT_EQ(state_load(ORIGIN, USER, back, error, sizeof error), STATE_LOADED);
    EXPECT_EQ(back.volume, 60);
    // Another account finds nothing; the file of this one is not read for it.
    EXPECT_EQ(state_load(ORIGIN, "u-2", back, error, sizeof error), STATE_NONE);

    // A file others may write is not trusted.
    chmod(path, 0666);
    // The content is still valid, so this refusal comes from the mode alone.
    EXPECT_EQ(state_load(ORIGIN, USER, back, error, sizeof error), STATE_IGNORED);
    EXPECT_STREQ(error, "état enregistré non sûr (propriétaire ou droits)");
    // Back to 0600 before the text is damaged; otherwise the load would stop at the mode and the
    // next message would not appear.
    chmod(path, 0600);
    // Neither is a damaged one.
    { std::ofstream(path) << "{\"version\": 1, \"ori"; }
    // The stream above was a temporary, so the cut text is already flushed and closed when
    // state_load opens the file.
    EXPECT_EQ(state_load(ORIGIN, USER, back, error, sizeof error), STATE_IGNORED);
    EXPECT_STREQ(error, "état enregistré illisible");

    // XDG_STATE_HOME, when absolute, holds the folder instead.
    setenv("XDG_STATE_HOME", (home_ + "/st").c_str(), 1);
    // The st folder does not exist yet, so state_save has to create the missing parents too.
    ASSERT_TRUE(state_save(sample_state(), ORIGIN, USER));
    char moved[1100];
    ASSERT_TRUE(state_file_path(ORIGIN, USER, moved, sizeof moved));
    EXPECT_EQ(std::string(moved).rfind(home_ + "/st/tunora/", 0), 0u);
    // Works on the path that the environment gives at this moment, which is the file under st.
    state_remove(ORIGIN, USER);
    EXPECT_NE(access(moved, F_OK), 0);
    setenv("XDG_STATE_HOME", "relative/dir", 1);
    ASSERT_TRUE(state_file_path(ORIGIN, USER, moved, sizeof moved));
    EXPECT_STREQ(moved, path) << "a relative XDG_STATE_HOME is ignored";
    unsetenv("XDG_STATE_HOME");
}

} // namespace
