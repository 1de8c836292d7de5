#pragma once

// The "Image Source" panel in the harness, on a pipeline manager, with the stand-in zenity
// and a small folder of particle images.
#include <gtest/gtest.h>

#include <memory>

#include "ManagerRig.h"
#include "PanelHarness.h"
#include "SampleFolder.h"
#include "ZenityStandIn.h"
#include "gui/SourceChooserGUI.h"

inline const WidgetPath select_directory{"Choose File Source", "Select directory"};
inline const WidgetPath file_popup_ok{"Choose File Source", "OK"};
inline const WidgetPath file_popup_cancel{"Choose File Source", "Cancel"};
inline const WidgetPath loop_box{"Choose File Source", "Loop forever"};
inline const WidgetPath camera_combo{"Choose Camera", "Camera"};
inline const WidgetPath camera_popup_ok{"Choose Camera", "OK"};

class SourceChooserPanel : public testing::Test {
protected:
    void SetUp() override {
        chooser = std::make_shared<SourceChooserGUI>(rig.manager);
        harness = std::make_unique<PanelHarness>([this] { chooser->draw(); }, "Image Source");
        harness->frame();
    }
    // The chain stops before the sample folder goes.
    void TearDown() override { pipeline()->stop(false); }

    std::shared_ptr<Pipeline> pipeline() const { return rig.manager->pipeline; }

    void open_file_popup() {
        harness->click("Open File Source");
        ASSERT_TRUE(harness->exists(select_directory)) << harness->text();
    }

    // Presses "Select directory" and runs frames until the chooser's answer has been taken.
    void choose_folder() {
        harness->click(select_directory);
        for (int i = 0; i < 500 && chooser->folder_dialog; ++i) {
            harness->frame();
        }
        ASSERT_FALSE(chooser->folder_dialog) << "the chooser's answer was never taken";
    }

    ManagerRig rig;
    ZenityStandIn zenity;
    SampleFolder folder{3, 64, 48, {1.0, 0.0}};
    std::shared_ptr<SourceChooserGUI> chooser;
    std::unique_ptr<PanelHarness> harness;
};

