// A camera back-end built without its SDK keeps its name in the camera list, finds no
// cameras and says why in the log, once per process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CameraAPI.h"
#include "NeoAPICameraAPI.h"
#include "VimbaAPI.h"

namespace {

struct WithoutSdk {
    CameraAPI* api;
    std::string name;
    std::string log_line;
};

TEST(CameraBackEndsWithoutSDK, AreListedFindNoCamerasAndSayWhyOnce) {
    VimbaAPI vimba;
    NeoAPICameraAPI neoapi;
    const std::vector<WithoutSdk> cases = {
        {&vimba, "Vimba", "vimba: this build has no Vimba X SDK, no cameras\n"},
        {&neoapi, "NeoAPI", "neoapi: this build has no neoAPI SDK, no cameras\n"},
    };
    for (const WithoutSdk& c : cases) {
        EXPECT_EQ(c.api->name(), c.name);
        testing::internal::CaptureStderr();
        const bool first_empty = c.api->find_cameras().empty();
        const bool second_empty = c.api->find_cameras().empty();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log_line) << c.name;
        EXPECT_TRUE(first_empty && second_empty) << c.name;
    }
    EXPECT_FALSE(vimba_is_available());
}

}  // namespace
