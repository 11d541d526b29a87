// Where the game writes: beside the executable when it may, else the per-user data folder.
#include "MyGame.h"

#include <gtest/gtest.h>

#include <cstdlib> // Required for: setenv(), unsetenv(), getenv()
#include <string>  // Required for: std::string
#include <sys/stat.h>

TEST(UserFolder, PerUserFolderFromTheVariables) {
    struct Case {
        const char *xdg, *home, *want;
    } cases[] = {
        {"/x/data", "/home/p", "/x/data/cobalt-lantern"},
        {nullptr, "/home/p", "/home/p/.local/share/cobalt-lantern"},
        {"", "/home/p", "/home/p/.local/share/cobalt-lantern"},
        {"relative/data", "/home/p", "/home/p/.local/share/cobalt-lantern"}, // Not absolute
        {nullptr, nullptr, ""},
        {nullptr, "relative", ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.want, ThisGame.XdgDataFolder(c.xdg, c.home, USER_FOLDER_NAME))
            << (c.xdg ? c.xdg : "(null)") << " " << (c.home ? c.home : "(null)");
}

// Runs ChooseUserFolder with home and XDG_DATA_HOME set, and restores both.
static std::string Choose(const std::string& home, const char* xdg) {
    std::string savedHome = ThisGame.home;
    const char* old = getenv("XDG_DATA_HOME");
    std::string oldXdg = old ? old : "";
    if (xdg)
        setenv("XDG_DATA_HOME", xdg, 1);
    else
        unsetenv("XDG_DATA_HOME");
    snprintf(ThisGame.home, sizeof ThisGame.home, "%s", home.c_str());
    ThisGame.ChooseUserFolder(USER_FOLDER_NAME);
    std::string got = ThisGame.userdir;
    snprintf(ThisGame.home, sizeof ThisGame.home, "%s", savedHome.c_str());
    snprintf(ThisGame.userdir, sizeof ThisGame.userdir, "%s", savedHome.c_str());
    if (old)
        setenv("XDG_DATA_HOME", oldXdg.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    return got;
}

TEST(UserFolder, WritableHomeIsKept) {
    EXPECT_EQ(KIVO_TEST_TMP, Choose(KIVO_TEST_TMP, "/nonexistent-xdg"));
}

TEST(UserFolder, UnwritableHomeMovesToTheCreatedDataFolder) {
    std::string xdg = std::string(KIVO_TEST_TMP) + "/xdg_" + std::to_string(getpid()) + "/a/b";
    // A home folder that does not exist cannot be written; the nested data folder is made.
    std::string got = Choose("/nonexistent-home-folder", xdg.c_str());
    EXPECT_EQ(xdg + "/cobalt-lantern", got);
    struct stat st;
    ASSERT_EQ(0, stat(got.c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(0700u, st.st_mode & 0777u);
    // Chosen again, the existing folder is taken as it is.
    EXPECT_EQ(got, Choose("/nonexistent-home-folder", xdg.c_str()));
}

TEST(UserFolder, StaysHomeWhenNoDataFolderCanBeMade) {
    // The data folder would have to be made inside a file: impossible, so home is kept and
    // the writes fail there with their own error lines.
    std::string file = std::string(KIVO_TEST_TMP) + "/plain_file";
    FILE* f = fopen(file.c_str(), "wb");
    ASSERT_TRUE(f);
    fclose(f);
    EXPECT_EQ("/nonexistent-home-folder", Choose("/nonexistent-home-folder", file.c_str()));
}
