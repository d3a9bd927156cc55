// Session file: path rules, tolerant reading, the exact written form, private modes and
// the atomic replace, against real files in a private temporary directory.
#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/session.h"
#include "common/str.h"

namespace {

// A private HOME and XDG_CONFIG_HOME per test; the environment is restored afterwards.
class SessionFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so the pattern must be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/tunora-session-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        // Both values are saved before either is changed. With XDG_CONFIG_HOME unset, the paths
        // come from HOME; only the home folder itself is created, so a test that saves also
        // exercises the creation of .config and tunora.
        save_env("HOME", saved_home_);
        save_env("XDG_CONFIG_HOME", saved_config_);
        setenv("HOME", (root_ + "/home").c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        mkdir((root_ + "/home").c_str(), 0700);
    }
    void TearDown() override
    {
        restore_env("HOME", saved_home_);
        restore_env("XDG_CONFIG_HOME", saved_config_);
        // The quotes are enough here because the path comes from the fixed pattern in SetUp, which
        // has no quote in it.
        std::string command = "rm -rf '" + root_ + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }

    std::string dir() const { return root_ + "/home/.config/tunora"; }
    std::string file() const { return dir() + "/tui-session.json"; }

    // Writes straight into the session file, without the temporary file and rename of a real save.
    // The mkdir results are ignored because the folders may already exist. An existing file is
    // truncated and keeps its mode, so a test that needs a certain mode sets it after this call.
    void write_file(const std::string &text)
    {
        mkdir((root_ + "/home/.config").c_str(), 0700);
        mkdir(dir().c_str(), 0700);
        std::ofstream out(file(), std::ios::binary | std::ios::trunc);
        out << text;
    }
    // Names in the session directory, sorted.
    std::vector<std::string> directory_entries() const
    {
        // A folder that cannot be opened gives the same empty list as an empty one. The names are
        // sorted because readdir promises no order, and the tests compare whole lists.
        std::vector<std::string> names;
        DIR *listing = opendir(dir().c_str());
        if (listing == nullptr)
            return names;
        while (const dirent *entry = readdir(listing)) {
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        }
        closedir(listing);
        std::sort(names.begin(), names.end());
        return names;
    }
    // Returns the raw bytes, so tests can compare the exact written form and not just the parsed
    // values. A missing file reads as an empty string.
    std::string read_file() const
    {
        std::ifstream in(file(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string root_;

private:
    // Remembers whether the variable existed at all: an unset variable and one set to an empty
    // string would otherwise look the same, and restoring would leave behind an empty variable.
    struct Saved {
        bool set = false;
        std::string value;
    };
    static void save_env(const char *name, Saved &saved)
    {
        // The text is copied at once because a later setenv or unsetenv may invalidate the pointer
        // that getenv returns.
        const char *value = getenv(name);
        saved.set = value != nullptr;
        saved.value = value != nullptr ? value : "";
    }
    static void restore_env(const char *name, const Saved &saved)
    {
        if (saved.set)
            setenv(name, saved.value.c_str(), 1);
        else
            unsetenv(name);
    }
    Saved saved_home_;
    Saved saved_config_;
};

// Fills the four text fields and leaves logged_out at its default. The values go through str_copy
// into fixed arrays, so tests with long names compare against the stored field, not against the
// text passed in.
Session make_session(const char *origin, const char *token, const char *id, const char *name)
{
    Session session;
    str_copy(session.origin, origin);
    str_copy(session.token, token);
    str_copy(session.user_id, id);
    str_copy(session.username, name);
    return session;
}

// Compares the texts up to their terminators, so bytes left over behind them do not matter.
// logged_out is not compared.
bool same_session(const Session &seen, const Session &expected)
{
    return strcmp(seen.origin, expected.origin) == 0 && strcmp(seen.token, expected.token) == 0 &&
           strcmp(seen.user_id, expected.user_id) == 0 && strcmp(seen.username, expected.username) == 0;
}


// An absolute XDG_CONFIG_HOME wins, even without HOME. A relative or empty one counts as unset,
// and then HOME with "/.config" is used. If HOME is also unset or empty, there is no path.
TEST_F(SessionFileTest, PathRules)
{
    struct Case {
        const char *config; // nullptr: unset
        const char *home;   // nullptr: unset
        const char *expect; // nullptr: no path
    } cases[] = {
        {"/xdg", "/home/u", "/xdg/tunora/tui-session.json"},
        {"relative/xdg", "/home/u", "/home/u/.config/tunora/tui-session.json"},
        {"", "/home/u", "/home/u/.config/tunora/tui-session.json"},
        {nullptr, "/home/u", "/home/u/.config/tunora/tui-session.json"},
        {"/xdg", nullptr, "/xdg/tunora/tui-session.json"},
        {nullptr, "", nullptr},
        {"relative", nullptr, nullptr},
        {nullptr, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.config ? c.config : "(unset)") + " / " + (c.home ? c.home : "(unset)"));
        if (c.config)
            setenv("XDG_CONFIG_HOME", c.config, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        if (c.home)
            setenv("HOME", c.home, 1);
        else
            unsetenv("HOME");
        char path[SESSION_FILE_PATH_MAX + 1];
        bool found = session_file_path(path, sizeof path);
        EXPECT_EQ(found, c.expect != nullptr);
        // The buffer is not initialised before the call, so on failure session_file_path itself
        // must store the empty string.
        EXPECT_STREQ(path, c.expect ? c.expect : "");
    }
}

TEST_F(SessionFileTest, OverlongDirectoryGivesNoPathInsteadOfACutOne)
{
    // 1,017 bytes + "/tunora" is one byte over the 1,023-byte limit.
    std::string config = "/" + std::string(1016, 'a');
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    char path[SESSION_FILE_PATH_MAX + 1];
    EXPECT_FALSE(session_dir_path(path, sizeof path));
    EXPECT_FALSE(session_file_path(path, sizeof path));
    Session session = make_session("http://o", "t", "", "");
    EXPECT_FALSE(session_save(session));
    // One byte shorter fits exactly.
    config = "/" + std::string(1015, 'a');
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // 1,016 bytes and the 7 of "/tunora" make exactly 1,023. Only the folder's path is checked
    // here; the file's path is 17 bytes longer.
    ASSERT_TRUE(session_dir_path(path, sizeof path));
    EXPECT_EQ(strlen(path), 1023u);
}

TEST_F(SessionFileTest, NoConfigurationDirectory)
{
    unsetenv("HOME");
    unsetenv("XDG_CONFIG_HOME");
    Session session = make_session("http://o", "tok", "1", "ann");
    EXPECT_FALSE(session_save(session));
    EXPECT_FALSE(session_load(session));
    session_remove(); // must not touch anything
}

// Loading and being usable are separate answers. A load needs a JSON object with a non-empty
// origin; a usable session also needs a token and must not be logged out. A member of the wrong
// type counts as absent, so "loggedOut":"true" as a string does not log the user out, and a
// numeric token leaves the token empty.
TEST_F(SessionFileTest, LoadIsTolerantAndStrictWhereItMatters)
{
    struct Case {
        const char *name;
        std::string text;
        bool loads;
        bool usable;
        const char *token;
        const char *user;
    } cases[] = {
        {"full", R"({"origin":"http://o","token":"t1","userId":"7","username":"Zoé"})", true, true, "t1", "Zoé"},
        {"origin and token only", R"({"origin":"http://o","token":"t1"})", true, true, "t1", ""},
        {"logged out with a token", R"({"origin":"http://o","token":"t1","loggedOut":true})", true, false, "t1", ""},
        {"loggedOut not true", R"({"origin":"http://o","token":"t1","loggedOut":"true"})", true, true, "t1", ""},
        {"loggedOut false", R"({"origin":"http://o","token":"t1","loggedOut":false})", true, true, "t1", ""},
        {"unknown members", R"({"x":[1,2],"origin":"http://o","token":"t1","extra":{}})", true, true, "t1", ""},
        {"ill-typed members", R"({"origin":"http://o","token":5,"username":null})", true, false, "", ""},
        {"no token", R"({"origin":"http://o"})", true, false, "", ""},
        {"empty origin", R"({"origin":"","token":"t1"})", false, false, "", ""},
        {"no origin", R"({"token":"t1"})", false, false, "", ""},
        {"array", R"([{"origin":"http://o","token":"t1"}])", false, false, "", ""},
        {"not json", "origin=http://o", false, false, "", ""},
        {"half a file", R"({"origin":"http://o","tok)", false, false, "", ""},
        {"empty", "", false, false, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(c.text);
        // The fields start filled so that a load which merely skips absent members is caught: with
        // no username in the file, "stale" must become empty.
        Session session = make_session("stale", "stale", "stale", "stale");
        EXPECT_EQ(session_load(session), c.loads);
        EXPECT_EQ(session_usable(session), c.usable);
        if (c.loads) {
            EXPECT_STREQ(session.origin, "http://o");
            EXPECT_STREQ(session.token, c.token);
            EXPECT_STREQ(session.username, c.user);
        } else {
            // Nothing of a failed load or of the previous content is left behind.
            EXPECT_STREQ(session.token, "");
            EXPECT_STREQ(session.origin, "");
        }
    }
    unlink(file().c_str());
    Session session;
    EXPECT_FALSE(session_load(session));
}

// Each field reacts differently to a value that is too long: the origin fails the whole load, the
// token is dropped, and the username is cut at a character boundary.
TEST_F(SessionFileTest, FieldLimits)
{
    std::string origin255 = "http://" + std::string(248, 'o');
    std::string token256(256, 't');
    std::string name = std::string(126, 'n') + "é"; // 128 bytes: the "é" does not fit
    write_file(R"({"origin":")" + origin255 + R"(","token":")" + token256 + R"(","username":")" + name + "\"}");
    Session session;
    ASSERT_TRUE(session_load(session));
    EXPECT_EQ(std::string(session.origin), origin255);
    // A cut token would only be refused by the service: an overlong one is not used.
    EXPECT_STREQ(session.token, "");
    EXPECT_FALSE(session_usable(session));
    // One byte of "é" would still fit after the 126 n's, but half a character is not valid UTF-8,
    // so both of its bytes go.
    EXPECT_EQ(std::string(session.username), std::string(126, 'n'));

    write_file(R"({"origin":"http://)" + std::string(249, 'o') + R"(","token":"t"})");
    EXPECT_FALSE(session_load(session)) << "a 256-byte origin would be cut into another origin";
}

TEST_F(SessionFileTest, OnlyTheFirst65535BytesAreRead)
{
    std::string head = R"({"origin":"http://o","token":"t1","pad":")";
    std::string tail = "\"}";
    // The padding fills whatever the head and tail leave, so the file is exactly 65,535 bytes
    // long. In the second file the only byte past the limit is the closing brace, and without it
    // the JSON is incomplete.
    write_file(head + std::string(65535 - head.size() - tail.size(), 'p') + tail);
    Session session;
    EXPECT_TRUE(session_load(session)) << "a file of exactly 65,535 bytes is read whole";
    write_file(head + std::string(65536 - head.size() - tail.size(), 'p') + tail);
    EXPECT_FALSE(session_load(session)) << "one byte more and the end is never read";
}

TEST_F(SessionFileTest, SaveWritesTheCompactFormInOrderAndRoundTrips)
{
    Session session = make_session("http://127.0.0.1:8080", "tok\"en", "42", "Zoé");
    ASSERT_TRUE(session_save(session));
    // Pins the format byte for byte: member order, no spaces, the quote in the token escaped, "é"
    // kept as UTF-8. loggedOut is left out while it is false.
    EXPECT_EQ(read_file(), R"({"origin":"http://127.0.0.1:8080","token":"tok\"en","userId":"42","username":"Zoé"})");
    Session back;
    ASSERT_TRUE(session_load(back));
    EXPECT_STREQ(back.origin, session.origin);
    EXPECT_STREQ(back.token, session.token);
    EXPECT_STREQ(back.user_id, "42");
    EXPECT_STREQ(back.username, "Zoé");
    EXPECT_FALSE(back.logged_out);
    EXPECT_NE(access((file() + ".tmp").c_str(), F_OK), 0) << "temporary file left behind";

    // Logging out keeps the file and its origin but empties the token, id and name. The result
    // still loads, unlike a removed file, yet is not usable.
    ASSERT_TRUE(session_mark_logged_out("http://127.0.0.1:8080"));
    EXPECT_EQ(read_file(), R"({"origin":"http://127.0.0.1:8080","token":"","userId":"","username":"","loggedOut":true})");
    ASSERT_TRUE(session_load(back));
    EXPECT_TRUE(back.logged_out);
    EXPECT_FALSE(session_usable(back));

    session_remove();
    EXPECT_NE(access(file().c_str(), F_OK), 0);
    session_remove(); // a second delete is harmless
}

TEST_F(SessionFileTest, PrivateModesEvenUnderAPermissiveUmask)
{
    // Neither the directory nor its parent exists yet.
    Session session = make_session("http://o", "secret", "1", "a");
    // With a umask of 0 nothing is masked off, so the private modes can come only from the save
    // itself.
    mode_t old_mask = umask(0);
    bool saved = session_save(session);
    // The umask belongs to the whole process and a failed ASSERT leaves the test at once, so it is
    // put back before the result is checked.
    umask(old_mask);
    ASSERT_TRUE(saved);
    struct stat info;
    ASSERT_EQ(stat((root_ + "/home/.config").c_str(), &info), 0);
    // The mask drops the file type but keeps the set-id and sticky bits, so a stray one of those
    // would fail the check as well.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(stat(file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(stat(dir().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    // Parent and directory both missing: both are created private.
    setenv("XDG_CONFIG_HOME", (root_ + "/cfg").c_str(), 1);
    umask(0);
    saved = session_save(session);
    umask(old_mask);
    ASSERT_TRUE(saved);
    ASSERT_EQ(stat((root_ + "/cfg/tunora").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(stat((root_ + "/cfg/tunora/tui-session.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(SessionFileTest, StaleWorldReadableTemporaryFileIsMadePrivate)
{
    // Needed for the folder it creates: the stale temporary file is placed in there next.
    write_file("{}");
    mode_t old_mask = umask(0);
    int stale = open((file() + ".tmp").c_str(), O_WRONLY | O_CREAT, 0666);
    ASSERT_GE(stale, 0);
    close(stale);
    // Sets the mode outright, since the mode given to open counts only when the file is created. A
    // rename keeps the mode of the file it moves, so a save that reused this leftover as it is
    // would end with a 0666 session file.
    chmod((file() + ".tmp").c_str(), 0666);
    Session session = make_session("http://o", "secret", "1", "a");
    bool saved = session_save(session);
    umask(old_mask);
    ASSERT_TRUE(saved);
    struct stat info;
    ASSERT_EQ(stat(file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(SessionFileTest, NonRegularFilesAreRefusedWithoutWaiting)
{
    // A pipe nobody writes to would block a plain open for ever; a link, a folder and a
    // device are not the session file either. Each load returns at once with no session.
    write_file(R"({"origin":"http://o","token":"t"})");
    // The good session stays in the folder under another name, so the link case points at content
    // that would load; what gets it refused is being a link.
    std::string target = dir() + "/elsewhere.json";
    ASSERT_EQ(rename(file().c_str(), target.c_str()), 0);
    struct Case {
        const char *name;
        std::function<int()> make;
    } cases[] = {
        {"fifo", [&] { return mkfifo(file().c_str(), 0600); }},
        {"link to a good file", [&] { return symlink(target.c_str(), file().c_str()); }},
        {"folder", [&] { return mkdir(file().c_str(), 0700); }},
        {"device", [&] { return symlink("/dev/zero", file().c_str()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.make(), 0);
        std::atomic<bool> done{false};
        // Starts with the opposite of the expected answer, so a load that never reports back
        // cannot pass for a refusal.
        bool loaded = true;
        SessionNote note = SESSION_NOTE_NONE;
        // The load runs in its own thread so that one that blocks fails the test instead of
        // hanging it. The loop below waits up to 200 times 10 ms, about 2 s.
        std::thread reader([&] {
            Session session;
            loaded = session_load(session, &note);
            done = true;
        });
        for (int i = 0; i < 200 && !done; i++)
            usleep(10000);
        // Opening the pipe for writing releases a reader stuck in its own open, and closing it
        // then gives that reader the end of the file. O_NONBLOCK makes this open fail instead of
        // waiting when there is no reader.
        if (!done) {
            // Unblock the reader so the test can end, then fail.
            int writer = open(file().c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                close(writer);
        }
        // `loaded` and `note` are plain variables written by the thread, so they may be read only
        // after the join.
        reader.join();
        EXPECT_TRUE(done.load()) << "the load waited on the file";
        EXPECT_FALSE(loaded);
        EXPECT_EQ(note, SESSION_NOTE_FILE_REFUSED);
        // Clears the name for the next case whatever stands there. For a link, rm removes the link
        // and not its target.
        std::string command = "rm -rf '" + file() + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
}

TEST_F(SessionFileTest, FilesAndFoldersOthersControlAreNotTrusted)
{
    const std::string good = R"({"origin":"http://o","token":"t"})";
    Session session;
    SessionNote note = SESSION_NOTE_NONE;

    // A file others may write into could have been planted or changed by them.
    for (mode_t mode : {0620, 0602, 0666}) {
        // 0620 lets the group write, 0602 everyone else, 0666 both; one such bit is enough for a
        // refusal.
        write_file(good);
        ASSERT_EQ(chmod(file().c_str(), mode), 0);
        EXPECT_FALSE(session_load(session, &note)) << std::oct << mode;
        EXPECT_EQ(note, SESSION_NOTE_FILE_REFUSED);
    }
    write_file(good);
    // Others may read this file but not write it, and that is accepted. The explicit mode is
    // needed because the rewritten file still has 0666 from the loop. The note must also go back
    // to none after the earlier refusals.
    ASSERT_EQ(chmod(file().c_str(), 0644), 0);
    EXPECT_TRUE(session_load(session, &note));
    EXPECT_EQ(note, SESSION_NOTE_NONE);

    // Another user's file (the test can only make one as root).
    if (geteuid() == 0) {
        ASSERT_EQ(chown(file().c_str(), 65534, 65534), 0);
        EXPECT_FALSE(session_load(session, &note));
        EXPECT_EQ(note, SESSION_NOTE_FILE_REFUSED);
        // The owner is put back because the steps below read this same file again.
        ASSERT_EQ(chown(file().c_str(), 0, 0), 0);
    }

    // The user's own folder open to everyone is closed again, then read.
    ASSERT_EQ(chmod(dir().c_str(), 0777), 0);
    // The repair removes only the write bits of group and others: 0777 becomes 0755, not 0700. The
    // load still succeeds and reports the repair once; the second load finds nothing to mend.
    EXPECT_TRUE(session_load(session, &note));
    EXPECT_EQ(note, SESSION_NOTE_DIR_REPAIRED);
    struct stat info;
    ASSERT_EQ(stat(dir().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_TRUE(session_load(session, &note));
    EXPECT_EQ(note, SESSION_NOTE_NONE);

    // Another user's folder: neither read nor written into.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(dir().c_str(), 65534, 65534), 0);
        EXPECT_FALSE(session_load(session, &note));
        EXPECT_EQ(note, SESSION_NOTE_DIR_REFUSED);
        EXPECT_FALSE(session_save(make_session("http://new", "t2", "u", "n")));
        ASSERT_EQ(chown(dir().c_str(), 0, 0), 0);
        EXPECT_TRUE(session_load(session, &note));
        EXPECT_STREQ(session.origin, "http://o");
    }
    session_wipe(session);
}

TEST_F(SessionFileTest, FailedSaveRemovesTheTemporaryFileAndKeepsTheOldOne)
{
    write_file(R"({"origin":"http://old","token":"t"})");
    // The temporary file cannot replace a directory standing where the file should be.
    std::string target = file();
    ASSERT_EQ(rename(target.c_str(), (dir() + "/kept.json").c_str()), 0);
    // A rename cannot put a regular file over a directory, even an empty one, so the save fails at
    // its last step, when the temporary file already exists.
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    Session session = make_session("http://new", "t2", "", "");
    EXPECT_FALSE(session_save(session));
    rmdir(target.c_str());
    EXPECT_EQ(directory_entries(), std::vector<std::string>{"kept.json"}) << "temporary file left behind";

    // A read-only directory: the temporary file cannot even be created.
    ASSERT_EQ(rename((dir() + "/kept.json").c_str(), target.c_str()), 0);
    // Root ignores permission bits, so a read-only folder would not stop its save; the check makes
    // sense only for an ordinary user.
    if (geteuid() != 0) {
        chmod(dir().c_str(), 0500);
        EXPECT_FALSE(session_save(session));
        chmod(dir().c_str(), 0700);
        Session back;
        ASSERT_TRUE(session_load(back));
        EXPECT_STREQ(back.origin, "http://old");
    }
    // Text that is not UTF-8 cannot be written as JSON: nothing is written at all.
    Session bad = make_session("http://o", "t", "", "\xff\xfe");
    // The bytes 0xff and 0xfe occur nowhere in valid UTF-8. The old session must still load
    // afterwards, so the refusal has to come before the file is replaced.
    EXPECT_FALSE(session_save(bad));
    Session back;
    ASSERT_TRUE(session_load(back));
    EXPECT_STREQ(back.origin, "http://old");
}

TEST_F(SessionFileTest, ReadersNeverSeeHalfAFile)
{
    // Two sessions with large names so a torn write would be visible; one thread keeps
    // replacing the file while another keeps reading it.
    Session a = make_session("http://a", "token-a", "1", std::string(120, 'a').c_str());
    Session b = make_session("http://b", "token-b", "2", std::string(120, 'b').c_str());
    // The file exists before the writer starts, and a rename replaces it in one step. That is why
    // the reader may count each failed load as an error, with no allowance for a missing file.
    ASSERT_TRUE(session_save(a));
    std::atomic<bool> stop{false};
    std::atomic<int> writes{0};
    std::thread writer([&] {
        for (int i = 0; i < 200 && !stop; i++) {
            session_save(i % 2 ? a : b);
            writes++;
        }
        // Ends the reader's loop, which otherwise runs for as long as there are writes to race
        // with.
        stop = true;
    });
    int reads = 0, bad = 0;
    while (!stop) {
        Session seen;
        if (!session_load(seen)) {
            bad++;
            continue;
        }
        bool whole = (strcmp(seen.origin, "http://a") == 0 && strcmp(seen.token, "token-a") == 0 &&
                      strcmp(seen.username, a.username) == 0) ||
                     (strcmp(seen.origin, "http://b") == 0 && strcmp(seen.token, "token-b") == 0 &&
                      strcmp(seen.username, b.username) == 0);
        if (!whole)
            bad++;
        reads++;
    }
    writer.join();
    EXPECT_EQ(writes.load(), 200);
    // Without at least one good read, a bad count of 0 would prove nothing.
    EXPECT_GT(reads, 0);
    EXPECT_EQ(bad, 0) << "a reader saw a missing, empty or mixed file";
}

TEST_F(SessionFileTest, TwoWritersAtOnceNeverMixTheirFiles)
{
    // The terminal client and the desktop program may both save at the same moment.
    // Sessions of different lengths: two writers sharing one temporary file would leave
    // the tail of the longer one behind the shorter one.
    Session a = make_session("http://a", "token-a", "1", std::string(200, 'a').c_str());
    Session b = make_session("http://b", "token-b", "2", "b");
    // Shared by both writers and the reader, hence atomic. A save that reports failure counts as
    // bad too: writers that overlap must both succeed, not just leave a whole file.
    std::atomic<int> bad{0};
    auto writer = [&](const Session &session) {
        for (int i = 0; i < 300; i++) {
            if (!session_save(session))
                bad++;
        }
    };
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            // The file may be missing before the first rename; once there it is whole.
            Session seen;
            // A failed load is let pass here, unlike in the test above, because no file exists
            // until one of the writers finishes its first save. What does load must equal one of
            // the two sessions in all four texts.
            if (session_load(seen) && !same_session(seen, a) && !same_session(seen, b))
                bad++;
        }
    });
    // std::thread copies its arguments; std::cref hands over a reference instead. Both sessions
    // outlive the threads and are only read.
    std::thread first(writer, std::cref(a));
    std::thread second(writer, std::cref(b));
    first.join();
    second.join();
    // Set only after both writers have finished, so the reader covers the whole time in which they
    // overlap.
    stop = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0) << "a save failed or a reader saw a mixed file";
    Session last;
    ASSERT_TRUE(session_load(last));
    // Either writer may do the last rename, so both origins are right.
    EXPECT_TRUE(strcmp(last.origin, "http://a") == 0 || strcmp(last.origin, "http://b") == 0);
    EXPECT_EQ(directory_entries(), std::vector<std::string>{"tui-session.json"})
        << "temporary files left behind";
}

TEST(SessionWipe, ClearsEveryByte)
{
    Session session = make_session("http://o", "secret", "1", "ann");
    // Makes the flag's byte non-zero beforehand, so the loop below can tell that it was cleared
    // too.
    session.logged_out = true;
    session_wipe(session);
    // Looks at the object as raw bytes, which covers the space behind each text's terminator and
    // any padding. Checking the fields as strings would pass as soon as their first byte was zero.
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&session);
    for (size_t i = 0; i < sizeof session; i++)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

} // namespace
