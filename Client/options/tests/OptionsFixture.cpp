/*
 * Builds the test world for the options dialog's logic. The constructor puts a defaults file in
 * the private folder and points the spool path there. deps() wires each dependency to a field or
 * counter of the fixture so tests can read back what the logic did, and load() builds the logic
 * and runs Form_Load.
 */
#include "OptionsFixture.h"

namespace qv::options::test {

OptionsEnv::OptionsEnv() {
    // The RDP components' folder holds the defaults file, so "Default Settings" is on.
    set(kSectionSettings, "RDPPath", dir.path());
    // Only the .reg header, so a defaults file exists but imports no values.
    qv::test::writeFile(dir / "Quorvex.reg", "Windows Registry Editor Version 5.00\r\n");
    state.gsSpoolPath = dir.path() + "/";
}

OptDlgLogic::Dependencies OptionsEnv::deps() {
    OptDlgLogic::Dependencies d;
    d.settings = &settings;
    d.state = &state;
    d.moduleIni = &moduleIni;
    d.messages = &messages;
    d.acrobat = [this] { return acrobat; };
    d.setExitEntryEnabled = [this](bool on) { exitEntry.push_back(on); };
    d.setSettingsEntryEnabled = [this](bool on) { settingsEntry.push_back(on); };
    d.takeOverChoices = [this] { ++takeOvers; };
    d.restoreDefaults = [this] { ++restores; };
    d.confirmDefaults = [this] { return answerDefaults; };
    d.chosenSpoolPath = &chosenSpoolPath;
    return d;
}

std::unique_ptr<OptDlgLogic> OptionsEnv::load() {
    auto logic = std::make_unique<OptDlgLogic>(deps());
    logic->Form_Load();
    return logic;
}

}  // namespace qv::options::test
