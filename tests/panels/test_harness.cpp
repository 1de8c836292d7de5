// The headless panel harness: widgets are found where they are drawn, disabled ones do not
// react, closed tree nodes stay closed, and the frame's text can be read.
#include <gtest/gtest.h>

#include <filesystem>

#include "PanelHarness.h"
#include "ZenityStandIn.h"
#include "Dialog.h"

namespace {

TEST(PanelHarness, ClicksReachEnabledWidgetsOnlyAndTreeNodesOpenOnlyWhenClicked) {
    int presses = 0;
    // Shared by the "Greyed" and "Inner" boxes, so one variable shows which clicks arrived: it
    // goes to true with the first and back to false with the second.
    bool flag = false;
    bool greyed = true;
    PanelHarness harness([&] {
        if (ImGui::Button("Press")) {
            ++presses;
        }
        ImGui::SameLine();
        ImGui::BeginDisabled(greyed);
        ImGui::Checkbox("Greyed", &flag);
        ImGui::EndDisabled();
        if (ImGui::TreeNode("Node")) {
            ImGui::Checkbox("Inner", &flag);
            ImGui::TreePop();
        }
        ImGui::Text("pressed %d", presses);
    });
    harness.frame();
    EXPECT_TRUE(harness.shows("pressed 0"));
    // A closed TreeNode returns false and its contents are not submitted, so the box does not
    // exist for the harness at all, unlike a greyed one.
    EXPECT_FALSE(harness.exists({"Panel", "Node", "Inner"}));

    harness.click("Press");
    EXPECT_EQ(presses, 1);
    // The text is drawn after the button in the same function, so it already carries the new
    // count.
    EXPECT_TRUE(harness.shows("pressed 1"));

    EXPECT_TRUE(harness.is_disabled("Greyed"));
    harness.click("Greyed");
    EXPECT_FALSE(flag);
    greyed = false;
    // No frame() call stands in between: the harness must report the state after the change of
    // greyed, not the one it drew earlier.
    EXPECT_FALSE(harness.is_disabled("Greyed"));
    harness.click("Greyed");
    EXPECT_TRUE(flag);

    harness.click("Node");
    ASSERT_TRUE(harness.exists({"Panel", "Node", "Inner"}));
    harness.click({"Panel", "Node", "Inner"});
    EXPECT_FALSE(flag);
    // A wrong label must raise an error; a click silently lost would let tests pass without
    // touching the panel.
    EXPECT_THROW(harness.click("Absent"), std::runtime_error);
}

TEST(PanelHarness, TypesIntoFieldsAndWritesAScreenshot) {
    float value = 1.0f;
    // Steps of zero leave out the plus and minus buttons, so the field is a plain text box.
    PanelHarness harness([&] { ImGui::InputFloat("Value", &value, 0.0f, 0.0f, "%.2f"); });
    harness.frame();
    EXPECT_TRUE(harness.shows("1.00")) << harness.text();
    harness.type_into("Value", "2.5");
    EXPECT_FLOAT_EQ(value, 2.5f);
    // The variable changes while typing is handled; a further frame draws it in the field's
    // format, 2.5 as "2.50".
    harness.frame();
    EXPECT_TRUE(harness.shows("2.50")) << harness.text();

    const std::string path = testing::TempDir() + "panel-harness.png";
    harness.screenshot(path);
    // A lower bound that rules out an empty file or a bare header, without depending on how the
    // image is compressed.
    EXPECT_GT(std::filesystem::file_size(path), 100u);
    std::filesystem::remove(path);
}

TEST(ZenityStandIn, AnswersChoosersAndLogsMessageBoxes) {
    ZenityStandIn zenity;
    zenity.answer("/some/folder/");
    Dialog chooser = Dialog::select_folder("Pick");
    EXPECT_EQ(chooser.result(), "/some/folder/\n");
    zenity.cancel();
    Dialog cancelled = Dialog::select_folder("Pick again");
    EXPECT_EQ(cancelled.result(), "");
    EXPECT_EQ(cancelled.exit_status(), 1);
    // A text with a line break checks that the log keeps it within one argument instead of
    // splitting it.
    EXPECT_EQ(Dialog::message("Warning", "two\nlines"), DialogButton::ok);
    EXPECT_EQ(zenity.messages(), std::vector<std::string>{"two\nlines"});
    // The cancelled chooser is listed too, since calls are logged whatever their outcome. The
    // message box is missing here, just as the choosers are missing from messages().
    EXPECT_EQ(zenity.chooser_titles(), (std::vector<std::string>{"Pick", "Pick again"}));
}

}  // namespace
