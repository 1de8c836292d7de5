// The "Image Source" panel: folder sources chosen through its popup, the stand-in zenity
// answering the folder chooser, and the pair mode changed while the chain runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "DummyImageSource.h"
#include "FileImageSource.h"
#include "ImageFolder.h"
#include "SourceChooserFixture.h"

namespace {

TEST_F(SourceChooserPanel, AnswersWithTrailingSlashesAndNewlinesListTheFolderAndOkMakesItTheSource) {
    const std::vector<std::string> expected = list_image_files(folder.path().string());
    ASSERT_EQ(expected.size(), 3u);
    for (const std::string suffix : {"", "/", "//", "/\n\n"}) {
        SCOPED_TRACE("answer suffix \"" + suffix + "\"");
        // Emptied so that the list of the previous round cannot pass for the answer of this one.
        chooser->files.clear();
        open_file_popup();
        zenity.answer(folder.path().string() + suffix);
        choose_folder();
        EXPECT_EQ(chooser->files, expected);
        harness->frame();
        for (const std::string& file : expected) {
            EXPECT_TRUE(harness->shows(file)) << harness->text();
        }
        harness->click(file_popup_ok);
        EXPECT_FALSE(harness->exists(select_directory));
        // The cast checks the kind of source and gives access to its fields; it yields null for
        // another kind, which the assertion below turns into a clear failure.
        const auto source = std::dynamic_pointer_cast<FileImageSource>(pipeline()->source);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->files, expected);
        // Neither box was ticked, so the source must have both options off.
        EXPECT_FALSE(source->loop);
        EXPECT_FALSE(source->preload);
    }
    // The chooser opens in the current folder, under its title.
    const auto calls = zenity.calls();
    ASSERT_FALSE(calls.empty());
    const std::string cwd = std::filesystem::current_path().string();
    EXPECT_NE(std::find(calls[0].begin(), calls[0].end(), "--title=Select Image Directory"), calls[0].end());
    // The slash at the end belongs to the expected argument: zenity takes such a path as the
    // folder to open and not as a file to select in its parent.
    EXPECT_NE(std::find(calls[0].begin(), calls[0].end(), "--filename=" + cwd + "/"), calls[0].end());
}

TEST_F(SourceChooserPanel, CancellingKeepsTheListAndLoopForeverReachesTheSource) {
    open_file_popup();
    zenity.answer(folder.path().string());
    choose_folder();
    // A copy, so that the comparison after the cancelled chooser is made with the earlier contents
    // and not with the list itself.
    const auto listed = chooser->files;
    ASSERT_EQ(listed.size(), 3u);
    zenity.cancel();
    // The chooser runs again and ends without an answer; the panel must not read this as a folder
    // without images.
    choose_folder();
    EXPECT_EQ(chooser->files, listed);
    harness->click(loop_box);
    harness->frame();
    harness->screenshot_if_asked("source-chooser-file-popup");
    harness->click(file_popup_ok);
    const auto source = std::dynamic_pointer_cast<FileImageSource>(pipeline()->source);
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->loop);
    EXPECT_EQ(source->files, listed);

    // The list and the box survive closing and reopening the popup.
    open_file_popup();
    harness->frame();
    // One file name is enough here: an empty list after reopening would not show it.
    EXPECT_TRUE(harness->shows(std::filesystem::path(listed[0]).filename().string())) << harness->text();
    harness->click(file_popup_cancel);
    // "Cancel" closes the popup but does not undo the ticked box.
    EXPECT_TRUE(chooser->loop);
}

TEST_F(SourceChooserPanel, OkWithAnEmptyListLeavesTheSourceAndAnUnlistableFolderIsReported) {
    auto previous = std::make_shared<DummyImageSource>();
    // A known source put in place beforehand, so that the test can tell "left alone" from
    // "replaced" or "cleared" by comparing pointers.
    pipeline()->source = previous;
    const std::filesystem::path empty = folder.path() / "empty";
    std::filesystem::create_directory(empty);
    open_file_popup();
    zenity.answer(empty.string());
    choose_folder();
    // An existing folder without images counts as a valid answer with no files. Then OK closes the
    // popup but has nothing to make a source of.
    EXPECT_TRUE(chooser->files.empty());
    harness->click(file_popup_ok);
    EXPECT_FALSE(harness->exists(select_directory));
    EXPECT_EQ(pipeline()->source, previous);

    // A folder that cannot be listed leaves the list as it was and says why.
    open_file_popup();
    // Fills the list first, since with an empty one the failure below could not be told from a
    // list that was cleared.
    zenity.answer(folder.path().string());
    choose_folder();
    const auto listed = chooser->files;
    const std::string missing = (folder.path() / "missing").string();
    zenity.answer(missing);
    choose_folder();
    EXPECT_EQ(chooser->files, listed);
    const auto messages = zenity.messages();
    // One message in the whole test: the empty folder caused none, the missing one did.
    ASSERT_EQ(messages.size(), 1u);
    // The reason after the colon is not fixed, so the comparison covers the start, with the path
    // as it was answered.
    EXPECT_EQ(messages[0].rfind("Cannot list folder " + missing + ": ", 0), 0u) << messages[0];
    // The popup stays open after the failure, so another folder can be chosen at once.
    EXPECT_TRUE(harness->exists(select_directory));
}

