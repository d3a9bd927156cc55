// The updater's rules: reading the service's answer, comparing versions, the replacement
// script (run by a real shell over awkward paths) and the signature check against files
// signed by the minisign program.
#include "desktop/shell/updater.h"
#include "tests/desktop/files.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace {

// Drives the updater's functions directly, without its thread or a network: answers, signed
// comments and urls go in as literal text, while the script and the signatures are tried on real
// files. TempDir gives a test a folder that lasts as long as the object, and the signature fixture
// keeps its keys and files in one. The tables for signed comments and forged signatures also hold
// part of the reason expected, so a refusal on other grounds fails the test. The signature tests
// are skipped where minisign cannot be run.
class TempDir {
public:
    TempDir()
    {
        char *made = g_dir_make_tmp("tunora-updater-XXXXXX", nullptr);
        path_ = made;
        // glib allocated the name, so it goes back through g_free once path_ holds a copy.
        g_free(made);
    }
    ~TempDir() { run({"rm", "-rf", "--", path_.c_str()}); }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

} // namespace

TEST(Updater, VersionsComparedWithThisProgram)
{
    // The row of nines is too large for any built-in integer and must still count as newer, not
    // wrap to a small number. A short version is filled up with zeros, so 2.7 is older than 2.7.1.
    struct Case {
        const char *body;
        bool readable; // an answer with a text url and a readable version
        bool newer;
    } cases[] = {
        {R"({"version":"2.7.1","url":"https://x/a"})", true, false},
        {R"({"version":"2.7.2","url":"https://x/a"})", true, true},
        {R"({"version":"v2.8","url":"https://x/a"})", true, true},
        {R"({"version":"3","url":"https://x/a"})", true, true},
        {R"({"version":"2.7","url":"https://x/a"})", true, false},
        {R"({"version":"2.6.99","url":"https://x/a"})", true, false},
        {R"({"version":"release-2.8.0-beta","url":"https://x/a"})", true, true},
        {R"({"version":"99999999999999999999.0","url":"https://x/a"})", true, true},
        {R"({"version":"3.0.0"})", false, false},
        {R"({"version":"3.0.0","url":7})", false, false},
        {R"({"version":"unknown","url":"https://x/a"})", false, false},
        {R"({"version":3,"url":"https://x/a"})", false, false},
        {R"({"url":"https://x/a"})", false, false},
        {R"(["3.0.0"])", false, false},
        {"", false, false},
        {"not json", false, false},
    };
    for (const Case &c : cases) {
        std::optional<UpdateAnswer> answer = updater_parse_answer(c.body);
        // The order matters: the answer must exist before has_version is read, and the version
        // text is parsed only when there is one.
        bool readable = answer && answer->has_version && updater_version_number(answer->version).has_value();
        EXPECT_EQ(readable, c.readable) << c.body;
        EXPECT_EQ(answer && updater_is_newer(*answer), c.newer) << c.body;
    }
    EXPECT_EQ(updater_version_number("2.7"), 20700);
    EXPECT_EQ(updater_version_number("v2.8"), 20800);
    EXPECT_EQ(updater_version_number("2.7.1.9"), 20701);
}

// --version prints TUNORA_VERSION; the updater must compare answers with that very
// release, so an answer naming it is not newer and the next patch is.
TEST(Updater, OwnVersionIsTheReleasePrinted)
{
    EXPECT_EQ(updater_version_number(TUNORA_VERSION), UPDATER_OWN_VERSION);
    UpdateAnswer same{std::string(TUNORA_VERSION), "https://x/a", true};
    EXPECT_FALSE(updater_is_newer(same));
    UpdateAnswer next = same;
    next.version = "v" + next.version + "9";   // 2.7.1 -> v2.7.19: a later patch
    EXPECT_TRUE(updater_is_newer(next));
}

// Lays out the files as a hand-over would, runs the script to its end and judges it by what is
// left on disk.
TEST(Updater, ScriptReplacesTheProgramWhateverItsPath)
{
    TempDir dir;
    // Quotes, spaces, a command substitution and a newline must all stay literal.
    std::string folder = dir / "it's $(touch pwned) `x` \"q\"\nline";
    ASSERT_EQ(g_mkdir_with_parents(folder.c_str(), 0700), 0);
    std::string program = folder + "/tunora app";
    // The update's own folder, as awkward, which the script removes with its files.
    std::string update_folder = folder + "/upd $(x)";
    ASSERT_EQ(mkdir(update_folder.c_str(), 0700), 0);
    // Without quoting, the semicolon in this name would end one shell command and start another.
    std::string download = update_folder + "/update; rm -rf ~";
    std::string script = update_folder + "/tn update.sh";
    std::string marker = dir / "started";
    write_all(program, "old");
    // The new program is itself a shell script whose only effect is the marker, which shows that
    // it was started. The marker lies outside the awkward folder, so plain single quotes do here.
    write_all(download, "#!/bin/sh\necho started > '" + marker + "'\n");
    write_all(script, updater_script_text(program, download, script, update_folder));
    ASSERT_TRUE(run({"/bin/sh", script.c_str()}));
    // The new program may still be running when the shell returns, so this waits for the marker,
    // at most 100 * 50 ms = 5 s.
    for (int i = 0; i < 100 && !g_file_test(marker.c_str(), G_FILE_TEST_EXISTS); i++)
        g_usleep(50000);
    EXPECT_EQ(read_all(marker), "started\n");
    EXPECT_NE(read_all(program).find("echo started"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(program.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_FALSE(g_file_test(download.c_str(), G_FILE_TEST_EXISTS));
    EXPECT_FALSE(g_file_test(script.c_str(), G_FILE_TEST_EXISTS));
    EXPECT_FALSE(g_file_test(update_folder.c_str(), G_FILE_TEST_EXISTS));
    // The clean-up must stop at the update's own folder; this parent holds the program.
    EXPECT_TRUE(g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR));
    // A relative touch would land in the shell's working directory, so the current directory is
    // checked as well as the temporary folder.
    EXPECT_FALSE(g_file_test((dir / "pwned").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_FALSE(g_file_test("pwned", G_FILE_TEST_EXISTS));
}

TEST(Updater, SignedCommentMustNameTheOfferedNewerRelease)
{
    // The row signed 2.6.0 but offered as 2.8.0 expects "not newer", so that check comes before
    // the one against the offered version. Versions match by number, not by text: 3 and v3.0.0 are
    // the same release. A field name must match whole, which is why myversion does not count.
    struct Case {
        const char *comment;
        const char *version; // offered by the answer
        const char *url;
        bool accepted;
        const char *reason;
    } cases[] = {
        {"version:2.8.0 file:tunora", "2.8.0", "https://x/d/tunora", true, ""},
        {"timestamp:1700000000\tfile:tunora\tversion:v2.8", "2.8.0", "https://x/d/tunora?sig=1#f", true, ""},
        {"version:3 file:tunora-3", "v3.0.0", "https://x/tunora-3", true, ""},
        {"version:2.6.0 file:tunora", "2.8.0", "https://x/d/tunora", false, "not newer than this program"},
        {"version:2.7.1 file:tunora", "2.7.1", "https://x/d/tunora", false, "not newer than this program"},
        {"version:2.9.0 file:tunora", "2.8.0", "https://x/d/tunora", false, "not the version offered"},
        {"version:2.8.0 file:tunora", "99", "https://x/d/tunora", false, "not the version offered"},
        {"version:2.8.0 file:other", "2.8.0", "https://x/d/tunora", false, "not the file offered"},
        {"version:2.8.0 file:tunora", "2.8.0", "https://x/d/", false, "not the file offered"},
        {"timestamp:1700000000\tfile:tunora", "2.8.0", "https://x/d/tunora", false, "does not name"},
        {"version:2.8.0", "2.8.0", "https://x/d/tunora", false, "does not name"},
        {"myversion:2.8.0 file:tunora", "2.8.0", "https://x/d/tunora", false, "does not name"},
        {"", "2.8.0", "https://x/d/tunora", false, "does not name"},
    };
    for (const Case &c : cases) {
        UpdateAnswer answer{c.version, c.url, true};
        std::string why;
        EXPECT_EQ(updater_release_matches(c.comment, answer, why), c.accepted) << c.comment;
        // Accepted rows have an empty reason, which find locates at 0 in any text, so this line
        // only tests refusals.
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.comment << ": " << why;
    }
    // The slash inside the query must not be taken for the last one of the path.
    EXPECT_EQ(updater_file_name("https://h/a/b/tunora-2.8.0?x=/y#z"), "tunora-2.8.0");
    // The slashes after https: are not part of a path, so a bare host has no file name.
    EXPECT_EQ(updater_file_name("https://h"), "");
}

// A key pair and files signed with it by the minisign program.
class Signed : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!run({"minisign", "-v"}))
            GTEST_SKIP() << "minisign is not installed";
        ASSERT_TRUE(make_key("a"));
        // The second pair is well formed but signs nothing; it serves as the wrong key.
        ASSERT_TRUE(make_key("b"));
        file = dir / "program.bin";
        // The length is explicit because the bytes include a zero, where a C string would end. The
        // literal is split after \x7f because E is a hex digit and would join the escape.
        write_all(file, std::string("\x7f" "ELF program bytes\0\x01\x02", 22));
    }
    bool make_key(const std::string &name)
    {
        // -W leaves the secret key without a password, so neither this nor signing stops at a
        // prompt.
        return run({"minisign", "-G", "-W", "-f", "-p", (dir / name + ".pub").c_str(), "-s",
                    (dir / name + ".key").c_str()});
    }
    std::string public_key(const std::string &name)
    {
        std::string text = read_all(dir / name + ".pub");
        size_t nl = text.find('\n');
        // The key is the second line of the file, after a comment line. With newlines at 10 and 67
        // this takes 67 - 10 - 1 = 56 characters from index 11.
        return text.substr(nl + 1, text.find('\n', nl + 1) - nl - 1);
    }
    // Signs the file as it is on disk at the time of the call. Each call overwrites the same
    // signature file, but the text returned stays valid. With legacy set, -l signs the content
    // itself instead of its hash.
    std::string sign(const std::string &name, bool legacy = false)
    {
        std::string sig = dir / "sig";
        EXPECT_TRUE(legacy ? run({"minisign", "-S", "-l", "-s", (dir / name + ".key").c_str(), "-m", file.c_str(),
                                  "-x", sig.c_str()})
                           : run({"minisign", "-S", "-s", (dir / name + ".key").c_str(), "-m", file.c_str(), "-x",
                                  sig.c_str()}));
        return read_all(sig);
    }
    // gtest builds a new fixture object for each test, so keys and files are not shared between
    // tests.
    TempDir dir;
    std::string file;
};

TEST_F(Signed, GoodSignaturesPassPrehashedAndLegacy)
{
    std::string why;
    std::string trusted;
    EXPECT_TRUE(updater_verify_file(public_key("a"), file, sign("a"), why, &trusted)) << why;
    // What the updater matches against the answer is the signed comment itself.
    EXPECT_EQ(trusted.rfind("timestamp:", 0), 0u) << trusted;
    // sign passes no comment, so this is the one minisign writes by default, which names the file
    // without its folder.
    EXPECT_NE(trusted.find("file:program.bin"), std::string::npos) << trusted;
    EXPECT_TRUE(updater_verify_file(public_key("a"), file, sign("a", true), why)) << why;
}

TEST_F(Signed, EveryForgeryIsRejectedWithItsReason)
{
    std::string good = sign("a");
    std::string legacy = sign("a", true);
    std::string trusted_changed = good;
    // The leading newline keeps the search from stopping at the "untrusted comment: " line; adding
    // 1 steps over it.
    size_t at = trusted_changed.find("\ntrusted comment: ") + 1;
    // "trusted comment: " is 17 characters long, so the x becomes the first character of the
    // comment's text.
    trusted_changed.insert(at + 17, "x");
    std::string sig_flipped = good;
    size_t line2 = sig_flipped.find('\n') + 1;
    // Four base64 characters hold three bytes, so character 20 starts at byte 15. That is past the
    // 2 algorithm bytes and 8 key id bytes, so the signature itself changes and the key id still
    // matches.
    sig_flipped[line2 + 20] = sig_flipped[line2 + 20] == 'A' ? 'B' : 'A';
    struct Case {
        std::string key, signature;
        bool tamper_file;
        const char *reason;
    } cases[] = {
        {"", good, false, "no update signing key"},
        {"RWQ-not-a-key", good, false, "malformed"},
        {public_key("b"), good, false, "key id mismatch"},
        {public_key("a"), "", false, "malformed"},
        {public_key("a"), "untrusted comment: x\nAAAA\n", false, "malformed"},
        {public_key("a"), trusted_changed, false, "trusted comment"},
        {public_key("a"), sig_flipped, false, "does not match"},
        {public_key("a"), good, true, "does not match"},
        {public_key("a"), legacy, true, "does not match"},
    };
    std::string original = read_all(file);
    for (const Case &c : cases) {
        // The file is rewritten for every row, so a tampered copy does not carry over into the
        // next one.
        write_all(file, c.tamper_file ? original + "!" : original);
        std::string why;
        EXPECT_FALSE(updater_verify_file(c.key, file, c.signature, why)) << c.reason;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    std::string why;
    // With a good key and signature, a file that cannot be read must still be refused.
    EXPECT_FALSE(updater_verify_file(public_key("a"), dir / "missing", good, why));
}
