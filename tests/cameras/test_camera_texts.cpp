// Texts, checks and error translation of the camera back-ends, and the back-end registry.
#include <arv.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "AravisError.h"
#include "AravisSource.h"
#include "CameraAPI.h"
#include "CameraRegistry.h"
#include "CaptureLog.h"
#include "NeoAPIError.h"
#include "VimbaError.h"

namespace {

TEST(CameraRegistry, ThreeBackEndsInFixedOrderCreatedOnce) {
    std::vector<CameraAPI*> first = camera_apis();
    std::vector<CameraAPI*> second = camera_apis();
    ASSERT_EQ(first.size(), 3u);
    // Comparing the pointers shows that the second call returns the same objects and not new ones.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first[0]->name(), "Vimba");
    EXPECT_EQ(first[1]->name(), "Aravis");
    EXPECT_EQ(first[2]->name(), "NeoAPI");
}

// --- aravis ---

TEST(AravisSourceTexts, KeepsTheListedValuesAndWritesAbsentOnesAsNull) {
    // The fields are id, vendor, model, protocol and serial number. The id appears in neither
    // text.
    AravisSource full(AravisDeviceInfo{"Fake_1", "Aravis", "Fake", "Fake", "1"});
    EXPECT_EQ(full.display_name(), "Aravis Fake");
    EXPECT_EQ(full.description(), "Vendor: Aravis\nModel: Fake\nProtocol: Fake\nSerial Number: 1");
    EXPECT_EQ(full.name(), "AravisSource");

    // Absent values must read "null" in both texts, also inside the display name, instead of being
    // left out.
    AravisSource sparse(AravisDeviceInfo{"GV-42", std::nullopt, "M", std::nullopt, std::nullopt});
    EXPECT_EQ(sparse.display_name(), "null M");
    EXPECT_EQ(sparse.description(), "Vendor: null\nModel: M\nProtocol: null\nSerial Number: null");
}

TEST(AravisSourceTexts, RefusesADeviceWithoutId) {
    // A source without an id is refused on construction, before anything could try to open a
    // camera with it.
    EXPECT_THROW(AravisSource(AravisDeviceInfo{}), std::invalid_argument);
}

// buffer_problem takes plain values instead of an aravis buffer, so a table can cover states that
// a real camera rarely produces. An empty answer means that the buffer can be used.
TEST(AravisBufferCheck, AcceptsOnlySuccessfulMono8BuffersHoldingTheWholeImage) {
    static const uint8_t bytes[64] = {};
    struct Case {
        int status;
        uint32_t format;
        const void* data;
        size_t size;
        int width;
        int height;
        std::string problem;  // empty: accepted
    };
    // Each refused case breaks one condition. The Mono16 image of 8 x 4 needs exactly the 64 bytes
    // given, so only its format is wrong. For -8 x -8 the product is 64 and would match the size,
    // so the signs have to be checked separately.
    const Case cases[] = {
        {ARV_BUFFER_STATUS_SUCCESS, ARV_PIXEL_FORMAT_MONO_8, bytes, 64, 8, 8, ""},
        {ARV_BUFFER_STATUS_SUCCESS, ARV_PIXEL_FORMAT_MONO_8, bytes, 64, 4, 8, ""},  // padded: larger is fine
        {ARV_BUFFER_STATUS_TIMEOUT, ARV_PIXEL_FORMAT_MONO_8, bytes, 64, 8, 8,
         "status " + std::to_string(ARV_BUFFER_STATUS_TIMEOUT)},
        {ARV_BUFFER_STATUS_SIZE_MISMATCH, ARV_PIXEL_FORMAT_MONO_8, bytes, 64, 8, 8,
         "status " + std::to_string(ARV_BUFFER_STATUS_SIZE_MISMATCH)},
        {ARV_BUFFER_STATUS_SUCCESS, ARV_PIXEL_FORMAT_MONO_16, bytes, 64, 8, 4,
         "pixel format 0x1100007, only Mono8 is supported"},
        {ARV_BUFFER_STATUS_SUCCESS, ARV_PIXEL_FORMAT_MONO_8, bytes, 63, 8, 8, "63 bytes for a 8x8 image"},
        {ARV_BUFFER_STATUS_SUCCESS, ARV_PIXEL_FORMAT_MONO_8, nullptr, 64, 8, 8, "64 bytes for a 8x8 image"},
        {ARV_BUFFER_STATUS_SUCCESS, ARV_PIXEL_FORMAT_MONO_8, bytes, 64, 0, 8, "64 bytes for a 0x8 image"},
        {ARV_BUFFER_STATUS_SUCCESS, ARV_PIXEL_FORMAT_MONO_8, bytes, 64, -8, -8, "64 bytes for a -8x-8 image"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AravisSource::buffer_problem(c.status, c.format, c.data, c.size, c.width, c.height), c.problem)
            << "status " << c.status << ", format " << c.format << ", size " << c.size;
    }
}

TEST(AravisCheck, LogsFreesAndThrowsTheError) {
    GError* error = g_error_new_literal(g_quark_from_static_string("test"), 6, "Device 'x' not found");
    CaptureLog log;
    try {
        // Ownership of the error passes to check_arv, which is why the test does not free it.
        check_arv("src/AravisSource.cpp", 77, error);
        FAIL() << "no exception";
    } catch (const AravisError& e) {
        // The code and message must survive although the GError they came from has been freed.
        EXPECT_EQ(e.code, 6);
        EXPECT_STREQ(e.what(), "Device 'x' not found");
    }
    EXPECT_EQ(error, nullptr);  // freed and cleared
    EXPECT_EQ(log.text(), "Aravis error at src/AravisSource.cpp:77 code = 6 (Device 'x' not found)\n");

    GError* none = nullptr;
    // A null error is how GLib calls report success, so nothing may be thrown.
    EXPECT_NO_THROW(check_arv("f", 1, none));
}

// --- Vimba X ---

TEST(VimbaErrorText, TableHoldsEveryKnownCode) {
    // The codes from -41 to 1 are 43 numbers; without -38, which has no entry, 42 remain.
    EXPECT_EQ(vmb_error_texts.size(), 42u);
    for (int code = -41; code <= 1; ++code) {
        if (code == -38) {
            continue;
        }
        // Asserted before the text is fetched, because an unknown code also gives a text and would
        // fail less clearly.
        ASSERT_TRUE(vmb_error_texts.count(code)) << code;
        std::string text = vmb_error_text(code);
        EXPECT_EQ(text.rfind("VmbError", 0), 0u) << code << ": " << text;
    }
    EXPECT_EQ(vmb_error_text(0), "VmbErrorSuccess - No error");
    EXPECT_EQ(vmb_error_text(-6), "VmbErrorInvalidAccess - Operation is invalid with the current access mode");
    EXPECT_EQ(vmb_error_text(-16), "VmbErrorNoTL - No transport layers are found");
    EXPECT_EQ(vmb_error_text(-30), "VmbErrorNotAvailable - Something is not available");
    EXPECT_EQ(vmb_error_text(-41), "VmbErrorInsufficientBufferCount - The operation requires more buffers");
    EXPECT_EQ(vmb_error_text(1),
              "VmbErrorCustom - The minimum error code to use for user defined error codes to avoid conflict with "
              "existing error codes");
}

// Covers the hole at -38, the first number above the table and one far below it. An unknown code
// must still give a readable text, since it ends up in exception messages.
TEST(VimbaErrorText, UnknownCodesReadAsErrorAndNumber) {
    EXPECT_EQ(vmb_error_text(-38), "error -38");
    EXPECT_EQ(vmb_error_text(2), "error 2");
    EXPECT_EQ(vmb_error_text(-1000), "error -1000");
}

// The exception text is the given location, a colon and the text for the code; code 0 passes
// silently.
TEST(VimbaCheck, ThrowsLocationAndTextOnFailureOnly) {
    EXPECT_NO_THROW(vmb_check(0, "here"));
    try {
        vmb_check(-12, "src/VimbaSource.cpp:10");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "src/VimbaSource.cpp:10: VmbErrorTimeout - Timeout during wait");
    }
    try {
        // The macro supplies the location itself. Only the file name is compared, so moving this
        // line does not break the test.
        VMB_CHECK(VmbErrorNotFound);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(std::string(e.what()).find("test_camera_texts.cpp:") != std::string::npos) << e.what();
    }
}

