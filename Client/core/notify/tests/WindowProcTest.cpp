// The window procedure's handling of the two close messages.
#include <gtest/gtest.h>

#include "Client/core/Settings.h"
#include "Client/core/notify/WindowProc.h"
#include "Client/core/startup/tests/TempHome.h"

namespace qv::notify {
namespace {

class NoProgress final : public ProgressForm {
  public:
    void Load() override {}
    bool IsLoaded() const override { return false; }
    void SetupProgBar(int32_t) override {}
    void ShowModeless() override {}
    void SetLabel(const std::string&) override {}
    void Increment() override {}
    void Unload() override {}
};

class NoShell final : public ShellHost {
  public:
    void RestorePreviewerIfMinimised() override {}
    void ShowOptionsDialog() override {}
    void BringToForeground() override {}
    void SetSettingsItemEnabled(bool) override {}
    void PopupTrayMenu() override {}
    void TimerProc(uint32_t, int64_t, int64_t) override {}
    int64_t DefaultProc(uint32_t, int64_t, int64_t) override { return 0; }
};

// The channel's close message asks for the end; only WM_CLOSE (tray Exit, end of
// the session) is a close the user asked for, which does not wait for the previewer.
TEST(WindowProcClose, ChannelCloseAndWmCloseBothEndOnlyWmCloseIsTheUsers) {
    qv::test::TempHome home;
    reg::HiveRegistry registry(home.hives());
    Settings settings(registry);
    NoProgress progress;
    NoShell shell;
    ChannelMessageIds ids = RegisterChannelMessages();

    AppState byChannel;
    WindowProc(byChannel, settings, ids, progress, shell)(ids.vcClose, 0, 0);
    EXPECT_TRUE(byChannel.gbTERMINATE);
    EXPECT_FALSE(byChannel.closeRequested);

    AppState byUser;
    WindowProc(byUser, settings, ids, progress, shell)(WM_CLOSE, 0, 0);
    EXPECT_TRUE(byUser.gbTERMINATE);
    EXPECT_TRUE(byUser.closeRequested);
}

}  // namespace
}  // namespace qv::notify
