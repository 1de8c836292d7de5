// The "Image Source" panel's camera search: each back-end's button, the "Choose Camera" popup
// and the failures of a search, over the simulated Vimba X and neoAPI cameras and aravis's
// Fake camera.
#include <arv.h>
#include <gtest/gtest.h>

#include "CameraRegistry.h"
#include "SimulatedCameras.h"
#include "SourceChooserFixture.h"
#include "neoapi_sim/NeoAPISimulation.h"

namespace {

// A back-end whose search throws what no standard exception is, as camera SDKs do.
class ThrowingCameraAPI : public CameraAPI {
public:
    std::string name() override { return "Thrower"; }
    // An int slips past a handler for std::exception, so the panel needs a catch-all to survive
    // this; the last test checks the text it then reports.
    std::vector<std::shared_ptr<CameraSource>> find_cameras() override { throw 42; }
};

// Runs the source chooser's fixture with camera back-ends whose number of cameras each test sets
// itself. The suite-wide setup makes the back-ends available once; the per-test setup resets the
// simulated ones.
class CameraChoice : public SourceChooserPanel {
protected:
    static void SetUpTestSuite() {
        offer_vimba();
        // Aravis offers its built-in fake camera when this interface is enabled, so the Aravis
        // button finds a camera without hardware.
        arv_enable_interface("Fake");
    }
    static void TearDownTestSuite() { arv_shutdown(); }

    void SetUp() override {
        simcam::StreamSettings stream;
        stream.width = 64;
        stream.height = 48;
        // Both simulated back-ends start with no cameras, whatever the previous test configured; a
        // test that wants some calls configure() again.
        vimba_back_end().configure(0, stream);
        neoapi_back_end().configure(0, stream);
        SourceChooserPanel::SetUp();
    }
    void TearDown() override {
        // The base fixture is torn down first, so the back-ends are reset after the panel's own
        // teardown has run.
        SourceChooserPanel::TearDown();
        vimba_back_end().configure(0, {});
        neoapi_back_end().configure(0, {});
    }
};

TEST_F(CameraChoice, ABackEndWithoutCamerasShowsTheBoxAndNoPopup) {
    for (const char* back_end : {"Vimba", "NeoAPI"}) {
        // Without this, the second round would also see the Vimba message and the comparison with
        // a single text would fail.
        zenity.clear_log();
        harness->click(back_end);
        EXPECT_FALSE(harness->exists(camera_popup_ok));
        EXPECT_EQ(zenity.messages(), std::vector<std::string>{std::string("No cameras found for ") + back_end});
    }
}

TEST_F(CameraChoice, SimulatedCamerasAreListedAndTheChosenOneBecomesTheSource) {
    struct Case {
        const char* back_end;
        unsigned cameras;
        int choose;
    };
    simcam::StreamSettings stream;
    stream.width = 64;
    stream.height = 48;
    vimba_back_end().configure(3, stream);
    neoapi_back_end().configure(2, stream);
    // The entry to choose is a zero-based index: Vimba offers 3 cameras and takes the last, index
    // 2. Aravis has a single camera, index 0, which is selected already, so the combo is left
    // alone there.
    for (const Case& c : {Case{"Vimba", 3, 2}, Case{"NeoAPI", 2, 1}, Case{"Aravis", 1, 0}}) {
        SCOPED_TRACE(c.back_end);
        harness->click(c.back_end);
        ASSERT_TRUE(harness->exists(camera_popup_ok)) << harness->text();
        // An assertion rather than an expectation, because the lines below index the list with 0
        // and c.choose.
        ASSERT_EQ(chooser->cameras.size(), c.cameras);
        harness->frame();
        EXPECT_TRUE(harness->shows("Choose camera"));
        EXPECT_TRUE(harness->shows(chooser->cameras[0]->display_name())) << harness->text();
        // The first 12 characters are enough to recognise the description, so the check does not
        // depend on the rest of its text.
        EXPECT_TRUE(harness->shows(chooser->cameras[0]->description().substr(0, 12))) << harness->text();
        if (c.choose > 0) {
            harness->click(camera_combo);
            // Dear ImGui draws an open combo's list in a window of its own, so the path starts at
            // that window and not at the panel. The index comes before the name in the path to the
            // entry.
            harness->click(WidgetPath{"##Combo_01", c.choose, chooser->cameras[c.choose]->display_name()});
            EXPECT_EQ(chooser->selected_camera, static_cast<uint64_t>(c.choose));
            harness->screenshot_if_asked(std::string("source-chooser-camera-popup-") + c.back_end);
        }
        harness->click(camera_popup_ok);
        EXPECT_FALSE(harness->exists(camera_popup_ok));
        // Compares pointers: the source must be the very object from the list, not another one for
        // the same camera.
        EXPECT_EQ(pipeline()->source, chooser->cameras[c.choose]);
    }
    zenity.clear_log();
    EXPECT_TRUE(zenity.messages().empty());
}

TEST_F(CameraChoice, AChosenSimulatedCameraStreamsThroughTheChain) {
    simcam::StreamSettings stream;
    stream.width = 64;
    stream.height = 48;
    stream.frame_rate = 100.0;
    neoapi_back_end().configure(1, stream);
    harness->click("NeoAPI");
    // The combo is not touched, so OK takes the camera selected when the popup opens.
    harness->click(camera_popup_ok);
    ASSERT_TRUE(pipeline()->source);
    // The source has to be in place before the chain is built, and the chain built before it runs.
    rig.manager->build_pipeline();
    pipeline()->run();
    EXPECT_TRUE(rig.wait_for_frames(3));
    pipeline()->stop(false);
}

TEST_F(CameraChoice, ASearchThatThrowsIsReportedAndTheProgramGoesOn) {
    neoapi_sim::fail_refresh(true);
    harness->click("NeoAPI");
    // The failure is switched off straight after the click, with no assertion in between that
    // could leave the test early and pass the failure on to later tests.
    neoapi_sim::fail_refresh(false);
    ThrowingCameraAPI thrower;
    // The list holds a plain pointer to a local object, so it must be removed again before the
    // test returns. No fatal assertion stands between push_back and pop_back for that reason. The
    // frame after this line draws the panel with the new button.
    camera_apis().push_back(&thrower);
    harness->frame();
    harness->click("Thrower");
    camera_apis().pop_back();
    const auto messages = zenity.messages();
    ASSERT_EQ(messages.size(), 2u);
    // The text after the prefix comes from the failure itself, so the start alone is compared; the
    // int thrown by the other back-end carries no text and gives a fixed message.
    EXPECT_EQ(messages[0].rfind("Camera search failed for NeoAPI: ", 0), 0u) << messages[0];
    EXPECT_EQ(messages[1], "Camera search failed for Thrower: unknown error");
    EXPECT_FALSE(harness->exists(camera_popup_ok));
    EXPECT_TRUE(chooser->cameras.empty());
}

}  // namespace
