// The joystick device over SDL: a virtual joystick attached through SDL is
// reported in the capability block (bytes 256 and 272, axes and buttons) and
// its axes and buttons in the state block; a forced driver version is
// reported as given.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "platform/joystick.h"

namespace {

int16_t Field16(const uint8_t* block, size_t at) { return static_cast<int16_t>(block[at] | (block[at + 1] << 8)); }

class PlatformJoystick : public ::testing::Test {
protected:
    void SetUp() override {
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) GTEST_SKIP() << "no SDL joystick subsystem: " << SDL_GetError();
        device_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 6, 0);
        if (device_ < 0) GTEST_SKIP() << "no virtual joystick: " << SDL_GetError();
        stick_ = SDL_JoystickOpen(device_);
        ASSERT_NE(stick_, nullptr);
        ASSERT_EQ(qplat::JoyOpen(), qplat::kJoyOk);
    }
    void TearDown() override {
        qplat::JoyClose();
        unsetenv("QUORIX_JOYSTICK_VERSION");
        if (stick_) SDL_JoystickClose(stick_);
        if (device_ >= 0) SDL_JoystickDetachVirtual(device_);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    int device_ = -1;
    SDL_Joystick* stick_ = nullptr;
};

TEST_F(PlatformJoystick, CapabilitiesCountTheVirtualJoystick) {
    uint32_t version = 0;
    ASSERT_EQ(qplat::JoyQueryVersion(&version), qplat::kJoyOk);
    EXPECT_GT(version, 0x20u);
    uint8_t caps[qplat::kJoyCapsBytes];
    std::memset(caps, 0xAA, sizeof caps);
    ASSERT_EQ(qplat::JoyQueryCaps(0, caps), qplat::kJoyOk);
    EXPECT_EQ(caps[256], 1);
    EXPECT_EQ(caps[272], 1);
    EXPECT_EQ(caps[qplat::kJoyCapsAxes], 2);
    EXPECT_EQ(caps[qplat::kJoyCapsButtons], 6);
    EXPECT_EQ(caps[100], 0);  // unnamed bytes are 0
    EXPECT_EQ(qplat::JoyQueryCaps(1, caps), qplat::kJoyBadIndex);
    EXPECT_EQ(caps[256], 1);  // the counts still come back
}

TEST_F(PlatformJoystick, StateCarriesAxesAndButtons) {
    SDL_JoystickSetVirtualAxis(stick_, 0, -32768);
    SDL_JoystickSetVirtualAxis(stick_, 1, 12345);
    SDL_JoystickSetVirtualButton(stick_, 0, 1);
    SDL_JoystickSetVirtualButton(stick_, 5, 1);
    uint8_t state[qplat::kJoyStateBytes] = {};
    ASSERT_EQ(qplat::JoyQueryState(0, state), qplat::kJoyOk);
    EXPECT_EQ(Field16(state, 4), -32768);
    EXPECT_EQ(Field16(state, 8), 12345);
    EXPECT_EQ(Field16(state, 28), 0x21);
    // A read that fails leaves the block as it was.
    uint8_t before[qplat::kJoyStateBytes];
    std::memcpy(before, state, sizeof state);
    EXPECT_EQ(qplat::JoyQueryState(3, state), qplat::kJoyBadIndex);
    EXPECT_EQ(std::memcmp(before, state, sizeof state), 0);
}

TEST_F(PlatformJoystick, AForcedVersionIsReported) {
    setenv("QUORIX_JOYSTICK_VERSION", "0x20", 1);
    uint32_t version = 0;
    ASSERT_EQ(qplat::JoyQueryVersion(&version), qplat::kJoyOk);
    EXPECT_EQ(version, 0x20u);
}

TEST(PlatformJoystickClosed, QueriesOfAClosedDeviceFail) {
    uint32_t version = 7;
    EXPECT_FALSE(qplat::JoyIsOpen());
    EXPECT_EQ(qplat::JoyQueryVersion(&version), qplat::kJoyNotOpen);
    EXPECT_EQ(version, 7u);
    EXPECT_EQ(qplat::JoyClose(), qplat::kJoyOk);
}

}  // namespace
