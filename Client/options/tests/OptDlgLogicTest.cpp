// The options dialog's rules over real hive files and a real module.ini.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "Client/core/tests/CoreTestSupport.h"
#include "Client/options/core/SpinRange.h"
#include "OptionsFixture.h"

namespace qv::options {
namespace {

using test::OptionsEnv;

// An empty hive and a module.ini without these switches: every control shows its built-in state,
// and the tab flags follow the absent AdvanceOptBtn and BWThrottleOptBtn.
TEST(OptionsLoad, WithoutStoredSettingsTheControlsShowTheDefaults) {
    OptionsEnv env;
    auto logic = env.load();
    const OptDlgControls& c = logic->controls();
    EXPECT_EQ(c.optPrint, 0);
    EXPECT_FALSE(c.optPrintAcrobatEnabled);  // no viewer known
    EXPECT_TRUE(c.lblAcrobatWrongVisible);
    EXPECT_EQ(c.optPrintOption, 0);
    EXPECT_FALSE(c.optPrintOptionEnabled[2]);
    EXPECT_TRUE(c.chkDsplPrntDlg);
    EXPECT_TRUE(c.chkDsplPrntDlgVisible);
    EXPECT_TRUE(c.chkMultiDoc);
    EXPECT_EQ(c.optHelp, 0);
    // With no FeedbackURL stored, this is the address the dialog shows.
    EXPECT_EQ(c.feedbackAddress, "https://www.quorvex.com/feedback");
    EXPECT_TRUE(c.chkAdvancedOptBtn);
    EXPECT_FALSE(c.chkEmailOpt);  // "0" in the dialog, whatever start-up assumes
    EXPECT_TRUE(c.chkExitOpt);
    EXPECT_FALSE(c.chkPrntProp);
    EXPECT_TRUE(c.chkProgressBar);
    EXPECT_FALSE(c.chkAutoUpdate);
    EXPECT_FALSE(c.chkBWThrottle);
    EXPECT_FALSE(c.chkProgressLog);
    EXPECT_FALSE(c.chkDebugICA_VC);
    EXPECT_FALSE(c.chkDebugRDP_VC);
    EXPECT_EQ(c.txtSpoolPath, "");
    EXPECT_EQ(c.latencyText, "0");
    EXPECT_EQ(c.packetSizeText, "1400");
    // These labels come from RangeText with the built-in ranges, since no bounds are stored.
    EXPECT_EQ(c.lblFreqDesc, "(Valid range is 0 to 1000)");
    EXPECT_EQ(c.lblSizeDesc, "(Valid range is 600 to 1400)");
    EXPECT_TRUE(c.advancedTabAvailable);
    EXPECT_FALSE(c.bandwidthTabAvailable);
    EXPECT_FALSE(c.applyEnabled);
    EXPECT_TRUE(c.defaultSettingsEnabled);
    // With no SettingsOpt stored, the settings entry of the tray menu is enabled exactly once
    // during the load.
    EXPECT_EQ(env.settingsEntry, std::vector<bool>{true});
}

TEST(OptionsLoad, StoredValuesReachTheirControls) {
    OptionsEnv env;
    env.set(kSectionViewer, "Action", "1");
    env.set(kSectionViewer, "PrintCopyN", "0");
    env.set(kSectionViewer, "MultiPrint", "0");
    // Several text forms count as ticked here: "True" for EmailOpt and "-1" for SetProp.
    env.set(kSectionSettings, "EmailOpt", "True");
    env.set(kSectionSettings, "ExitOpt", "0");
    env.set(kSectionSettings, "SetProp", "-1");
    env.set(kSectionSettings, "Debug", "1");
    env.set(kSectionSettings, "HelpMode", "1");
    env.set(kSectionSettings, "Path", "/srv/spool/");
    env.set(kSectionSettings, "FeedbackURL", "https://example.org/tell-us");
    env.set(kSectionSettings, "SettingsOpt", "0");
    // VCDEBUG is a DWORD in the raw settings key and ticks the RDP box; the Log switch in
    // module.ini ticks the ICA box.
    env.setDword("VCDEBUG", 1);
    env.setDword("Frequency", 40);
    env.setDword("MaxPacketSize", 900);
    ASSERT_TRUE(env.moduleIni.write("Log", "1"));
    auto logic = env.load();
    const OptDlgControls& c = logic->controls();
    EXPECT_EQ(c.optPrintOption, 1);
    EXPECT_FALSE(c.chkDsplPrntDlg);
    EXPECT_FALSE(c.chkMultiDoc);
    EXPECT_TRUE(c.chkEmailOpt);
    EXPECT_FALSE(c.chkExitOpt);
    EXPECT_TRUE(c.chkPrntProp);
    EXPECT_TRUE(c.chkProgressLog);
    EXPECT_EQ(c.optHelp, 1);
    EXPECT_EQ(c.txtSpoolPath, "/srv/spool");  // without its trailing separator
    EXPECT_EQ(c.feedbackAddress, "https://example.org/tell-us");
    EXPECT_TRUE(c.chkDebugRDP_VC);
    EXPECT_TRUE(c.chkDebugICA_VC);
    EXPECT_EQ(c.latencyText, "40");
    EXPECT_EQ(c.packetSizeText, "900");
    // SettingsOpt "0" disables the settings entry at load.
    EXPECT_EQ(env.settingsEntry, std::vector<bool>{false});
}

// The leading blank of the module.ini path is trimmed and its trailing separator dropped for
// display, while the hive receives the path with its separator.
TEST(OptionsLoad, AnEmptySpoolPathTakesTheDriversSectionOfModuleIniAndStoresIt) {
    OptionsEnv env;
    ASSERT_TRUE(env.moduleIni.write("Path", " /home/u/spool/"));
    auto logic = env.load();
    EXPECT_EQ(logic->controls().txtSpoolPath, "/home/u/spool");
    EXPECT_EQ(env.get(kSectionSettings, "Path"), "/home/u/spool/");
    // The root keeps its separator.
    env.set(kSectionSettings, "Path", "/");
    // A path that is only the root keeps its single separator.
    EXPECT_EQ(env.load()->controls().txtSpoolPath, "/");
}

// Hive values the driver cannot use never reach the spinners.
TEST(OptionsSpinners, BoundsAndValuesFromTheHive) {
    // Each case starts from a fresh environment, stores its values, loads the dialog and compares
    // both ranges and both spinner texts.
    struct Case {
        const char* what;
        std::function<void(OptionsEnv&)> setUp;
        SpinRange latency, size;
        const char* latencyText;
        const char* sizeText;
    } cases[] = {
        {"administrator's bounds", [](OptionsEnv& e) {
             e.set(kSectionSettings, "PacketSizeMin", "800");
             e.setDword("PacketSizeMax", 1200);
             // Blanks around a text value are allowed, and text and DWORD values are read alike.
             // No Frequency is stored, so the latency shows initial 0 raised to 10, and the packet
             // size shows 1400 lowered to 1200.
             e.set(kSectionSettings, "FrequencyMin", " 10 ");
             e.set(kSectionSettings, "FrequencyMax", "50");
         }, {10, 50}, {800, 1200}, "10", "1200"},
        {"text that is no number", [](OptionsEnv& e) {
             // None of these texts is a plain decimal number, so every bound and value stays built
             // in.
             e.set(kSectionSettings, "Frequency", "abc");
             e.set(kSectionSettings, "PacketSizeMin", "-5");
             e.set(kSectionSettings, "FrequencyMax", "1e3");
         }, {0, 1000}, {600, 1400}, "0", "1400"},
        {"values past 16 bits", [](OptionsEnv& e) {
             // Each value exceeds either the 16-bit driver limit of 65535 or its range, so the
             // built-in bounds and initial values are shown.
             e.setDword("MaxPacketSize", 0xffffffff);
             e.setDword("Frequency", 70000);
             e.setDword("PacketSizeMax", 0x10000);
             e.setDword("FrequencyMax", 99999);
         }, {0, 1000}, {600, 1400}, "0", "1400"},
        {"bounds that cross", [](OptionsEnv& e) {
             // Crossed bounds fall back to 600..1400, inside which the stored 1000 is shown.
             e.set(kSectionSettings, "PacketSizeMin", "1300");
             e.set(kSectionSettings, "PacketSizeMax", "700");
             e.setDword("MaxPacketSize", 1000);
         }, {0, 1000}, {600, 1400}, "0", "1000"},
        {"a packet smaller than its header", [](OptionsEnv& e) {
             // 0 is below the packet's driver limit of 7, so 600 stays as the lower bound.
             e.set(kSectionSettings, "PacketSizeMin", "0");
         }, {0, 1000}, {600, 1400}, "0", "1400"},
        {"stored value outside the administrator's bounds", [](OptionsEnv& e) {
             // 1400 lies outside 800..1200, so the initial 1400 is clamped down to 1200.
             e.set(kSectionSettings, "PacketSizeMin", "800");
             e.set(kSectionSettings, "PacketSizeMax", "1200");
             e.setDword("MaxPacketSize", 1400);
         }, {0, 1000}, {800, 1200}, "0", "1200"},
    };
    for (const Case& k : cases) {
        OptionsEnv env;
        k.setUp(env);
        auto logic = env.load();
        const OptDlgControls& c = logic->controls();
        EXPECT_EQ(c.latencyRange, k.latency) << k.what;
        EXPECT_EQ(c.packetSizeRange, k.size) << k.what;
        EXPECT_EQ(c.latencyText, k.latencyText) << k.what;
        EXPECT_EQ(c.packetSizeText, k.sizeText) << k.what;
        // The size label must follow whichever range is in force in each case.
        EXPECT_EQ(c.lblSizeDesc, "(Valid range is " + std::to_string(k.size.lower) + " to " +
                                     std::to_string(k.size.upper) + ")")
            << k.what;
    }
}

TEST(OptionsSpinners, RangeLabelsInEachLanguage) {
    // The placeholders are filled whatever the language's wording; 224 is the packet size's range
    // text and 221 the latency's.
    const SpinRange r{800, 1200};
    EXPECT_EQ(RangeText(224, r, 1033), "(Valid range is 800 to 1200)");
    EXPECT_EQ(RangeText(224, r, 1036), "(Plage valide : 800 à 1200)");
    EXPECT_EQ(RangeText(221, r, 3084), "(Plage valide : de 800 à 1200)");
}

TEST(OptionsSpinners, TypedText) {
    const SpinRange size{600, 1400};
    struct Case {
        const char* text;
        bool zeroTakesLower;
        uint64_t value;
        bool inRange;
    } cases[] = {
        {"1000", true, 1000, true},   {"", true, 600, true},         {"0", true, 600, true},
        {"000", true, 600, true},     {"0", false, 0, false},        {"1401", true, 1401, false},
        {"599", true, 599, false},    {"12a0-0", true, 1200, true},  {"999999999", true, 99999999, false},
        {"1300", true, 1300, true},
    };
    // Traces: "12a0-0" keeps "1200", which is in range; nine nines are cut to eight; "0" without
    // zeroTakesLower stays 0, below 600.
    for (const Case& k : cases) {
        SpinEntry e = ReadSpinText(k.text, size, k.zeroTakesLower);
        EXPECT_EQ(e.value, k.value) << '"' << k.text << '"';
        EXPECT_EQ(e.inRange, k.inRange) << '"' << k.text << '"';
    }
}

// AdvanceOptBtn absent makes the advanced tab available and BWThrottleOptBtn absent hides
// bandwidth. An unmodified Pause as the first key opens both tabs; Pause with a modifier or
// another key (65) changes nothing.
TEST(OptionsTabs, AvailabilityFromTheSettingsAndPause) {
    struct Case {
        const char* advance;
        const char* throttle;
        int firstKey;
        bool modifier;
        bool advanced, bandwidth;
    } cases[] = {
        {nullptr, nullptr, 0, false, true, false}, {"0", nullptr, 0, false, false, false},
        {"1", "1", 0, false, true, true},          {"0", "1", 0, false, false, true},
        {"0", "0", kKeyPause, false, true, true},  {"0", "0", kKeyPause, true, false, false},
        {"0", "0", 65, false, false, false},
    };
    for (const Case& k : cases) {
        OptionsEnv env;
        if (k.advance) env.set(kSectionSettings, "AdvanceOptBtn", k.advance);
        if (k.throttle) env.set(kSectionSettings, "BWThrottleOptBtn", k.throttle);
        auto logic = env.load();
        if (k.firstKey) {
            logic->KeyDown(k.firstKey, k.modifier);
            // This second Pause comes after the first key and must not count.
            logic->KeyDown(kKeyPause, false);  // only the first key counts
        }
        const OptDlgControls& c = logic->controls();
        const std::string what = std::string(k.advance ? k.advance : "-") + "/" +
                                 (k.throttle ? k.throttle : "-") + " key " + std::to_string(k.firstKey);
        EXPECT_EQ(c.advancedTabAvailable, k.advanced) << what;
        EXPECT_EQ(c.advancedPanelEnabled, k.advanced) << what;
        EXPECT_EQ(c.bandwidthTabAvailable, k.bandwidth) << what;
        // After any key the loading state has ended.
        EXPECT_FALSE(logic->loading() && k.firstKey) << what;
    }
    // Pause counts for that opening only.
    OptionsEnv env;
    // The Pause override belongs to one opening: the next load without a key shows the advanced
    // tab unavailable again.
    env.set(kSectionSettings, "AdvanceOptBtn", "0");
    auto first = env.load();
    first->KeyDown(kKeyPause, false);
    EXPECT_TRUE(first->controls().advancedTabAvailable);
    EXPECT_FALSE(env.load()->controls().advancedTabAvailable);
}

// Unticking throttling while its tab is current moves back to General; ticking it again brings
// back both the tab and its panel.
TEST(OptionsTabs, UntickingBandwidthThrottlingWhileItsTabIsShownGoesBackToGeneral) {
    OptionsEnv env;
    env.set(kSectionSettings, "BWThrottleOptBtn", "1");
    auto logic = env.load();
    logic->controls().currentTab = kTabBandwidth;
    logic->chkBWThrottle_Click(false);
    EXPECT_FALSE(logic->controls().bandwidthTabAvailable);
    EXPECT_EQ(logic->controls().currentTab, kTabGeneral);
    EXPECT_TRUE(logic->controls().applyEnabled);
    logic->chkBWThrottle_Click(true);
    EXPECT_TRUE(logic->controls().bandwidthTabAvailable);
    EXPECT_TRUE(logic->controls().bandwidthPanelEnabled);
}

// A viewer at version 9 enables the Acrobat choice and hides the warning label. Choosing the
// built-in viewer again moves a preview with Acrobat back to index 1, disables index 2 and shows
// the print dialog box again; a click on the disabled index is ignored.
TEST(OptionsReactions, ViewGroupAndTheAcrobatGroup) {
    OptionsEnv env;
    env.acrobat = {"/usr/bin/evince", true, 9};
    auto logic = env.load();
    OptDlgControls& c = logic->controls();
    EXPECT_TRUE(c.optPrintAcrobatEnabled);
    EXPECT_FALSE(c.lblAcrobatWrongVisible);
    logic->optPrint_Click(1);
    EXPECT_TRUE(c.optPrintOptionEnabled[2]);
    logic->optPrintOption_Click(2);
    EXPECT_FALSE(c.chkDsplPrntDlgVisible);  // "Preview with Acrobat(R) Reader" hides it
    logic->optPrint_Click(0);               // back to the built-in viewer
    EXPECT_EQ(c.optPrintOption, 1);
    EXPECT_FALSE(c.optPrintOptionEnabled[2]);
    EXPECT_TRUE(c.chkDsplPrntDlgVisible);
    logic->optPrintOption_Click(2);  // disabled: nothing happens
    EXPECT_EQ(c.optPrintOption, 1);

    // The version 7 lock.
    OptionsEnv seven;
    // Version 7: choosing Acrobat forces preview with Acrobat and disables the other two previews;
    // Adobe7Lock "0" lifts this lock.
    seven.acrobat = {"/opt/reader/acroread", true, 7};
    auto l7 = seven.load();
    l7->optPrint_Click(1);
    EXPECT_EQ(l7->controls().optPrintOption, 2);
    EXPECT_FALSE(l7->controls().optPrintOptionEnabled[0]);
    EXPECT_FALSE(l7->controls().optPrintOptionEnabled[1]);
    EXPECT_FALSE(l7->controls().chkDsplPrntDlgVisible);
    l7->optPrint_Click(0);
    EXPECT_TRUE(l7->controls().optPrintOptionEnabled[0]);
    EXPECT_TRUE(l7->controls().chkDsplPrntDlgVisible);
    seven.set(kSectionSettings, "Adobe7Lock", "0");
    auto unlocked = seven.load();
    unlocked->optPrint_Click(1);
    EXPECT_TRUE(unlocked->controls().optPrintOptionEnabled[0]);

    // "AcPDF" on without a viewer: the built-in one is what is shown.
    OptionsEnv none;
    // A stored AcPDF is not honoured when the dependencies know no viewer.
    none.set(kSectionViewer, "AcPDF", "1");
    EXPECT_EQ(none.load()->controls().optPrint, 0);
}

// The exit entry follows the box immediately; Cancel neither stores ExitOpt nor re-enables the
// entry, and the running program takes over nothing.
TEST(OptionsReactions, TheExitEntryFollowsAtOnceAndCancelSavesNothing) {
    OptionsEnv env;
    auto logic = env.load();
    logic->chkExitOpt_Click(false);
    EXPECT_EQ(env.exitEntry, std::vector<bool>{false});
    auto out = logic->TakeAction(3);
    EXPECT_TRUE(out.close);
    EXPECT_EQ(env.get(kSectionSettings, "ExitOpt"), "<absent>");
    EXPECT_EQ(env.exitEntry, std::vector<bool>{false});  // stays disabled
    EXPECT_EQ(env.takeOvers, 0);
}

// Keys name where each value is expected: Viewer and Settings are hive text values, dword is the
// raw settings key shown as type number and value, and ini is the driver's section of module.ini.
// The defaults case expects no Path, UserTemp or MultiPrint to be written.
TEST(OptionsSave, WhatOkStoresForEachControlState) {
    struct Case {
        const char* what;
        std::function<void(OptDlgLogic&)> change;
        std::vector<std::pair<std::string, std::string>> expected;  // "Section\\Name" -> value
    } cases[] = {
        {"defaults", [](OptDlgLogic&) {},
         {{"Viewer\\PrintCopyN", "1"}, {"Viewer\\View", "1"}, {"Viewer\\Action", "0"}, {"Viewer\\AcPDF", "0"},
          {"Settings\\AdvanceOptBtn", "1"}, {"Settings\\Debug", "0"}, {"Settings\\AutoUpdate", "0"},
          {"Settings\\EmailOpt", "0"}, {"Settings\\ExitOpt", "1"}, {"Settings\\SetProp", "0"},
          {"Settings\\ShowProgBar", "1"}, {"Settings\\BWThrottleOptBtn", "0"}, {"Settings\\HelpMode", "0"},
          {"Settings\\Path", "<absent>"}, {"Settings\\UserTemp", "<absent>"}, {"dword\\VCDEBUG", "4:0"},
          {"dword\\Frequency", "4:0"}, {"dword\\MaxPacketSize", "4:1400"}, {"ini\\Log", "0"},
          {"ini\\Path", "<absent>"}, {"Viewer\\MultiPrint", "<absent>"}}},
        {"preview with the built-in viewer, boxes ticked", [](OptDlgLogic& l) {
             l.optPrintOption_Click(1);
             auto& c = l.controls();
             c.chkDsplPrntDlg = false;
             c.chkEmailOpt = c.chkPrntProp = c.chkAutoUpdate = c.chkProgressLog = true;
             c.chkDebugICA_VC = c.chkDebugRDP_VC = true;
             c.chkProgressBar = false;
             c.optHelp = 1;
             l.chkBWThrottle_Click(true);
             l.Spinner_Change(kLatency, "25");
             // Only the digits of "1,0x00" are kept, giving 1000.
             l.Spinner_Change(kPacketSize, "1,0x00");
         },
         {{"Viewer\\PrintCopyN", "0"}, {"Viewer\\View", "0"}, {"Viewer\\Action", "1"},
          {"Settings\\EmailOpt", "1"}, {"Settings\\SetProp", "1"}, {"Settings\\AutoUpdate", "1"},
          {"Settings\\Debug", "1"}, {"Settings\\ShowProgBar", "0"}, {"Settings\\HelpMode", "1"},
          {"Settings\\BWThrottleOptBtn", "1"}, {"dword\\VCDEBUG", "4:1"}, {"dword\\Frequency", "4:25"},
          {"dword\\MaxPacketSize", "4:1000"}, {"ini\\Log", "1"}}},
        {"a spool path chosen with the folder chooser", [](OptDlgLogic& l) {
             // A chosen folder is stored with a trailing separator in both the hive and
             // module.ini, together with UserTemp "0".
             ASSERT_TRUE(l.cmdBrowse_Chosen("/var/spool/quorvex"));
         },
         {{"Settings\\Path", "/var/spool/quorvex/"}, {"Settings\\UserTemp", "0"},
          {"ini\\Path", "/var/spool/quorvex/"}}},
        {"an emptied packet size takes its lower bound", [](OptDlgLogic& l) {
             // The emptied packet size takes its lower bound 600, while latency "0" stays 0
             // because zero is inside its range.
             l.Spinner_Change(kPacketSize, "");
             l.Spinner_Change(kLatency, "0");
         },
         {{"dword\\MaxPacketSize", "4:600"}, {"dword\\Frequency", "4:0"}}},
    };
    for (const Case& k : cases) {
        OptionsEnv env;
        auto logic = env.load();
        k.change(*logic);
        auto out = logic->TakeAction(5);
        EXPECT_TRUE(out.close) << k.what;
        for (const auto& [key, value] : k.expected) {
            // The prefix before the first backslash selects the store; the rest is the value name.
            const std::string kind = key.substr(0, key.find('\\'));
            const std::string name = key.substr(key.find('\\') + 1);
            std::string got;
            if (kind == "ini") {
                got = env.moduleIni.read(name, "<absent>");
            } else if (kind == "dword") {
                auto v = env.registry.queryValue(reg::Root::CurrentUser, kUserSettingsKey, name);
                got = v ? std::to_string(v->type) + ":" + std::to_string(v->asDword()) : "<absent>";
            } else {
                got = env.get(kind == "Viewer" ? kSectionViewer : kSectionSettings, name.c_str());
            }
            EXPECT_EQ(got, value) << k.what << ": " << key;
        }
        // After OK, Apply is disabled, takeOverChoices has run once and every value was stored.
        EXPECT_FALSE(logic->controls().applyEnabled) << k.what;
        EXPECT_EQ(env.takeOvers, 1) << k.what;
        EXPECT_TRUE(logic->notStored().empty()) << k.what;
    }
}

// Apply (1) passes the view, print dialog, progress bar and email choices to AppState without
// closing, even re-enabling an email switch that was turned off.
TEST(OptionsSave, TheRunningProgramTakesOverTheViewPrintDialogProgressBarAndEmailAtOnce) {
    OptionsEnv env;
    auto logic = env.load();
    logic->optPrintOption_Click(1);
    logic->controls().chkDsplPrntDlg = false;
    logic->controls().chkProgressBar = false;
    logic->controls().chkEmailOpt = true;
    env.state.gbEmailOpt = false;  // switched off by a failed send
    logic->TakeAction(1);  // Apply keeps the dialog open
    EXPECT_TRUE(env.state.gbEmailOpt);
    EXPECT_FALSE(env.state.gbView);
    EXPECT_FALSE(env.state.gbPrintCopyN);
    EXPECT_FALSE(env.state.gbShowProgressBar);
    EXPECT_EQ(env.get(kSectionViewer, "Action"), "1");
}

// Both OK and Apply refuse the out-of-bounds value: the dialog stays open on the bandwidth tab,
// the focus goes back to the spinner, the message reads "label: range text", and no value at all
// is stored.
TEST(OptionsSave, AValueOutsideItsBoundsIsRefusedWithTheBandwidthTabAndNothingIsStored) {
    OptionsEnv env;
    env.set(kSectionSettings, "BWThrottleOptBtn", "1");
    env.set(kSectionSettings, "PacketSizeMin", "800");
    env.set(kSectionSettings, "PacketSizeMax", "1200");
    for (int action : {5, 1}) {
        auto logic = env.load();
        logic->Spinner_Change(kPacketSize, "1300");
        auto out = logic->TakeAction(action);
        EXPECT_FALSE(out.close);
        EXPECT_EQ(out.focus, kPacketSize);
        EXPECT_EQ(logic->controls().currentTab, kTabBandwidth);
        ASSERT_FALSE(env.messages.shown.empty());
        EXPECT_EQ(env.messages.shown.back(), "Packet Size (Bytes): (Valid range is 800 to 1200)");
        EXPECT_EQ(env.raw("MaxPacketSize"), "<absent>");
        EXPECT_EQ(env.get(kSectionViewer, "View"), "<absent>");
    }
    auto logic = env.load();
    // 1001 lies above the built-in latency bound 1000, so the latency spinner is the one refused.
    logic->Spinner_Change(kLatency, "1001");
    EXPECT_EQ(logic->TakeAction(5).focus, kLatency);
    EXPECT_EQ(env.messages.shown.back(), "Packet Latency (milliseconds): (Valid range is 0 to 1000)");
}

TEST(OptionsSave, AnUnwritableStoreSavesWhatItCanAndNamesWhatItCouldNot) {
    OptionsEnv env;
    // The user's hive lies below a file: nothing can be written there.
    qv::test::writeFile(env.dir / "blocked", "");
    // Placing the user hive below a regular file makes every hive write fail; OK still closes,
    // module.ini takes its switch, and the failed hive values are named in notStored.
    reg::HiveLocations where = qv::test::hivesIn(env.dir.path());
    where.user = env.dir / "blocked/user.reg";
    reg::HiveRegistry blocked(where);
    Settings settings(blocked);
    auto deps = env.deps();
    deps.settings = &settings;
    OptDlgLogic logic(deps);
    logic.Form_Load();
    logic.controls().chkDebugICA_VC = true;
    EXPECT_TRUE(logic.TakeAction(5).close);
    EXPECT_EQ(env.moduleIni.read("Log", "0"), "1");  // module.ini still took its switch
    const auto& failed = logic.notStored();
    auto named = [&](const std::string& what) {
        for (const auto& f : failed) {
            if (f.find(what) != std::string::npos) return true;
        }
        return false;
    };
    EXPECT_TRUE(named("Viewer\\Action"));
    EXPECT_TRUE(named("Settings\\MaxPacketSize"));
    EXPECT_FALSE(named("module.ini"));

    // And the other way round: no usable module.ini.
    OptionsEnv other;
    ::mkdir((other.dir / "module.ini").c_str(), 0700);
    // With module.ini replaced by a folder, the hive values are still stored, and the only failure
    // listed is the Log switch of module.ini.
    auto l2 = other.load();
    EXPECT_TRUE(l2->TakeAction(5).close);
    EXPECT_EQ(other.get(kSectionSettings, "ExitOpt"), "1");
    ASSERT_EQ(l2->notStored().size(), 1u);
    EXPECT_NE(l2->notStored()[0].find("Log in section Quorvex of module.ini"), std::string::npos);
}

// Restoring defaults (2) first asks confirmDefaults; a "no" keeps the controls, while a "yes"
// calls restoreDefaults and loads the controls again from the store, leaving Apply disabled.
TEST(OptionsDefaults, AskedFirstThenRestoredAndLoadedAgain) {
    OptionsEnv env;
    auto logic = env.load();
    logic->chkBWThrottle_Click(true);
    env.answerDefaults = false;
    logic->TakeAction(2);
    EXPECT_EQ(env.restores, 0);
    EXPECT_TRUE(logic->controls().chkBWThrottle);
    env.answerDefaults = true;
    logic->TakeAction(2);
    EXPECT_EQ(env.restores, 1);
    EXPECT_FALSE(logic->controls().chkBWThrottle);  // loaded again from the store
    EXPECT_FALSE(logic->controls().applyEnabled);

    // Without "Quorvex.reg" in the RDPPath folder (or without the folder) the button is off.
    for (const std::string& rdpPath : {env.dir / "missing", env.dir / "Quorvex.reg", std::string()}) {
        // The button stays off when RDPPath names a missing folder, names the reg file itself
        // rather than its folder, or is empty.
        env.set(kSectionSettings, "RDPPath", rdpPath);
        EXPECT_FALSE(env.load()->controls().defaultSettingsEnabled) << rdpPath;
    }
}

// A cancelled choice or the folder already shown returns false with no message and no stored
// choice; a new folder is shown without its trailing separator, kept for the run, and announced
// once.
TEST(OptionsBrowse, AChosenFolderIsKeptForTheRunAndAnnounced) {
    OptionsEnv env;
    env.set(kSectionSettings, "Path", env.dir.path() + "/");
    auto logic = env.load();
    EXPECT_FALSE(logic->cmdBrowse_Chosen(""));            // cancelled
    EXPECT_FALSE(logic->cmdBrowse_Chosen(env.dir.path()));  // the same folder
    EXPECT_TRUE(env.messages.shown.empty());
    EXPECT_EQ(env.chosenSpoolPath, "");
    EXPECT_TRUE(logic->cmdBrowse_Chosen("/tmp/"));
    EXPECT_EQ(logic->controls().txtSpoolPath, "/tmp");
    EXPECT_EQ(env.chosenSpoolPath, "/tmp");
    ASSERT_EQ(env.messages.shown.size(), 1u);
    EXPECT_EQ(env.messages.shown[0],
              "This modification will take effect the next time Quorvex Client is launched.");
    // Where the chooser opens: a path naming a file or a missing folder opens above it.
    qv::test::writeFile(env.dir / "afile", "x");
    // A path naming a file, or a folder missing more than one level deep, opens the chooser at the
    // nearest existing folder above it.
    for (const std::string& stored : {env.dir / "afile", env.dir / "gone/deeper/"}) {
        env.set(kSectionSettings, "Path", stored);
        EXPECT_EQ(env.load()->BrowseStart(), env.dir.path()) << stored;
    }
}

TEST(OptionsFeedback, OnlyWebAddressesAreOpened) {
    struct Case {
        const char* stored;
        const char* opened;
    } cases[] = {
        {nullptr, "https://www.quorvex.com/feedback"},
        {"http://intranet.example/feedback", "http://intranet.example/feedback"},
        {"HTTPS://Example.org/x", "HTTPS://Example.org/x"},
        {"file:///etc/passwd", ""},
        {"/usr/bin/xterm", ""},
        {"https://a b", ""},
        {"https://", ""},
    };
    // The scheme match ignores case; a file address, a plain path, an address with a blank, or a
    // bare scheme yields "".
    for (const Case& k : cases) {
        OptionsEnv env;
        if (k.stored) env.set(kSectionSettings, "FeedbackURL", k.stored);
        EXPECT_EQ(env.load()->FeedbackToOpen(), k.opened) << (k.stored ? k.stored : "(none)");
    }
}

// The dump's captions, spacing (including the doubled blanks) and its mix of Enable and Enabled
// are compared exactly, so any change to the log format shows up here.
TEST(OptionsDump, OneLinePerControlWithItsValue) {
    OptionsEnv env;
    env.set(kSectionSettings, "SetProp", "1");
    auto logic = env.load();
    const auto dump = logic->OptionDump();
    const std::vector<std::string> expected = {
        " -- optPrintOption(No Preview) = True",
        " -- optPrintOption(Preview with Quorvex) = False",
        " -- optPrintOption(Preview with Acrobat Reader) = False",
        " -- optPrintOption(Preview with Acrobat Reader).Enabled = False",
        " -- chkMultiDoc.Value = 1",
        " -- chkDsplPrntDlg.Value = 1",
        " -- optPrint(Use Quorvex Application) = True",
        " -- optPrint(Use Acrobat Application) = False",
        " -- optPrint(Use Acrobat Application).Enable = False",
        " -- chkAdvancedOptBtn.Value  = 1",
        " -- chkAutoUpdate.Value  = 0",
        " -- chkEmailOpt.Value  = 0",
        " -- chkProgressLog.Value = 0",
        " -- chkDebugICA_VC.Value = 0",
        " -- chkDebugRDP_VC.Value = 0",
        " -- chkPrntProp.Value = 1",
    };
    EXPECT_EQ(dump, expected);
}

}  // namespace
}  // namespace qv::options
