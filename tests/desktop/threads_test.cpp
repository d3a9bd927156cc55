// The desktop program's own threads, driven without the program: the updater thread
// (check, download, signature check, hand-over) and the plug-in download threads, each
// against the local service over HTTPS through the real curl, handing their results to
// a real web view's main loop in an Xvfb server of the test's own. The ThreadSanitizer
// build runs these for the hand-offs between those threads and the main thread.
#include <gtest/gtest.h>

#include <glib.h>
#include <jansson.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <vector>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/owned.h"
#include "desktop/plugins/plugin.h"
#include "desktop/shell/updater.h"
#include "desktop/webview/webview.h"
#include "tests/desktop/files.h"
#include "tests/desktop/xvfb.h"
#include "tests/support/local_service.h"

namespace {

XvfbDisplay *g_display = nullptr;
LocalService *g_service = nullptr;

bool exists(const std::string &path)
{
    return g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
}

std::string hex(const std::string &bytes)
{
    std::string out;
    char two[3];
    for (unsigned char c : bytes) {
        snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

// One web view per test, in the suite's Xvfb server, with the suite's local service over
// HTTPS (curl trusts its certificate through CURL_CA_BUNDLE) and a fresh folder.
class DesktopThreads : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        unsetenv("WAYLAND_DISPLAY");
        setenv("GDK_BACKEND", "x11", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
        // WebKit's sandbox cannot start as root (test machines); it stays on elsewhere.
        if (geteuid() == 0)
            setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
        g_display = new XvfbDisplay();
        g_service = new LocalService(true);
        setenv("CURL_CA_BUNDLE", g_service->cert_file().c_str(), 1);
        setenv("NO_PROXY", "*", 1);
        setenv("no_proxy", "*", 1);
    }
    static void TearDownTestSuite()
    {
        delete g_service;
        g_service = nullptr;
        delete g_display;
        g_display = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(g_display->ok()) << "Xvfb did not start";
        ASSERT_TRUE(g_service->ok()) << g_service->error();
        ASSERT_TRUE(g_service->reset());
        char *made = g_dir_make_tmp("tunora-threads-XXXXXX", nullptr);
        ASSERT_NE(made, nullptr);
        dir_ = made;
        g_free(made);
        view_ = webview_create(0, nullptr);
        ASSERT_NE(view_, nullptr);
    }
    void TearDown() override
    {
        if (view_ != nullptr)
            webview_destroy(view_);
        if (!dir_.empty())
            run({"rm", "-rf", "--", dir_.c_str()});
    }

    // Runs the main loop until the work under test ends it with webview_terminate. The
    // guard only turns a hang into a failure; it bounds nothing the test checks.
    void run_loop()
    {
        guard_fired_ = false;
        guint guard = g_timeout_add_seconds(
            120,
            [](gpointer self) {
                auto *test = static_cast<DesktopThreads *>(self);
                test->guard_fired_ = true;
                webview_terminate(test->view_);
                return G_SOURCE_REMOVE;
            },
            this);
        webview_run(view_);
        if (!guard_fired_)
            g_source_remove(guard);
        ASSERT_FALSE(guard_fired_) << "the work never came back to the main loop";
    }

    std::string path(const std::string &name) const { return dir_ + "/" + name; }

    // True when the service's request log holds a request for path (query included).
    static bool requested(const std::string &path)
    {
        return g_service->requests_json().find("\"path\": \"" + path + "\"") != std::string::npos;
    }

    webview_t view_ = nullptr;
    std::string dir_;
    bool guard_fired_ = false;  // main thread only
};

// -- the updater thread -------------------------------------------------------------

// What the updater thread handed over. Written by the updater thread before it
// dispatches its done work; read by the main thread once that work has run.
struct HandOver {
    bool called = false;
    std::string folder;        // the update's private folder
    mode_t folder_mode = 0;
    std::string script;
    std::string script_text;
    mode_t script_mode = 0;
    std::string download;
};
HandOver g_hand_over;

void record_hand_over(const UpdaterJob &job, const std::string &script)
{
    g_hand_over.called = true;
    g_hand_over.script = script;
    g_hand_over.script_text = read_all(script);
    struct stat st {};
    if (stat(script.c_str(), &st) == 0)
        g_hand_over.script_mode = st.st_mode & 0777;
    g_hand_over.folder = script.substr(0, script.rfind('/'));
    if (stat(g_hand_over.folder.c_str(), &st) == 0)
        g_hand_over.folder_mode = st.st_mode & 0777;
    g_hand_over.download = read_all(g_hand_over.folder + "/tunora_update.bin");
}

// Names in folder, sorted.
std::vector<std::string> entries(const std::string &folder)
{
    std::vector<std::string> names;
    if (DIR *dir = opendir(folder.c_str())) {
        while (struct dirent *e = readdir(dir))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class UpdaterThread : public DesktopThreads {
protected:
    void SetUp() override
    {
        DesktopThreads::SetUp();
        if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure())
            return;
        if (!run({"minisign", "-v"}))
            GTEST_SKIP() << "minisign is not installed";
        ASSERT_TRUE(run({"minisign", "-G", "-W", "-f", "-p", path("key.pub").c_str(), "-s",
                         path("key.sec").c_str()}));
        std::string text = read_all(path("key.pub"));
        size_t nl = text.find('\n');
        public_key_ = text.substr(nl + 1, text.find('\n', nl + 1) - nl - 1);
        ASSERT_EQ(mkdir(path("tmp").c_str(), 0700), 0);
        program_ = path("tunora-app");
        write_all(program_, "old program");
        g_hand_over = HandOver{};
    }

    // A minisign signature of bytes whose trusted comment names what was signed (a
    // release is signed with -t "version:<version> file:<name>"); an empty comment keeps
    // minisign's own.
    std::string sign(const std::string &bytes, const std::string &comment = "version:2.8.0 file:tunora")
    {
        std::string file = path("signed.bin");
        write_all(file, bytes);
        if (comment.empty())
            EXPECT_TRUE(run({"minisign", "-S", "-s", path("key.sec").c_str(), "-m", file.c_str()}));
        else
            EXPECT_TRUE(run({"minisign", "-S", "-s", path("key.sec").c_str(), "-m", file.c_str(), "-t",
                             comment.c_str()}));
        return read_all(file + ".minisig");
    }

    // The service offers version at url; /releases/tunora serves body and its ".minisig"
    // serves signature (both through a redirect to the service's byte echo, as a release
    // host would be reached).
    void offer(const std::string &version, const std::string &url, const std::string &body,
               const std::string &signature)
    {
        json_t *answer = json_pack("{s:s, s:s}", "version", version.c_str(), "url", url.c_str());
        OwnedPtr<char, free> text(json_dumps(answer, 0));
        json_decref(answer);
        ASSERT_EQ(g_service->request("POST", "/__control/desktop-latest", text.get()).status, 200);
        std::string rules = "[{\"path\": \"/releases/tunora.minisig\", \"redirect\": \"/__webapp/bytes?hex=" +
                            hex(signature) + "\"}, {\"path\": \"/releases/tunora\", \"redirect\": "
                            "\"/__webapp/bytes?hex=" + hex(body) + "\"}]";
        ASSERT_TRUE(g_service->faults(rules));
    }

    // One run of the updater thread, as the program starts it but without its delay and
    // with the hand-over recorded; returns when its done work has run on the main loop.
    void run_updater()
    {
        UpdaterJob job = updater_job_for(view_, g_service->url().c_str(), public_key_.c_str());
        job.tmp_dir = path("tmp");
        job.program = program_;
        job.delay_ms = 0;
        job.hand_over = record_hand_over;
        if (download_max_ != 0)
            job.download_max = download_max_;
        job.done = [](webview_t w, void *) { webview_terminate(w); };
        updater_start(std::move(job));
        run_loop();
    }

    std::string public_key_;
    std::string program_;
    size_t download_max_ = 0;
};

TEST_F(UpdaterThread, SignedNewerUpdateIsHandedOverWithItsScript)
{
    const std::string update = std::string("\x7f" "ELF new program\0\x01", 19);
    offer("2.8.0", g_service->url() + "/releases/tunora", update, sign(update));
    run_updater();
    ASSERT_TRUE(g_hand_over.called);
    // The files live in a fresh private folder of the temporary folder.
    const std::string &folder = g_hand_over.folder;
    EXPECT_EQ(folder.rfind(path("tmp/tunora-update-"), 0), 0u) << folder;
    EXPECT_EQ(g_hand_over.folder_mode, 0700u);
    std::string download = folder + "/tunora_update.bin";
    std::string script = folder + "/tn_update.sh";
    EXPECT_EQ(g_hand_over.script, script);
    EXPECT_EQ(g_hand_over.download, update);
    EXPECT_EQ(g_hand_over.script_text, updater_script_text(program_, download, script, folder));
    EXPECT_EQ(g_hand_over.script_mode, 0755u);
    EXPECT_TRUE(requested("/api/desktop/latest?platform=linux"));
    EXPECT_TRUE(requested("/releases/tunora"));
    EXPECT_TRUE(requested("/releases/tunora.minisig"));
    // The program itself is the script's to replace.
    EXPECT_EQ(read_all(program_), "old program");
}

TEST_F(UpdaterThread, AnythingButASignedNewerUpdateEndsInTheMainWindow)
{
    const std::string update = "new program";
    struct Case {
        const char *name;
        const char *version;
        std::string url;
        std::string signature;
        bool fetched;  // the download was asked for (and then deleted)
    } cases[] = {
        {"forged", "2.8.0", g_service->url() + "/releases/tunora", sign(update + "!"), true},
        {"unsigned", "2.8.0", g_service->url() + "/releases/tunora", "", true},
        {"same version", "2.7.1", g_service->url() + "/releases/tunora", sign(update), false},
        {"plain http", "2.8.0", "http://127.0.0.1:9/releases/tunora", sign(update), false},
        // A genuine older release offered under a newer number: its signed comment tells.
        {"older release as newer", "2.8.0", g_service->url() + "/releases/tunora",
         sign(update, "version:2.6.0 file:tunora"), true},
        {"signed for the running version", "2.8.0", g_service->url() + "/releases/tunora",
         sign(update, "version:2.7.1 file:tunora"), true},
        {"signed for another version", "2.8.0", g_service->url() + "/releases/tunora",
         sign(update, "version:2.9.0 file:tunora"), true},
        {"signed for another file", "2.8.0", g_service->url() + "/releases/tunora",
         sign(update, "version:2.8.0 file:tunora-cli"), true},
        {"comment names nothing", "2.8.0", g_service->url() + "/releases/tunora", sign(update, ""), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(g_service->reset());
        offer(c.version, c.url, update, c.signature);
        run_updater();
        EXPECT_FALSE(g_hand_over.called);
        EXPECT_TRUE(requested("/api/desktop/latest?platform=linux"));
        EXPECT_EQ(requested("/releases/tunora"), c.fetched);
        EXPECT_EQ(entries(path("tmp")), std::vector<std::string>{});
        EXPECT_EQ(read_all(program_), "old program");
    }
}

TEST_F(UpdaterThread, DownloadOverTheLimitIsStoppedAndDeleted)
{
    const std::string update(6000, 'x');
    offer("2.8.0", g_service->url() + "/releases/tunora", update, sign(update));
    download_max_ = 2048;
    run_updater();
    EXPECT_FALSE(g_hand_over.called);
    EXPECT_TRUE(requested("/releases/tunora"));
    EXPECT_FALSE(requested("/releases/tunora.minisig"));
    EXPECT_EQ(entries(path("tmp")), std::vector<std::string>{});
    // The limit itself is fine.
    ASSERT_TRUE(g_service->reset());
    offer("2.8.0", g_service->url() + "/releases/tunora", update, sign(update));
    download_max_ = update.size();
    run_updater();
    EXPECT_TRUE(g_hand_over.called);
}

TEST_F(UpdaterThread, FilesPlantedInTheSharedFolderNeitherBlockNorReplaceTheUpdate)
{
    // Another user's folder at the download's name, and a link at the script's name to a
    // file of theirs: the update goes through its own folder and leaves both alone.
    ASSERT_EQ(mkdir(path("tmp/tunora_update.bin").c_str(), 0777), 0);
    write_all(path("elsewhere"), "not ours");
    ASSERT_EQ(symlink(path("elsewhere").c_str(), path("tmp/tn_update.sh").c_str()), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(path("tmp/tunora_update.bin").c_str(), 65534, 65534), 0);
        ASSERT_EQ(lchown(path("tmp/tn_update.sh").c_str(), 65534, 65534), 0);
    }
    const std::string update = "new program";
    offer("2.8.0", g_service->url() + "/releases/tunora", update, sign(update));
    run_updater();
    ASSERT_TRUE(g_hand_over.called);
    EXPECT_EQ(g_hand_over.download, update);
    EXPECT_NE(g_hand_over.folder, path("tmp"));
    EXPECT_EQ(read_all(path("elsewhere")), "not ours");
    EXPECT_TRUE(g_file_test(path("tmp/tunora_update.bin").c_str(), G_FILE_TEST_IS_DIR));
    EXPECT_TRUE(g_file_test(path("tmp/tn_update.sh").c_str(), G_FILE_TEST_IS_SYMLINK));
}

TEST_F(UpdaterThread, ReadOnlyProgramIsNeverReplaced)
{
    const std::string update = "new program";
    offer("2.8.0", g_service->url() + "/releases/tunora", update, sign(update));
    // A missing program file stands for one the user cannot write (the tests may run as
    // root, who can write any file).
    program_ = path("not-there");
    run_updater();
    EXPECT_FALSE(g_hand_over.called);
    EXPECT_TRUE(requested("/api/desktop/latest?platform=linux"));
    EXPECT_FALSE(requested("/releases/tunora"));
}

TEST_F(UpdaterThread, WithoutAReleaseKeyNothingIsDownloaded)
{
    const std::string update = "new program";
    offer("2.8.0", g_service->url() + "/releases/tunora", update, sign(update));
    public_key_.clear();
    run_updater();
    EXPECT_FALSE(g_hand_over.called);
    EXPECT_TRUE(requested("/api/desktop/latest?platform=linux"));
    EXPECT_FALSE(requested("/releases/tunora"));
    EXPECT_FALSE(exists(path("tmp/tunora_update.bin")));
}

// -- the plug-in download threads ---------------------------------------------------

// The page's answer: the JSON text of the arguments of tnTestDone. Main thread only.
std::string g_page_answer;

void on_test_done(const char *id, const char *req, void *arg)
{
    auto w = static_cast<webview_t>(arg);
    g_page_answer = req;
    webview_return(w, id, 0, "true");
    webview_terminate(w);
}

TEST_F(DesktopThreads, PluginDownloadsRunSideBySideAndSettleTheirCalls)
{
    PluginStore store = plugin_store_at(path("config"));
    plugin_bridge_install(view_, store, false);
    ASSERT_TRUE(webview_bind(view_, "tnTestDone", on_test_done, view_));
    g_page_answer.clear();
    // Several downloads at once, each on its own thread, settled in any order.
    std::string base = g_service->url();
    std::string page = "<script>Promise.allSettled(["
                       "tnPluginsHttpGet('" + base + "/__webapp/bytes?hex=2f2f20c3a9'),"
                       "tnPluginsHttpGet('" + base + "/__webapp/bytes-nowhere'),"
                       "tnPluginsHttpGet('" + base + "/__webapp/bytes?hex=636166e9'),"
                       "tnPluginsHttpGet('" + base + "/__webapp/bytes?hex=6f6b'),"
                       "tnPluginsHttpGet('http://127.0.0.1:9/x.js')"
                       "]).then(r => tnTestDone(r.map(x => x.status === 'fulfilled' ? ['ok', x.value] "
                       ": ['no', x.reason])));</script>";
    webview_set_html(view_, page.c_str());
    run_loop();
    json_error_t error;
    OwnedPtr<json_t, json_decref> args(json_loads(g_page_answer.c_str(), 0, &error));
    ASSERT_TRUE(args) << g_page_answer;
    json_t *results = json_array_get(args.get(), 0);
    const std::pair<const char *, const char *> expected[] = {
        {"ok", "// \xc3\xa9"},
        {"no", "Téléchargement impossible"},
        {"no", "Le fichier reçu n'est pas du texte"},
        {"ok", "ok"},
        {"no", "Seules les adresses https sont acceptées"},
    };
    ASSERT_EQ(json_array_size(results), std::size(expected)) << g_page_answer;
    for (size_t i = 0; i < std::size(expected); i++) {
        json_t *result = json_array_get(results, i);
        EXPECT_STREQ(json_string_value(json_array_get(result, 0)), expected[i].first) << i;
        EXPECT_STREQ(json_string_value(json_array_get(result, 1)), expected[i].second) << i;
    }
}

} // namespace
