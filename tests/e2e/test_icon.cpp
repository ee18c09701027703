// The window carries the program's icon (the car) and its name, for the task bar and the
// window list.
#include <cstdint>
#include <vector>

#include "build_config.h"
#include "tests/e2e/fixture.h"

// The pixels the build made from the program's drawing of the car (generated source).
extern const int WindowIconSide;
extern const uint32_t WindowIconPixels[];

namespace {

TEST_F(E2eTest, WindowShowsTheCarIcon) {
    ASSERT_NO_FATAL_FAILURE(Start());
    std::vector<uint32_t> icon = WindowIcon(&app.x, app.win.id);
    ASSERT_GE(icon.size(), 2u) << "the window has no _NET_WM_ICON";
    ASSERT_EQ(icon[0], static_cast<uint32_t>(WindowIconSide));
    ASSERT_EQ(icon[1], static_cast<uint32_t>(WindowIconSide));
    const size_t pixels = static_cast<size_t>(WindowIconSide) * WindowIconSide;
    ASSERT_EQ(icon.size(), 2 + pixels);
    for (size_t i = 0; i < pixels; ++i)
        ASSERT_EQ(icon[2 + i], WindowIconPixels[i]) << "icon pixel " << i;
}

// The desktop finds the window's entry (and so its name and icon) by the window's class.
TEST_F(E2eTest, WindowIsNamedAsItsDesktopEntry) {
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(WindowClass(&app.x, app.win.id), YOLK_APP_ID "/" YOLK_APP_ID);
}

}  // namespace