TEST_F(SourceChooserPanel, APopupClosedWhileItsChooserIsOpenCanBeOpenedAgainAndTheAnswerIsKept) {
    open_file_popup();
    ASSERT_TRUE(harness->find(file_popup_cancel));
    zenity.answer(folder.path().string());
    // Set before the click, because the chooser reads its environment when it starts; a hold
    // placed later would not reach it.
    zenity.hold();
    harness->click(select_directory);
    // The dialog object shows that the chooser is pending. Without it, the rest of the test would
    // pass through the ordinary path.
    ASSERT_TRUE(chooser->folder_dialog);
    harness->click(file_popup_cancel);
    EXPECT_FALSE(harness->exists(select_directory));
    // While the chooser is still open the popup does not open again.
    harness->click("Open File Source");
    EXPECT_FALSE(harness->exists(select_directory));

    zenity.release();
    // The popup is closed all this time, so the panel has to collect the answer as part of its
    // normal drawing and not from within the popup.
    for (int i = 0; i < 500 && chooser->folder_dialog; ++i) {
        harness->frame();
    }
    EXPECT_FALSE(chooser->folder_dialog);
    EXPECT_EQ(chooser->files.size(), 3u);
    // With the chooser finished, the same button opens the popup again.
    open_file_popup();
}

TEST_F(SourceChooserPanel, WhileRunningOnlyThePairModeCanBeChangedAndTheChainRunsOn) {
    auto source = std::make_shared<FileImageSource>(list_image_files(folder.path().string()));
    // The chain has to keep running through all the clicks below, however long they take, so the
    // source must not come to its end.
    source->loop = true;
    pipeline()->source = source;
    rig.manager->build_pipeline();
    pipeline()->run();
    ASSERT_TRUE(rig.wait_for_frames(2));
    harness->frame();

    for (const char* label : {"Open File Source", "Vimba", "Aravis", "NeoAPI"}) {
        EXPECT_TRUE(harness->is_disabled(label)) << label;
    }
    // The greyed button is clicked as well, to show that it does not react and not merely that it
    // looks disabled.
    harness->click("Open File Source");
    EXPECT_FALSE(harness->exists(select_directory));
    harness->frame();
    harness->screenshot_if_asked("source-chooser-running");

    EXPECT_FALSE(harness->is_disabled("Pair Mode"));
    const char* const modes[] = {"Continuous", "A/B Pairs", "A/B Pairs (offset 1)"};
    // The list ends with 0 to bring the chain back to "Continuous". The index serves both as the
    // entry in the combo and as the value stored in the settings.
    for (int mode : {1, 2, 0}) {
        harness->click("Pair Mode");
        harness->click(combo_item(mode, modes[mode]));
        EXPECT_EQ(rig.manager->pre_settings->pair_mode, mode);
        harness->frame();
        // The combo shows the current entry followed by its label, so mode 1 reads "A/B Pairs Pair
        // Mode". With the label included, the text for mode 1 does not also match "A/B Pairs
        // (offset 1)".
        EXPECT_TRUE(harness->shows(std::string(modes[mode]) + " Pair Mode")) << harness->text();
    }
    // Read after the last change of mode. wait_for_frames() takes a total and not an increment:
    // with 40 frames counted so far it waits for 42, so two more must arrive after the changes.
    const uint64_t before = rig.sink->monitor.count();
    ASSERT_TRUE(rig.wait_for_frames(before + 2));
    pipeline()->stop(false);
    harness->frame();
    EXPECT_FALSE(harness->is_disabled("Open File Source"));
}

}  // namespace
