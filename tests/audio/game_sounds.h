// A game with its menu sounds (slots 98 and 99) loaded from the generated data folder, for
// tests of which effect an action plays and at which pitch.
#pragma once

#include "MyGame.h"
#include "audio_harness.h"

#include <AL/al.h>
#include <cstdio>
#include <memory>
#include <string>

namespace audiotest {

class GameSounds : public AudioTest {
  protected:
    std::unique_ptr<MyGame> owner = std::make_unique<MyGame>();
    MyGame& g = *owner;

    void SetUp() override {
        AudioTest::SetUp();
        std::string data = KIVO_DATA_DIR;
        std::string gameHome = data.substr(0, data.rfind("/Data/"));
        snprintf(g.home, sizeof g.home, "%s", gameHome.c_str());
        g.GameNum = GAME_NUMBER;
        g.SFXVol = 1.0f;
        testing::internal::CaptureStdout();
        g.LoadSFX(98);
        g.LoadSFX(99);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(ASys.ALbufferActive[98], 1);
        ASSERT_EQ(ASys.ALbufferActive[99], 1);
    }
    // The effect that started last and its pitch.
    int LastSlot() { return ASys.ALsourcebuffer[ASys.ALChannel]; }
    float LastPitch() { return SourceFloat(ASys.ALChannel, AL_PITCH); }
};

} // namespace audiotest
