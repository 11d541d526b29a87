// Every unit test writes into the test folder: saves scheduled by the game's own paths (a
// finished game, leaving a screen) then never land in the working folder.
#include "MyGame.h"

#include <gtest/gtest.h>

#include <cstdio> // Required for: snprintf()

namespace {
class TestFolder : public testing::Environment {
  public:
    void SetUp() override {
        snprintf(ThisGame.userdir, sizeof ThisGame.userdir, "%s", KIVO_TEST_TMP);
    }
};
// Registered before main() runs; SetUp comes after every static object is constructed.
testing::Environment* const Folder = testing::AddGlobalTestEnvironment(new TestFolder);
} // namespace
