// The plug-in store: name rules, files through the store, the five store functions, the
// boot list, and downloads through the real curl against the local service over HTTPS.
#include "desktop/plugins/plugin.h"
#include "tests/support/local_service.h"

#include <gtest/gtest.h>
#include <jansson.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <glib.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(PluginNames, ListableAndInstallable)
{
    struct Case {
        std::string name;
        bool listable;
        bool installable;
    };
    // Two rules apply. The wider one covers files copied into the folder by hand, up to 100 bytes;
    // the narrower one covers names given to an install, 5 to 52 bytes of lower-case letters,
    // digits and hyphens before ".js". Each installable row is listable too, so an installed file
    // can later be listed, switched and removed.
    const Case cases[] = {
        {"my-plugin.js", true, true},
        {"a1.js", true, true},
        {"9lives.js", true, true},
        {"x.js", true, false},            // 4 bytes: listable, too short to install
        {"My-Plugin.js", true, false},    // capitals
        {"My Plugin.js", true, false},    // space
        {"-x.js", true, false},           // first character
        {"my_plugin.js", true, false},    // underscore
        {"a.b.js", true, false},          // inner dot
        {".hidden.js", false, false},
        {"a..b.js", false, false},
        {"..js", false, false},
        {"plugin.JS", false, false},
        {"plugin.js.tmp", false, false},
        {"plug/in.js", false, false},
        {"plüg.js", false, false},
        {".js", false, false},
        {std::string(49, 'a') + ".js", true, true},   // 52 bytes
        {std::string(50, 'a') + ".js", true, false},  // 53 bytes
        {std::string(97, 'a') + ".js", true, false},  // 100 bytes
        {std::string(98, 'a') + ".js", false, false}, // 101 bytes
    };
    for (const Case &c : cases) {
        EXPECT_EQ(plugin_name_listable(c.name), c.listable) << c.name;
        EXPECT_EQ(plugin_name_installable(c.name), c.installable) << c.name;
    }
}

TEST(PluginDownloads, OnlyPlainHttpsAddresses)
{
    const std::pair<std::string, bool> cases[] = {
        {"https://a", true},
        {"https://", false},               // 8 bytes
        {"http://example.com/x.js", false},
        {"HTTPS://example.com/x.js", false},
        {"ftp://example.com/x.js", false},
        {"https://example.com/a b.js", false},
        {"https://example.com/a\tb.js", false},
        {"https://example.com/\x7f.js", false},
        {"https://example.com/" + std::string(1980, 'a'), true},  // 2,000 bytes
        {"https://example.com/" + std::string(1981, 'a'), false}, // 2,001 bytes
    };
    for (const auto &[url, ok] : cases)
        EXPECT_EQ(plugin_url_acceptable(url), ok) << url.substr(0, 40);
}

TEST(PluginBoot, WrapsTheSourceForThePageBootEntry)
{
    // The file name goes in as a JSON string, hence the escaped quote. When __boot gives nothing
    // back, the wrapper returns before the source runs. The line break after the source matters:
    // without it, a source ending in a // comment would swallow the closing brackets. An exception
    // from the source goes to h.failed and does not leave the wrapper.
    EXPECT_EQ(plugin_boot_wrap("a\"b.js", "x();"),
              "(function(){var h=window.Tunora&&window.Tunora.__boot&&window.Tunora.__boot(\"a\\\"b.js\");"
              "if(!h)return;try{(function(Tunora,plugin){\nx();\n}).call(window,h.api,h.plugin);h.started();}"
              "catch(e){h.failed(e);}})();");
}