// Strings are read in two calls: the first passes no buffer and asks for the length, the second
// fills a buffer of that length. The readers below imitate that protocol.
TEST(VimbaReadString, ReadsLengthThenTextAndChecksBothCalls) {
    auto text_reader = [](std::string text) {
        // The text is captured by value because the returned lambda outlives the parameter.
        return [text](char* buffer, VmbUint32_t& length) {
            if (buffer == nullptr) {
                // The length includes the terminating zero, so "DEV_1" reports 6.
                length = VmbUint32_t(text.size() + 1);
                return VmbErrorSuccess;
            }
            // A caller that forgot the zero would offer 5 bytes for "DEV_1" and get an error
            // instead of a cut text.
            if (length < text.size() + 1) {
                return VmbErrorMoreData;
            }
            std::copy(text.begin(), text.end(), buffer);
            buffer[text.size()] = '\0';
            return VmbErrorSuccess;
        };
    };
    EXPECT_EQ(vmb_read_string(text_reader("DEV_1"), "loc"), "DEV_1");
    // The empty text still reports a length of 1, for the zero alone, and the zero must not end up
    // in the result.
    EXPECT_EQ(vmb_read_string(text_reader(""), "loc"), "");
    // A reported length of 0 leaves no room even for the zero and must also read as empty.
    EXPECT_EQ(vmb_read_string([](char*, VmbUint32_t& n) { n = 0; return VmbErrorSuccess; }, "loc"), "");
    EXPECT_THROW(vmb_read_string([](char*, VmbUint32_t&) { return VmbErrorBadHandle; }, "loc"), std::runtime_error);
    // The second call failing is reported too.
    EXPECT_THROW(vmb_read_string(
                     [](char* buffer, VmbUint32_t& n) {
                         // The length query succeeds and promises 4 bytes, so the failure comes
                         // only when a buffer is passed.
                         n = 4;
                         return buffer == nullptr ? VmbErrorSuccess : VmbErrorIO;
                     },
                     "loc"),
                 std::runtime_error);
}

