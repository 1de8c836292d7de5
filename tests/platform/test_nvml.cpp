// NVML on the host platform: the device is found by the UUID text the runtime's properties give.

#include <cuda_runtime.h>
#include <gtest/gtest.h>
#include <nvml.h>

#include <cstdio>
#include <string>

namespace {

// Checks that NVML refuses a lookup before initialisation and afterwards finds the device by the
// UUID the CUDA runtime reports, which this helper formats from 16 raw bytes into NVML's text
// form.
std::string uuid_text_from_runtime() {
    cudaDeviceProp prop;
    EXPECT_EQ(cudaGetDeviceProperties(&prop, 0), cudaSuccess);
    const auto* b = reinterpret_cast<const unsigned char*>(prop.uuid.bytes);
    // "GPU-", 32 hex digits and 4 dashes make 40 characters, plus the terminator.
    char text[41];
    std::snprintf(text, sizeof text, "GPU-%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

TEST(Nvml, NeedsInitialisation) {
    // Initialisation is counted per process, so shutdown repeats until it fails and no earlier
    // nvmlInit remains in force.
    while (nvmlShutdown() == NVML_SUCCESS) {
    }
    nvmlDevice_t device = nullptr;
    EXPECT_EQ(nvmlDeviceGetHandleByUUID(uuid_text_from_runtime().c_str(), &device), NVML_ERROR_UNINITIALIZED);
}

TEST(Nvml, FindsTheDeviceByTheRuntimeUuid) {
    ASSERT_EQ(nvmlInit(), NVML_SUCCESS);
    const std::string uuid = uuid_text_from_runtime();
    EXPECT_EQ(uuid.size(), 40u);
    nvmlDevice_t device = nullptr;
    ASSERT_EQ(nvmlDeviceGetHandleByUUID(uuid.c_str(), &device), NVML_SUCCESS);
    EXPECT_NE(device, nullptr);
    char back[NVML_DEVICE_UUID_BUFFER_SIZE];
    ASSERT_EQ(nvmlDeviceGetUUID(device, back, sizeof back), NVML_SUCCESS);
    EXPECT_EQ(uuid, back);

    std::string other = uuid;
    // Changes the last hex digit to a different one, giving a well-formed UUID that belongs to no
    // device.
    other.back() = other.back() == '0' ? '1' : '0';
    EXPECT_EQ(nvmlDeviceGetHandleByUUID(other.c_str(), &device), NVML_ERROR_NOT_FOUND);
    EXPECT_EQ(nvmlDeviceGetHandleByUUID(nullptr, &device), NVML_ERROR_INVALID_ARGUMENT);
    EXPECT_STREQ(nvmlErrorString(NVML_ERROR_NOT_FOUND), "Not Found");
    EXPECT_STREQ(nvmlErrorString(NVML_SUCCESS), "Success");
    EXPECT_EQ(nvmlShutdown(), NVML_SUCCESS);
}

}  // namespace