// A store in a fresh configuration folder.
class PluginStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/tunora-plugins-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        // The configuration folder itself is not made here: either put() makes it or the store
        // does on its first write.
        store = plugin_store_at(root + "/tunora");
    }
    void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }

    // Settles function with the arguments args (a JSON array text).
    PluginReply call(const char *function, const std::string &args)
    {
        // safe_mode is handed over as a variable the call can change: tnPluginsSetSafeMode sets
        // it, and later calls and booted() read it from the fixture.
        return plugin_call(store, safe_mode, function, args.c_str());
    }
    // The resolved JSON of a call that must succeed.
    json_t *ok(const char *function, const std::string &args)
    {
        // Returns a new reference, which the caller must release with json_decref. JSON_DECODE_ANY
        // is needed because a reply may be a bare value and not an array or object.
        PluginReply r = call(function, args);
        EXPECT_EQ(r.status, 0) << function << " " << r.json;
        json_t *v = json_loads(r.json.c_str(), JSON_DECODE_ANY, nullptr);
        EXPECT_NE(v, nullptr) << r.json;
        return v;
    }
    // The rejection text of a call that must fail.
    std::string refused(const char *function, const std::string &args)
    {
        PluginReply r = call(function, args);
        EXPECT_NE(r.status, 0) << function << " " << args.substr(0, 60);
        json_t *v = json_loads(r.json.c_str(), JSON_DECODE_ANY, nullptr);
        // A reply that is no JSON string turns into a text unlike any expected message, so the
        // caller's comparison fails and shows it. The text is copied before json_decref frees the
        // memory behind it.
        std::string text = json_is_string(v) ? json_string_value(v) : "(not a JSON string: " + r.json + ")";
        json_decref(v);
        return text;
    }
    static std::string args(std::initializer_list<json_t *> items)
    {
        // json_array_append_new takes over each reference, so callers build the items in place and
        // release none of them.
        json_t *a = json_array();
        for (json_t *i : items)
            json_array_append_new(a, i);
        char *text = json_dumps(a, JSON_COMPACT | JSON_ENCODE_ANY);
        std::string out = text;
        free(text);
        json_decref(a);
        return out;
    }
    static std::string install_args(const std::string &name, const std::string &source)
    {
        // The source is passed with its length, so the JSON string does not depend on a
        // terminating NUL.
        return args({json_string(name.c_str()), json_stringn(source.data(), source.size())});
    }
    void put(const std::string &name, const std::string &bytes)
    {
        // Writes directly, past the store's checks, to plant files that an install would refuse.
        // The mkdir results are ignored because the folders may already exist, as on a second
        // put().
        mkdir(store.config_dir.c_str(), 0700);
        mkdir(store.plugin_dir.c_str(), 0700);
        std::ofstream(store.plugin_dir + "/" + name, std::ios::binary) << bytes;
    }
    // Names in a folder, sorted.
    static std::vector<std::string> names_in(const std::string &folder)
    {
        std::vector<std::string> names;
        // Unlike plugin_list_files, this applies no name rule, so hidden files and leftover
        // temporary files show up. A folder that cannot be opened gives an empty list.
        if (DIR *dir = opendir(folder.c_str())) {
            while (struct dirent *e = readdir(dir))
                if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                    names.push_back(e->d_name);
            closedir(dir);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string slurp(const std::string &path)
    {
        // A missing file reads as "", the same as an empty one; a test that must tell them apart
        // has to check existence as well.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::vector<std::string> booted()
    {
        std::vector<std::string> names;
        for (const PluginBoot &b : plugin_boot_list(store, safe_mode))
            names.push_back(b.name);
        return names;
    }
    // file -> enabled flag, from the listing.
    std::map<std::string, bool> listed_flags()
    {
        json_t *list = ok("tnPluginsList", "[]");
        std::map<std::string, bool> out;
        size_t i;
        json_t *p;
        // The loop only borrows its items, so releasing the list is enough; the names are copied
        // into the map first.
        json_array_foreach(json_object_get(list, "plugins"), i, p)
            out[json_string_value(json_object_get(p, "file"))] = json_is_true(json_object_get(p, "enabled"));
        json_decref(list);
        return out;
    }

    std::string root;
    PluginStore store;
    bool safe_mode = false;
};

// 39 bytes: 20 for the marker line and 19 for the console line, line breaks included. The listing
// test expects that number as the size.
const std::string SOURCE = "// ==TunoraPlugin==\nconsole.log('hi');\n";

TEST_F(PluginStoreTest, InstallChecksInOrderAndReplaces)
{
    struct Case {
        std::string args;
        const char *error;
    };
    // One byte over the limit. The marker is written over the first bytes without changing the
    // length, so size is the only reason to refuse this source.
    std::string big(PLUGIN_SOURCE_MAX + 1, 'x');
    big.replace(0, strlen(PLUGIN_MARKER), PLUGIN_MARKER);
    // Several rows break more than one rule, which fixes the order of the checks: "bad name.js"
    // with no source gets the name error, and an empty source, which also lacks the marker, gets
    // the empty-file error. An argument of the wrong type counts as a bad name or an empty file.
    const Case cases[] = {
        {install_args("My-Plugin.js", SOURCE), "Nom de plugin invalide"},
        {install_args("-x.js", SOURCE), "Nom de plugin invalide"},
        {install_args("x.js", SOURCE), "Nom de plugin invalide"},
        {install_args(std::string(50, 'a') + ".js", SOURCE), "Nom de plugin invalide"},
        {install_args("bad name.js", ""), "Nom de plugin invalide"},  // the name is checked first
        {args({json_integer(3), json_string(SOURCE.c_str())}), "Nom de plugin invalide"},
        {install_args("ok.js", ""), "Fichier vide"},
        {args({json_string("ok.js"), json_integer(5)}), "Fichier vide"},
        {args({json_string("ok.js")}), "Fichier vide"},
        {install_args("ok.js", big), "Fichier trop gros (2 Mo au plus)"},
        {install_args("ok.js", "console.log(1)"), "L'en-tête ==TunoraPlugin== manque"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(refused("tnPluginsInstall", c.args), c.error) << c.args.substr(0, 60);
    // No refused call may have left a file behind.
    EXPECT_TRUE(plugin_list_files(store).empty());

    // Dropping the last "x" leaves the marker at the front intact and shows that the limit itself
    // is accepted.
    big.pop_back(); // exactly 2 MiB
    json_decref(ok("tnPluginsInstall", install_args("big.js", big)));
    // Here the marker follows other text, so it need not open the file. The second install under
    // the same name replaces the first without an error.
    json_decref(ok("tnPluginsInstall", install_args("my-plugin.js", "old " + SOURCE)));
    json_decref(ok("tnPluginsInstall", install_args("my-plugin.js", SOURCE)));
    EXPECT_EQ(plugin_list_files(store), (std::vector<std::string>{"big.js", "my-plugin.js"}));
    EXPECT_EQ(slurp(store.plugin_dir + "/my-plugin.js"), SOURCE);
    EXPECT_EQ(slurp(store.plugin_dir + "/big.js").size(), PLUGIN_SOURCE_MAX);
    EXPECT_FALSE(access((store.plugin_dir + "/my-plugin.js.tmp").c_str(), F_OK) == 0);
    struct stat st;
    // The install had to create this folder itself, since put() was not used in this test.
    ASSERT_EQ(stat(store.plugin_dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(PluginStoreTest, ListingShowsEveryListableFile)
{
    // The three files listed at the end come in byte order, so the capital "M" precedes "b" and
    // "l". The others drop out by name or extension, and dir.js because it is a folder.
    put("b.js", SOURCE);
    put("My Plugin.js", SOURCE);
    put(".hidden.js", SOURCE);
    put("a..b.js", SOURCE);
    put("notes.txt", "x");
    // The lone byte e9 is not valid UTF-8. The file is still listed with its size of 4, but its
    // source is given as empty, since JSON text cannot carry it.
    put("latin1.js", "caf\xe9");
    mkdir((store.plugin_dir + "/dir.js").c_str(), 0700);
    std::ofstream(store.config_dir + "/plugins.json") << R"({"disabled": ["b.js"], "theme": {"x": 1}})";
    // Safe mode is reported in a field of its own: "enabled" at the top and the flag of each
    // plug-in keep what the settings say.
    safe_mode = true;

    json_t *list = ok("tnPluginsList", "[]");
    char *text = json_dumps(list, JSON_COMPACT);
    std::string s = text;
    free(text);
    json_decref(list);
    // The whole text is compared, so the order of the keys counts as well as their values.
    std::string expected = R"({"platform":"linux","folder":")" + store.plugin_dir +
                           R"(","enabled":true,"safeMode":true,"plugins":[)"
                           R"({"file":"My Plugin.js","enabled":true,"size":39,"source":"// ==TunoraPlugin==\nconsole.log('hi');\n"},)"
                           R"({"file":"b.js","enabled":false,"size":39,"source":"// ==TunoraPlugin==\nconsole.log('hi');\n"},)"
                           R"({"file":"latin1.js","enabled":true,"size":4,"source":""}]})";
    EXPECT_EQ(s, expected);
}

TEST_F(PluginStoreTest, HandCopiedNameCanBeDisabledAndRemoved)
{
    // This name could not be installed, because of its capitals and space. Switching and removing
    // go by the wider listable rule, so a file copied in by hand can still be managed.
    put("My Plugin.js", SOURCE);
    json_decref(ok("tnPluginsSetEnabled", R"(["My Plugin.js", false])"));
    EXPECT_EQ(listed_flags(), (std::map<std::string, bool>{{"My Plugin.js", false}}));
    // A name leading out of the folder gets the name error; a permitted name with no file behind
    // it gets the removal error.
    EXPECT_EQ(refused("tnPluginsRemove", R"(["../plugins.json"])"), "Nom de plugin invalide");
    EXPECT_EQ(refused("tnPluginsRemove", R"(["gone.js"])"), "Impossible de supprimer ce fichier");
    json_decref(ok("tnPluginsRemove", R"(["My Plugin.js"])"));
    EXPECT_TRUE(plugin_list_files(store).empty());
    // Removing also forgets the name, so a later file of that name starts enabled.
    EXPECT_EQ(slurp(store.config_dir + "/plugins.json"), "{\n  \"disabled\": []\n}\n");
}

TEST_F(PluginStoreTest, SettingsKeepUnknownKeysAndDisableOnce)
{
    put("a.js", SOURCE);
    put("b.js", SOURCE);
    // The list holds "b.js" twice, and a number. Disabling "a.js" twice adds it once; enabling
    // "b.js" drops both copies. What is left is 7 and "a.js": entries that are not names are kept,
    // as is the "theme" key.
    std::ofstream(store.config_dir + "/plugins.json") << R"({"theme":{"x":[1,2]},"disabled":["b.js", 7, "b.js"]})";
    json_decref(ok("tnPluginsSetEnabled", R"(["a.js", false])"));
    json_decref(ok("tnPluginsSetEnabled", R"(["a.js", false])"));
    json_decref(ok("tnPluginsSetEnabled", R"(["b.js", true])"));
    EXPECT_EQ(slurp(store.config_dir + "/plugins.json"),
              "{\n  \"theme\": {\n    \"x\": [\n      1,\n      2\n    ]\n  },\n"
              "  \"disabled\": [\n    7,\n    \"a.js\"\n  ]\n}\n");
    EXPECT_EQ(booted(), (std::vector<std::string>{"b.js"}));

    // Only JSON true enables; "*" is the master switch and leaves each plug-in's flag.
    json_decref(ok("tnPluginsSetEnabled", R"(["*", "true"])"));
    // The string "true" is not JSON true, so the call switches everything off and nothing boots,
    // though b.js keeps its own enabled flag.
    EXPECT_TRUE(booted().empty());
    EXPECT_EQ(listed_flags(), (std::map<std::string, bool>{{"a.js", false}, {"b.js", true}}));
    json_t *list = ok("tnPluginsList", "[]");
    EXPECT_TRUE(json_is_false(json_object_get(list, "enabled")));
    json_decref(list);
    json_decref(ok("tnPluginsSetEnabled", R"(["*", true])"));
    EXPECT_EQ(booted(), (std::vector<std::string>{"b.js"}));

    // A path is refused as a name, and so is a missing first argument.
    EXPECT_EQ(refused("tnPluginsSetEnabled", R"(["../x.js", false])"), "Nom de plugin invalide");
    EXPECT_EQ(refused("tnPluginsSetEnabled", R"([])"), "Nom de plugin invalide");
}

TEST_F(PluginStoreTest, BrokenSettingsCountAsDefaultsAndAreReplaced)
{
    put("a.js", SOURCE);
    // Three ways to be unusable: not JSON, JSON that is not an object, and a valid object over the
    // size limit. The last one says "enabled": false, so if it were read the boot list would be
    // empty; a.js booting shows that it was ignored.
    for (const std::string &bad : {std::string("{not json"), std::string("[1]"),
                                   "{\"enabled\":false,\"pad\":\"" + std::string(PLUGIN_SETTINGS_MAX, 'x') + "\"}"}) {
        std::ofstream(store.config_dir + "/plugins.json", std::ios::trunc) << bad;
        EXPECT_EQ(booted(), (std::vector<std::string>{"a.js"})) << bad.substr(0, 20);
    }
    // Saving starts from the defaults, so neither "enabled" nor "pad" from the oversized file
    // survives.
    json_decref(ok("tnPluginsSetEnabled", R"(["a.js", false])"));
    EXPECT_EQ(slurp(store.config_dir + "/plugins.json"), "{\n  \"disabled\": [\n    \"a.js\"\n  ]\n}\n");
}

TEST_F(PluginStoreTest, SettingThatCannotBeSavedIsRefused)
{
    put("a.js", SOURCE);
    // A file cannot be renamed over a folder, which makes the save fail even for root, whom
    // permissions would not stop.
    mkdir((store.config_dir + "/plugins.json").c_str(), 0700); // a folder where the file goes
    EXPECT_EQ(refused("tnPluginsSetEnabled", R"(["a.js", false])"), "Impossible d'enregistrer le réglage");
    EXPECT_NE(access((store.config_dir + "/plugins.json.tmp").c_str(), F_OK), 0);
}

TEST_F(PluginStoreTest, SafeModeBootsNothing)
{
    put("a.js", SOURCE);
    // This changes the fixture's own safe_mode, which booted() then passes to the boot list.
    json_decref(ok("tnPluginsSetSafeMode", "[true]"));
    EXPECT_TRUE(safe_mode);
    EXPECT_TRUE(booted().empty());
    json_t *list = ok("tnPluginsList", "[]");
    EXPECT_TRUE(json_is_true(json_object_get(list, "safeMode")));
    // Safe mode stops the boot but not the listing, so the plug-ins can still be managed.
    EXPECT_EQ(json_array_size(json_object_get(list, "plugins")), 1u);
    json_decref(list);
    // A value other than true does not leave the mode as it was; it turns it off.
    json_decref(ok("tnPluginsSetSafeMode", "[1]")); // only JSON true sets it
    EXPECT_FALSE(safe_mode);
    EXPECT_EQ(booted(), (std::vector<std::string>{"a.js"}));
}

TEST_F(PluginStoreTest, BootSkipsWhatCannotBeRead)
{
    // Only a.js is fit to boot. The others fail for one reason each: bytes that are not UTF-8, one
    // byte too many, a hidden name, and a pipe. One bad file must not keep the rest from booting.
    put("a.js", SOURCE);
    put("b.js", "caf\xe9");
    put("c.js", std::string(PLUGIN_SOURCE_MAX + 1, 'x'));
    put(".d.js", SOURCE);
    // Opening a pipe to read normally waits for a writer. None exists here, so a plain blocking
    // open would hang the test.
    ASSERT_EQ(mkfifo((store.plugin_dir + "/e.js").c_str(), 0600), 0);
    std::vector<PluginBoot> boots = plugin_boot_list(store, false);
    ASSERT_EQ(boots.size(), 1u);
    EXPECT_EQ(boots[0].script, plugin_boot_wrap("a.js", SOURCE));
}

TEST_F(PluginStoreTest, ReadAndWriteFiles)
{
    put("a.js", std::string(40000, 'y')); // past the first buffer and several doublings
    // The limit is inclusive: 40,000 bytes fit a limit of 40,000. With 39,999 the result is empty
    // and not a shortened text.
    EXPECT_EQ(plugin_read_file(store, "plugins", "a.js", 40000)->size(), 40000u);
    EXPECT_FALSE(plugin_read_file(store, "plugins", "a.js", 39999));
    EXPECT_EQ(*plugin_read_file(store, "plugins", "a.js", 1u << 20), std::string(40000, 'y'));
    EXPECT_FALSE(plugin_read_file(store, "plugins", "none.js", 100));
    put("empty.js", "");
    // An empty file gives an empty string, whereas a missing one gives no value at all; callers
    // must not treat the two alike.
    EXPECT_EQ(plugin_read_file(store, "plugins", "empty.js", 100), std::string());

    // A write that cannot complete (the rename over a folder in the way fails) leaves
    // the old file and no temporary file.
    ASSERT_TRUE(plugin_write_file(store, "plugins", "w.js", "first"));
    mkdir((store.plugin_dir + "/v.js").c_str(), 0700);
    // put() writes below the folder v.js here, so the rename would have to replace a folder that
    // is not even empty.
    put("v.js/inside", "x");
    EXPECT_FALSE(plugin_write_file(store, "plugins", "v.js", "second"));
    EXPECT_EQ(slurp(store.plugin_dir + "/w.js"), "first");
    // names_in and not plugin_list_files, because the latter would hide a leftover temporary file.
    EXPECT_EQ(names_in(store.plugin_dir), (std::vector<std::string>{"a.js", "empty.js", "v.js", "w.js"}));
}

TEST_F(PluginStoreTest, WritesAreExclusivePrivateAndFollowNoLink)
{
    // Links planted at the names a temporary file used to have point outside the store.
    put("x.js", "old");
    std::string outside = root + "/outside";
    std::ofstream(outside) << "outside";
    ASSERT_EQ(symlink(outside.c_str(), (store.plugin_dir + "/wx.js.tmp").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (store.config_dir + "/plugins.json.tmp").c_str()), 0);
    // With a mask of 0 the modes checked below come from the store alone. The mask belongs to the
    // whole process, so it is put back before anything is checked.
    mode_t old_mask = umask(0);
    PluginReply installed = call("tnPluginsInstall", args({json_string("wx.js"), json_string(SOURCE.c_str())}));
    PluginReply switched = call("tnPluginsSetEnabled", args({json_string("wx.js"), json_false()}));
    umask(old_mask);
    EXPECT_EQ(installed.status, 0) << installed.json;
    EXPECT_EQ(switched.status, 0) << switched.json;
    // Had a write gone through either link, this text would have been replaced.
    EXPECT_EQ(slurp(outside), "outside");
    EXPECT_EQ(slurp(store.plugin_dir + "/wx.js"), SOURCE);
    // Whatever the umask, what the store writes is the user's alone.
    for (const std::string &path : {store.plugin_dir + "/wx.js", store.config_dir + "/plugins.json"}) {
        struct stat st;
        // lstat looks at the entry itself; stat would follow a link and report on its target.
        ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << path;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
    }
    // No temporary file is left beside them.
    EXPECT_EQ(names_in(store.plugin_dir), (std::vector<std::string>{"wx.js", "wx.js.tmp", "x.js"}));
}

TEST_F(PluginStoreTest, FilesAndFoldersOfOthersAreNotTrusted)
{
    put("a.js", SOURCE);
    put("b.js", SOURCE);
    put("c.js", SOURCE);
    // The content is a probe: if these settings were accepted, the master switch would be off and
    // the boot list below empty.
    std::ofstream(store.config_dir + "/plugins.json") << R"({"enabled": false})";
    // Writable by others: never booted, nor read as settings.
    chmod((store.plugin_dir + "/b.js").c_str(), 0666);
    // A link to a plug-in elsewhere and a pipe are not read either (nor waited on).
    std::ofstream(root + "/elsewhere.js") << SOURCE;
    ASSERT_EQ(symlink((root + "/elsewhere.js").c_str(), (store.plugin_dir + "/d.js").c_str()), 0);
    ASSERT_EQ(mkfifo((store.plugin_dir + "/e.js").c_str(), 0600), 0);
    // Only root can give a file away. For another user c.js stays their own, and the expected list
    // below includes it.
    if (geteuid() == 0) {
        ASSERT_EQ(chown((store.plugin_dir + "/c.js").c_str(), 65534, 65534), 0);
    }
    // 0622 lets the group and others write, which is enough for the settings to be ignored.
    chmod((store.config_dir + "/plugins.json").c_str(), 0622);
    std::vector<std::string> booted;
    for (const PluginBoot &boot : plugin_boot_list(store, false))
        booted.push_back(boot.name);
    // The settings were refused (so the master switch reads as on); c.js is another
    // user's when the test can make it so.
    std::vector<std::string> expected = {"a.js"};
    if (geteuid() != 0)
        expected.push_back("c.js");
    EXPECT_EQ(booted, expected);

    // The user's own folders that others may write into are repaired, then used.
    chmod((store.plugin_dir + "/b.js").c_str(), 0600);
    chmod((store.config_dir + "/plugins.json").c_str(), 0600);
    // The repair takes away the write bits of group and others and leaves the rest: 0777 and 0775
    // both become 0755. It happens during the read below, with no separate call.
    chmod(store.config_dir.c_str(), 0777);
    chmod(store.plugin_dir.c_str(), 0775);
    EXPECT_TRUE(plugin_read_file(store, "plugins", "b.js", 1000));
    struct stat st;
    ASSERT_EQ(stat(store.config_dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(stat(store.plugin_dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    // A plug-in folder of another user's is neither read nor written.
    if (geteuid() == 0) {
        // Root could write here whatever the modes, so the refusals below come from the check on
        // the owner and not from a permission error.
        ASSERT_EQ(chown(store.plugin_dir.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(plugin_read_file(store, "plugins", "a.js", 1000));
        EXPECT_EQ(refused("tnPluginsInstall", args({json_string("zz.js"), json_string(SOURCE.c_str())})),
                  "Impossible d'écrire dans le dossier des plugins");
        EXPECT_FALSE(g_file_test((store.plugin_dir + "/zz.js").c_str(), G_FILE_TEST_EXISTS));
    }
}

TEST_F(PluginStoreTest, OnlyTheFirstHundredFilesAreListed)
{
    // Counting from 1000 gives each name four digits, p1000.js to p1100.js, so byte order and
    // number order agree.
    for (int i = 0; i < 101; i++)
        put("p" + std::to_string(1000 + i) + ".js", SOURCE);
    std::vector<std::string> names = plugin_list_files(store);
    // The checks cover the count, the order and the absence of repeats, but not which of the 101
    // files is left out.
    ASSERT_EQ(names.size(), 100u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 100u);
    // The boot list has the same cap, so a file beyond it does not run either.
    EXPECT_EQ(plugin_boot_list(store, false).size(), 100u);
}

// Downloads through the real curl from the local service over HTTPS; curl trusts the
// service's own certificate through CURL_CA_BUNDLE.
class PluginDownloadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // One service is started for the whole suite. The variables are set before a download
        // starts, because curl runs as a child process and takes its environment from this one.
        // Both spellings of NO_PROXY are set so that a proxy configured on the machine is
        // bypassed.
        service = new LocalService(true);
        setenv("CURL_CA_BUNDLE", service->cert_file().c_str(), 1);
        setenv("NO_PROXY", "*", 1);
        setenv("no_proxy", "*", 1);
    }
    static void TearDownTestSuite()
    {
        delete service;
        service = nullptr;
    }
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so a service that did not
        // start is reported once per test with its own error.
        ASSERT_TRUE(service->ok()) << service->error();
        service->reset();
    }
    PluginDownload get(const std::string &path)
    {
        // The run works on the job in place and has finished when it returns; its outcome is in
        // body and error, which both start empty.
        PluginDownload job{"1", service->url() + path, {}, {}};
        plugin_download_run(job);
        return job;
    }
    static LocalService *service;
};
LocalService *PluginDownloadTest::service = nullptr;

TEST_F(PluginDownloadTest, TextArrivesAndEverythingElseIsRefused)
{
    PluginDownload text = get("/__webapp/bytes?hex=2f2f20c3a9");
    EXPECT_EQ(text.error, "");
    EXPECT_EQ(text.body, "// \xc3\xa9");
    PluginReply r = plugin_download_reply(text);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.json, "\"// \xc3\xa9\"");

    PluginDownload empty = get("/__webapp/bytes?hex=");
    EXPECT_EQ(plugin_download_reply(empty).json, "\"\"");

    // Fetched like the others, but e9 alone is not UTF-8, so it is the reply step that refuses it.
    PluginDownload latin = get("/__webapp/bytes?hex=636166e9");
    r = plugin_download_reply(latin);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.json, "\"Le fichier reçu n'est pas du texte\"");

    // The body stops before the first NUL: of the four bytes 61 62 00 63 only "ab" is kept.
    PluginDownload cut = get("/__webapp/bytes?hex=61620063");
    EXPECT_EQ(cut.body, "ab");

    // With -f, curl exits with an error on an HTTP error status, so the error page is not taken
    // for a plug-in.
    PluginDownload missing = get("/__webapp/bytes-nowhere");
    EXPECT_EQ(missing.error, "Téléchargement impossible");
    EXPECT_EQ(plugin_download_reply(missing).json, "\"Téléchargement impossible\"");
}

TEST_F(PluginDownloadTest, RedirectToPlainHttpFails)
{
    // --proto-redir =https limits the addresses a redirect may lead to, so curl gives up instead
    // of following this one.
    ASSERT_TRUE(service->faults(R"([{"path": "/plugins/x.js", "redirect": "http://127.0.0.1:9/x.js"}])"));
    EXPECT_EQ(get("/plugins/x.js").error, "Téléchargement impossible");
    // An https redirect is followed.
    ASSERT_TRUE(service->faults(R"([{"path": "/plugins/y.js", "redirect": "/__webapp/bytes?hex=6f6b"}])"));
    PluginDownload followed = get("/plugins/y.js");
    EXPECT_EQ(followed.error, "");
    EXPECT_EQ(followed.body, "ok");
}

TEST_F(PluginDownloadTest, SizeLimit)
{
    // 5,242,880 is 5 × 1024 × 1024, the limit itself, which is still accepted; the second file is
    // one byte longer.
    ASSERT_TRUE(service->faults(R"([{"path": "/big.js", "body_bytes": 5242880},
                                    {"path": "/bigger.js", "body_bytes": 5242881}])"));
    EXPECT_EQ(get("/big.js").body.size(), PLUGIN_DOWNLOAD_MAX);
    PluginDownload bigger = get("/bigger.js");
    EXPECT_NE(bigger.error, "");
    EXPECT_TRUE(bigger.body.empty());
}

TEST_F(PluginDownloadTest, MissingCurl)
{
    // Copied into a string because setenv may invalidate the pointer that getenv returned. The
    // path is restored before the check, so a failure does not leave later tests without curl.
    std::string path = getenv("PATH") != nullptr ? getenv("PATH") : "";
    setenv("PATH", "/nonexistent", 1);
    PluginDownload job = get("/__webapp/bytes?hex=61");
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(job.error, "curl est introuvable");
}

// A stand-in for curl (a shell script first on PATH), for what the real one cannot be
// made to do here: write more than the limit while reporting success. It also records
// the arguments it was given.
class PluginFakeCurlTest : public PluginStoreTest {
protected:
    void SetUp() override
    {
        PluginStoreTest::SetUp();
        // The folder lies under root, so the base class removes it with the rest.
        bin = root + "/bin";
        mkdir(bin.c_str(), 0700);
        saved_path = getenv("PATH") != nullptr ? getenv("PATH") : "";
        setenv("PATH", (bin + ":" + saved_path).c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", saved_path.c_str(), 1);
        PluginStoreTest::TearDown();
    }
    // curl prints its arguments one a line into args.txt, then runs body (sh).
    void fake_curl(const std::string &body)
    {
        std::ofstream f(bin + "/curl");
        // Quoting "$@" keeps each argument whole, so an address with a space still fills one line.
        // The file is overwritten on each run and holds the latest arguments only. What body
        // prints is what the download receives.
        f << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << root << "/args.txt'\n" << body << "\n";
        // Closing flushes the script to disk; it has to be complete before it is run.
        f.close();
        chmod((bin + "/curl").c_str(), 0755);
    }
    PluginDownload get(const std::string &url)
    {
        PluginDownload job{"1", url, {}, {}};
        plugin_download_run(job);
        return job;
    }
    std::string bin;
    std::string saved_path;
};

TEST_F(PluginFakeCurlTest, ExactArgumentsAndOutputLimit)
{
    fake_curl("printf 'ok'");
    // plugin_url_acceptable would refuse this address for its space. The run does not repeat that
    // check, so it belongs before the run; here the space shows that the address reaches curl as a
    // single argument, with no shell splitting it.
    EXPECT_EQ(get("https://h.example/a b?c").body, "ok");
    // "-q" first: no curl configuration of the user's is read; "-g": an address holding
    // "[1-99999999]" or "{a,b}" is fetched once, as written.
    EXPECT_EQ(slurp(root + "/args.txt"),
              "-q\n-g\n-sSfL\n--proto\n=https\n--proto-redir\n=https\n--max-filesize\n5242880\n"
              "--connect-timeout\n10\n-m\n30\nhttps://h.example/a b?c\n");

    fake_curl("head -c 5242881 /dev/zero | tr '\\0' x");
    PluginDownload big = get("https://h.example/big.js");
    EXPECT_EQ(big.error, "Fichier trop gros");
    EXPECT_TRUE(big.body.empty());
    EXPECT_EQ(plugin_download_reply(big).json, "\"Fichier trop gros\"");

    // Up to the first NUL byte only; what follows may be as long as it likes.
    fake_curl("head -c 5242880 /dev/zero | tr '\\0' y; printf '\\0'; head -c 9000000 /dev/zero");
    EXPECT_EQ(get("https://h.example/cut.js").body, std::string(PLUGIN_DOWNLOAD_MAX, 'y'));

    // Output that arrived before a failing exit is dropped, so half a plug-in cannot pass for a
    // whole one. 22 is the status curl gives for an HTTP error under -f.
    fake_curl("printf 'partial'; exit 22");
    PluginDownload failed = get("https://h.example/x.js");
    EXPECT_EQ(failed.error, "Téléchargement impossible");
    EXPECT_TRUE(failed.body.empty());
}

} // namespace