// --- neoAPI ---

TEST(NeoAPIErrors, SdkExceptionsBecomeStandardOnes) {
    try {
        // The lambda only throws, so its return type has to be written out.
        neoapi_call("neoapi camera failed", []() -> int { throw NeoAPI::NotConnectedException("cable pulled"); });
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "neoapi camera failed: cable pulled");
    }
    // The wrapped call's result is handed back unchanged.
    EXPECT_EQ(neoapi_call("x", [] { return 5; }), 5);
    // Standard exceptions pass unchanged.
    EXPECT_THROW(neoapi_call("x", []() -> int { throw std::invalid_argument("a"); }), std::invalid_argument);
}

// Unlike neoapi_call, neoapi_logged swallows the SDK exception: it logs the text and returns
// false, so that one refused setting does not end the whole start-up.
TEST(NeoAPIErrors, LoggedCallsCarryOn) {
    CaptureLog log;
    EXPECT_FALSE(neoapi_logged("setting Gain failed", [] { throw NeoAPI::FeatureAccessException("refused"); }));
    bool ran = false;
    EXPECT_TRUE(neoapi_logged("unused", [&] { ran = true; }));
    EXPECT_TRUE(ran);
    // The whole log is compared, so the successful call must not have written its text.
    EXPECT_EQ(log.text(), "setting Gain failed: refused\n");
}

}  // namespace
